// The pronunciation lexicon: the phoneme code, the process-wide table and its lookup
// (see lexicon.h).
#include "audio/voice/natural/g2p/lexicon/lexicon.h"

#include <array>
#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>

#include <unicode/utf8.h>

namespace vireth::voice {

const std::array<BuiltInPronunciation, 18> BUILT_IN_PRONUNCIATIONS = {{
    {"ok", "k2Ko1"},
    {"okay", "k2Ko1"},
    {"wifi", "Wf1Ff2"},
    {"email", "j1Mo2L"},
    {"emails", "j1Mo2LZ"},
    {"app", "b1P"},
    {"apps", "b1PS"},
    {"online", "a2NLf1N"},
    {"naira", "Nf1Rc0"},
    {"kobo", "Kk1Bk0"},
    // The application's own name, a near spelling of it, a family name and five place names.
    {"vireth", "Vi1Rc0U"},
    {"vyreth", "Vf1Rc0U"},
    {"okonkwo", "k0Ka1XKWk0"},
    {"lagos", "Lo1Ga0S"},
    {"abuja", "c0Bn1Jc0"},
    {"nairobi", "Nf0Rk1Bj0"},
    {"accra", "c0KRa1"},
    {"enugu", "o0Nn1Gn0"},
}};

namespace {

bool is_valid_utf8(std::string_view s) {
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(s.size());
  while (i < n) {
    UChar32 c = 0;
    U8_NEXT(s.data(), i, n, c);
    if (c < 0) return false;
  }
  return true;
}

std::once_flag g_lexicon_once;
std::atomic<const PronunciationLexicon*> g_lexicon{nullptr};

}  // namespace

std::optional<Pronunciation> parse_phoneme_code(std::string_view text) {
  Pronunciation codes;
  codes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= 'a' && c <= 'z') {
      if (i + 1 >= text.size() || text[i + 1] < '0' || text[i + 1] > '9') return std::nullopt;
      codes.push_back({c, static_cast<std::uint8_t>(text[i + 1] - '0')});
      ++i;
    } else if (c >= 'A' && c <= 'Z') {
      codes.push_back({c, kConsonantStress});
    } else {
      return std::nullopt;
    }
  }
  return codes;
}

std::string phoneme_code_text(std::span<const PhonemeCode> codes) {
  std::string out;
  for (const auto code : codes) {
    out.push_back(code.letter);
    if (is_vowel_code(code)) out.push_back(static_cast<char>('0' + code.stress % 10));
  }
  return out;
}

PronunciationLexicon::PronunciationLexicon() { entries_.reserve(kLexiconCapacity); }

void PronunciationLexicon::insert(std::string_view word, Pronunciation codes) {
  entries_.insert_or_assign(std::string(word), std::move(codes));
}

PronunciationLexicon PronunciationLexicon::from_text(std::string_view text) {
  PronunciationLexicon lexicon;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(";;;")) continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    auto codes = parse_phoneme_code(line.substr(tab + 1));
    if (!codes) continue;
    lexicon.insert(line.substr(0, tab), std::move(*codes));
  }
  for (const auto& entry : BUILT_IN_PRONUNCIATIONS) lexicon.insert(entry.word, *parse_phoneme_code(entry.code));
  return lexicon;
}

PronunciationLexicon PronunciationLexicon::from_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  if (in) {
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.good() || in.eof()) text = std::move(buffer).str();
  }
  if (!is_valid_utf8(text)) text.clear();
  return from_text(text);
}

const Pronunciation* PronunciationLexicon::find(std::string_view word) const {
  const auto it = entries_.find(word);
  return it == entries_.end() ? nullptr : &it->second;
}

void load_lexicon(const std::filesystem::path& path) {
  std::call_once(g_lexicon_once, [&path] {
    // Built once and never freed: readers hold on to it for the life of the process.
    g_lexicon.store(new PronunciationLexicon(PronunciationLexicon::from_file(path)), std::memory_order_release);
  });
}

const PronunciationLexicon* loaded_lexicon() { return g_lexicon.load(std::memory_order_acquire); }

std::optional<Pronunciation> lexicon_lookup(std::string_view word) {
  const PronunciationLexicon* lexicon = loaded_lexicon();
  if (!lexicon) return std::nullopt;
  if (const Pronunciation* codes = lexicon->find(word)) return *codes;
  return std::nullopt;
}

}  // namespace vireth::voice
