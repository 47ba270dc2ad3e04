// The granite_speech prompt (role-token and plain forms, the instruction by variant and task, the
// target languages of translation) and the parser of the word end-time tags the model writes.
#include <cctype>
#include <cstring>

#include "granite.h"
#include "log.h"

namespace transcribe::granite {
namespace {

constexpr char kTranscribe41[] = "transcribe the speech with proper punctuation and capitalization.";
constexpr char kTranscribePlus[] = " can you transcribe the speech into a written format?";
constexpr char kTranscribeDefault[] = "can you transcribe the speech into a written format?";
constexpr char kWordTags[] =
    " Timestamps: Transcribe the speech. After each word, add a timestamp tag showing the end time in centiseconds, "
    "e.g. hello [T:45] world [T:82]";
constexpr char kSystemPlus[] =
    "Knowledge Cutoff Date: April 2024.\nToday's Date: December 19, 2024.\nYou are Granite, developed by IBM. You are a "
    "helpful AI assistant";
constexpr char kSystemDefault[] =
    "You are a helpful assistant. Please ensure responses are professional, accurate, and safe.";
constexpr char kVariant41[] = "granite-speech-4.1-2b";
constexpr char kVariantPlus[] = "granite-speech-4.1-2b-plus";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && is_space(s[a])) ++a;
  while (b > a && is_space(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// The value of a tag "[T:" ws digits ws "]" starting at `i`, and the index after it; false otherwise.
bool read_tag(const std::string& s, size_t i, int64_t& value, size_t& end) {
  if (s.compare(i, 3, "[T:") != 0) return false;
  size_t j = i + 3;
  while (j < s.size() && is_space(s[j])) ++j;
  const size_t digits = j;
  int64_t v = 0;
  while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
    if (v < (int64_t{1} << 40)) v = v * 10 + (s[j] - '0');
    ++j;
  }
  if (j == digits) return false;
  while (j < s.size() && is_space(s[j])) ++j;
  if (j >= s.size() || s[j] != ']') return false;
  value = v;
  end = j + 1;
  return true;
}

}  // namespace

const TargetLanguage kTargetLanguages[] = {
    {"German", {"de", "ger", "deu", "german"}},
    {"French", {"fr", "fra", "fre", "french"}},
    {"Spanish", {"es", "spa", "spanish"}},
    {"Portuguese", {"pt", "por", "portuguese"}},
    {"Japanese", {"ja", "jpn", "japanese"}},
    {"Italian", {"it", "ita", "italian"}},
    {"Mandarin", {"zh", "zh-cn", "cmn", "mandarin", "chinese"}},
    {"English", {"en", "eng", "english"}},
};
const size_t kTargetLanguageCount = std::size(kTargetLanguages);

const char* target_language_name(const std::string& spelling) {
  std::string lower = spelling;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const TargetLanguage& l : kTargetLanguages)
    for (const char* spelling : l.spellings)
      if (spelling != nullptr && lower == spelling) return l.name;
  return nullptr;
}

transcribe_status instruction_text(const GraniteParams& hp, const transcribe_run_params* p, std::string& out) {
  out = hp.variant == kVariant41 ? kTranscribe41 : hp.variant == kVariantPlus ? kTranscribePlus : kTranscribeDefault;
  if (p != nullptr && p->task == 1) {
    if (p->target_language == nullptr || p->target_language[0] == '\0') {
      log(TRANSCRIBE_LOG_ERROR, "granite: translate task requires --target-language");
      return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    }
    const char* name = target_language_name(p->target_language);
    if (name == nullptr) {
      log(TRANSCRIBE_LOG_ERROR, "granite: target_language '%s' is not advertised", p->target_language);
      return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    }
    out = std::string("can you translate the speech into ") + name + "?";
  } else if (p != nullptr && p->timestamps == TRANSCRIBE_TIMESTAMPS_WORD) {
    out = kWordTags;
  }
  return TRANSCRIBE_OK;
}

bool uses_role_form(const GraniteModel& m) {
  return m.chat_template.find("<|start_of_role|>") != std::string::npos && m.special.start_of_role >= 0 &&
         m.special.end_of_role >= 0;
}

transcribe_status build_prompt(const GraniteModel& m, const transcribe_run_params* p, std::vector<int32_t>& prefix,
                               std::vector<int32_t>& suffix) {
  prefix.clear();
  suffix.clear();
  std::string instruction;
  if (const auto st = instruction_text(m.hparams, p, instruction)) return st;
  const Tokenizer& tok = m.tokenizer_;
  if (!uses_role_form(m)) {
    if (const auto st = tok.encode("USER: ", prefix)) {
      log(TRANSCRIBE_LOG_ERROR, "granite: tokenize(prefix) failed");
      return st;
    }
    if (const auto st = tok.encode(instruction + "\n ASSISTANT:", suffix)) {
      log(TRANSCRIBE_LOG_ERROR, "granite: tokenize(suffix) failed");
      return st;
    }
    return TRANSCRIBE_OK;
  }
  const GraniteSpecialTokens& sp = m.special;
  std::vector<int32_t>* into = &prefix;
  const auto text = [&](const std::string& s) -> transcribe_status {
    std::vector<int32_t> ids;
    if (const auto st = tok.encode(s, ids))
      return st >= TRANSCRIBE_ERR_NOT_IMPLEMENTED ? st : static_cast<transcribe_status>(TRANSCRIBE_ERR_INVALID_ARGUMENT);
    into->insert(into->end(), ids.begin(), ids.end());
    return TRANSCRIBE_OK;
  };
  const auto role = [&](const char* name) -> transcribe_status {
    into->push_back(sp.start_of_role);
    if (const auto st = text(name)) return st;
    into->push_back(sp.end_of_role);
    return TRANSCRIBE_OK;
  };
  const char* system = m.hparams.variant == kVariantPlus ? kSystemPlus : kSystemDefault;
  if (const auto st = role("system")) return st;
  if (const auto st = text(system)) return st;
  prefix.push_back(sp.end_of_text);
  if (const auto st = text("\n")) return st;
  if (const auto st = role("user")) return st;
  into = &suffix;
  if (const auto st = text(instruction)) return st;
  suffix.push_back(sp.end_of_text);
  if (const auto st = text("\n")) return st;
  return role("assistant");
}

TimedWords parse_word_timestamps(const std::string& s, int64_t duration_ms) {
  TimedWords r;
  std::string buffer;
  int64_t previous = -1, wraps = 0, previous_end = 0;
  const auto flush = [&](int64_t end) {
    const std::string w = trimmed(buffer);
    buffer.clear();
    if (w.empty() || w == "_") return;
    WordElement e;
    e.text = w;
    e.t0_ms = previous_end;
    e.t1_ms = end;
    r.words.push_back(std::move(e));
  };
  for (size_t i = 0; i < s.size();) {
    int64_t v = 0;
    size_t end = 0;
    if (s[i] == '[' && read_tag(s, i, v, end)) {
      if (previous >= 0 && v < previous) ++wraps;
      const int64_t t = v * 10 + wraps * 10000;
      flush(t);
      previous = v;
      previous_end = t;
      i = end;
      continue;
    }
    buffer.push_back(s[i++]);
  }
  flush(std::max(previous_end, duration_ms));
  for (const WordElement& w : r.words) {
    if (!r.text.empty()) r.text += ' ';
    r.text += w.text;
  }
  if (!r.words.empty()) {
    SegmentElement seg;
    seg.text = r.text;
    seg.t0_ms = r.words.front().t0_ms;
    seg.t1_ms = r.words.back().t1_ms;
    seg.first_word = 0;
    seg.n_words = static_cast<int32_t>(r.words.size());
    r.segments.push_back(std::move(seg));
  }
  return r;
}

}  // namespace transcribe::granite
