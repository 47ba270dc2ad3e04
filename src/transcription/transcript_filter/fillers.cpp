// Filler patterns, the capital and full-stop repairs around a removed filler, and stutters.
#include "transcription/transcript_filter/fillers.h"
#include "transcription/transcript_filter/white_space_words.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <memory>

#include "text/ascii_chars.h"
#include "text/char_classes.h"
#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::actions {
namespace {

// Bounds on one match attempt: the patterns are literal words, far below these.
constexpr std::uint32_t kMatchLimit = 100000;
constexpr std::uint32_t kDepthLimit = 1000;

constexpr std::array<std::string_view, 15> kEnglish = {"uh", "um", "uhm", "umm", "uhh", "uhhh", "ah", "hmm",
                                                       "hm", "mmm", "mm", "mh", "eh", "ehh", "ha"};
constexpr std::array<std::string_view, 4> kSpanish = {"ehm", "mmm", "hmm", "hm"};
constexpr std::array<std::string_view, 4> kPortuguese = {"ahm", "hmm", "mmm", "hm"};
constexpr std::array<std::string_view, 4> kFrench = {"euh", "hmm", "hm", "mmm"};
constexpr std::array<std::string_view, 5> kGerman = {"äh", "ähm", "hmm", "hm", "mmm"};
constexpr std::array<std::string_view, 4> kItalianCzech = {"ehm", "hmm", "mmm", "hm"};
constexpr std::array<std::string_view, 3> kPolishTurkishVietnamese = {"hmm", "mmm", "hm"};
constexpr std::array<std::string_view, 4> kRussianUkrainian = {"хм", "ммм", "hmm", "mmm"};
constexpr std::array<std::string_view, 2> kArabicJapaneseKoreanChinese = {"hmm", "mmm"};
constexpr std::array<std::string_view, 12> kDefault = {"uh", "uhm", "umm", "uhh", "uhhh", "ah",
                                                       "hmm", "hm", "mmm", "mm", "mh", "ehh"};

constexpr std::array<char32_t, 6> kClosingMarks = {U'\u2019', U'\u201D', U'"', U'\'', U')', U']'};
constexpr std::string_view kStrippedBeforeAbbreviation = "!\"').?]";
constexpr std::array<std::string_view, 10> kAbbreviations = {"prof", "mrs", "etc", "mr", "ms",
                                                             "dr",   "st",  "vs",  "jr", "sr"};

bool is_closing_mark(char32_t c) { return std::find(kClosingMarks.begin(), kClosingMarks.end(), c) != kClosingMarks.end(); }
bool is_sentence_end(char32_t c) { return c == U'.' || c == U'!' || c == U'?'; }

// The end of the text before its trailing closing marks.
std::size_t before_closing_marks(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t start = text::previous_char_start(text, end);
    if (!is_closing_mark(text::decode_char(text, start).ch)) break;
    end = start;
  }
  return end;
}

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
using Pattern = std::unique_ptr<pcre2_code, CodeDeleter>;

// "(?i)\b" + the word with every ASCII punctuation character escaped + "\b[,.]?".
Pattern compile_filler(std::string_view word) {
  std::string pattern = "(?i)\\b";
  for (char c : word) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80 && !text::is_ascii_alnum(u) && c != ' ') pattern += '\\';
    pattern += c;
  }
  pattern += "\\b[,.]?";
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  return Pattern(code);
}

const std::vector<Pattern>& builtin_patterns(std::span<const std::string_view> words) {
  // One compiled list per built-in list, made on first use and then only read.
  struct Cache {
    std::span<const std::string_view> words;
    std::vector<Pattern> patterns;
  };
  static const std::vector<Cache> caches = [] {
    std::vector<Cache> all;
    for (std::span<const std::string_view> list :
         {std::span<const std::string_view>(kEnglish), std::span<const std::string_view>(kSpanish),
          std::span<const std::string_view>(kPortuguese), std::span<const std::string_view>(kFrench),
          std::span<const std::string_view>(kGerman), std::span<const std::string_view>(kItalianCzech),
          std::span<const std::string_view>(kPolishTurkishVietnamese),
          std::span<const std::string_view>(kRussianUkrainian),
          std::span<const std::string_view>(kArabicJapaneseKoreanChinese), std::span<const std::string_view>(kDefault)}) {
      Cache cache{list, {}};
      for (auto w : list) {
        Pattern pattern = compile_filler(w);
        if (pattern) pcre2_jit_compile(pattern.get(), PCRE2_JIT_COMPLETE);  // without JIT it still matches
        cache.patterns.push_back(std::move(pattern));
      }
      all.push_back(std::move(cache));
    }
    return all;
  }();
  for (const auto& c : caches) {
    if (c.words.data() == words.data()) return c.patterns;
  }
  return caches.back().patterns;
}

// Full-stop carry: a filler that carried "." gives its full stop to the text before it.
void carry_full_stop(std::string& out) {
  const std::size_t t_end = text::trim_white_space_end(out).size();
  if (t_end == 0 || ends_with_sentence_end(std::string_view(out).substr(0, t_end))) return;
  const std::size_t last = text::previous_char_start(out, t_end);
  const char32_t c = text::decode_char(out, last).ch;
  if (c == U',' || c == U':' || c == U';') out[last] = '.';
  else if (text::is_alphanumeric(c)) out.insert(t_end, 1, '.');
}

// Whether the text before a removed filler ends a sentence, so the next word takes a capital.
bool sentence_ended_before(std::string_view out) {
  const std::string_view t = text::trim_white_space_end(out);
  const std::size_t end = before_closing_marks(t);
  if (end == 0 || !is_sentence_end(text::decode_char(t, text::previous_char_start(t, end)).ch)) return false;
  std::size_t word_start = t.size();
  while (word_start > 0) {
    const std::size_t p = text::previous_char_start(t, word_start);
    if (text::is_white_space(text::decode_char(t, p).ch)) break;
    word_start = p;
  }
  std::string_view word = t.substr(word_start);
  while (!word.empty() && kStrippedBeforeAbbreviation.find(word.back()) != std::string_view::npos) {
    word.remove_suffix(1);
  }
  if (word.find('.') != std::string_view::npos) return false;
  return !text::in_word_list(kAbbreviations, text::lowercase_full(word));
}

bool first_alphabetic_is_upper(std::string_view m) {
  for (std::size_t i = 0; i < m.size();) {
    const auto d = text::decode_char(m, i);
    if (text::is_alphabetic(d.ch)) return text::is_upper_letter(d.ch);
    i += d.len;
  }
  return false;
}

void capitalise_at(std::string& out, std::size_t mark) {
  for (std::size_t i = mark; i < out.size();) {
    const auto d = text::decode_char(out, i);
    if (text::is_alphanumeric(d.ch)) {
      if (text::is_lowercase(d.ch) && text::is_letter(d.ch)) out.replace(i, d.len, text::uppercase_char(d.ch));
      return;
    }
    i += d.len;
  }
}

// The match data and limits of one call, shared by its passes.
class Matcher {
 public:
  Matcher()
      : data_(pcre2_match_data_create(1, nullptr)), context_(pcre2_match_context_create(nullptr)) {
    if (context_) {
      pcre2_set_match_limit(context_.get(), kMatchLimit);
      pcre2_set_depth_limit(context_.get(), kDepthLimit);
    }
  }
  bool ready() const { return data_ && context_; }
  // The [start, end) of the first match at or after `from`, if any (also none at a limit).
  std::optional<std::pair<std::size_t, std::size_t>> find(const pcre2_code* pattern, std::string_view text,
                                                          std::size_t from) {
    const int rc = pcre2_match(pattern, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0, data_.get(),
                               context_.get());
    if (rc < 0) return std::nullopt;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_.get());
    return std::pair<std::size_t, std::size_t>{ovector[0], ovector[1]};
  }

 private:
  struct DataDeleter {
    void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
  };
  struct ContextDeleter {
    void operator()(pcre2_match_context* c) const { pcre2_match_context_free(c); }
  };
  std::unique_ptr<pcre2_match_data, DataDeleter> data_;
  std::unique_ptr<pcre2_match_context, ContextDeleter> context_;
};

std::string remove_matches(Matcher& matcher, const pcre2_code* pattern, std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::vector<std::size_t> marks;
  std::size_t last = 0;
  std::size_t from = 0;
  while (from <= text.size()) {
    const auto found = matcher.find(pattern, text, from);
    if (!found) break;  // no further match, or a limit reached: the rest stays as it is
    const auto [start, end] = *found;
    const std::string_view m = text.substr(start, end - start);
    out += text.substr(last, start - last);
    if (!m.empty() && m.back() == '.' && !out.empty()) carry_full_stop(out);
    if (text::is_blank(out)) {
      if (first_alphabetic_is_upper(m)) marks.push_back(out.size());
    } else if (sentence_ended_before(out)) {
      marks.push_back(out.size());
    }
    last = end;
    from = end > start ? end : end + (end < text.size() ? text::decode_char(text, end).len : 1);
  }
  out += text.substr(last);
  for (auto it = marks.rbegin(); it != marks.rend(); ++it) capitalise_at(out, *it);
  return out;
}

std::string collapse_stutters(std::string_view text) {
  const auto words = split_white_space(text);
  std::vector<std::string> keys;
  keys.reserve(words.size());
  for (auto w : words) keys.push_back(stutter_key(w));
  std::string out;
  out.reserve(text.size());
  auto push = [&](std::string_view w) {
    if (!out.empty()) out += ' ';
    out += w;
  };
  std::size_t i = 0;
  while (i < words.size()) {
    if (keys[i].empty() || i + 1 == words.size()) {
      push(words[i++]);
      continue;
    }
    std::size_t j = 1;
    while (i + j < words.size() && keys[i + j] == keys[i]) ++j;
    if (j <= 2) {
      push(words[i++]);
      continue;
    }
    const std::string_view first = words[i];
    const std::string_view last_word = words[i + j - 1];
    if (ends_with_sentence_end(last_word) && !ends_with_sentence_end(first)) {
      std::size_t cut = first.size();
      while (cut > 0 && !text::is_alphanumeric(text::decode_char(first, text::previous_char_start(first, cut)).ch)) {
        cut = text::previous_char_start(first, cut);
      }
      const std::size_t mark_end = before_closing_marks(last_word);
      const std::size_t mark_start = text::previous_char_start(last_word, mark_end);
      push(std::string(first.substr(0, cut)) + std::string(last_word.substr(mark_start, mark_end - mark_start)));
    } else {
      push(first);
    }
    i += j;
  }
  return out;
}

}  // namespace

std::span<const std::string_view> builtin_filler_words(std::string_view app_language) {
  const std::string_view base = app_language.substr(0, app_language.find_first_of("-_"));
  if (base == "en") return kEnglish;
  if (base == "es") return kSpanish;
  if (base == "pt") return kPortuguese;
  if (base == "fr") return kFrench;
  if (base == "de") return kGerman;
  if (base == "it" || base == "cs") return kItalianCzech;
  if (base == "pl" || base == "tr" || base == "vi") return kPolishTurkishVietnamese;
  if (base == "ru" || base == "uk") return kRussianUkrainian;
  if (base == "ar" || base == "ja" || base == "ko" || base == "zh") return kArabicJapaneseKoreanChinese;
  return kDefault;
}

bool ends_with_sentence_end(std::string_view text) {
  const std::size_t end = before_closing_marks(text);
  return end > 0 && is_sentence_end(text::decode_char(text, text::previous_char_start(text, end)).ch);
}

std::string stutter_key(std::string_view word) {
  std::size_t start = 0;
  while (start < word.size() && !text::is_alphanumeric(text::decode_char(word, start).ch)) {
    start += text::decode_char(word, start).len;
  }
  std::size_t end = word.size();
  while (end > start && !text::is_alphanumeric(text::decode_char(word, text::previous_char_start(word, end)).ch)) {
    end = text::previous_char_start(word, end);
  }
  return text::lowercase_full(word.substr(start, end - start));
}

std::string remove_fillers_and_stutters(std::string_view text, std::string_view app_language,
                                        const std::optional<std::vector<std::string>>& custom_filler_words) {
  std::string current(text);
  Matcher matcher;
  if (matcher.ready() && custom_filler_words) {
    for (const auto& word : *custom_filler_words) {
      if (text::is_blank(word)) continue;  // an empty word would match the marks after every word
      if (const Pattern pattern = compile_filler(word)) current = remove_matches(matcher, pattern.get(), current);
    }
  } else if (matcher.ready()) {
    for (const auto& pattern : builtin_patterns(builtin_filler_words(app_language))) {
      if (pattern) current = remove_matches(matcher, pattern.get(), current);
    }
  }
  return collapse_stutters(current);
}

}  // namespace vireth::actions
