// The word sets of the guard, their overlap and the per-mode floors.
#include "dictation/actions/word_guard.h"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "transcription/session_switches/session_switches.h"
#include "core/logging/log.h"
#include "transcription/number_format/spoken_numbers.h"
#include "text/ascii_chars.h"
#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::actions {
namespace {

struct Floor {
  std::string_view prompt_id;
  double floor;
  bool applies_to_short;
};
constexpr std::array<Floor, 4> kFloors = {{{"mode_code", 0.647, false},
                                           {"mode_message", 0.542, false},
                                           {"mode_braindump", 0.927, false},
                                           {"default_improve_transcriptions", 0.924, true}}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kDroppedPairs = {
    {{"i", "mean"}, {"sort", "of"}, {"kind", "of"}, {"you", "know"}}};
constexpr std::array<std::string_view, 8> kDroppedWords = {"um",    "uh",       "er",        "like",
                                                           "right", "actually", "basically", "literally"};
constexpr std::array<std::string_view, 20> kCardinals = {
    "zero",    "one",     "two",       "three",    "four",     "five",    "six",
    "seven",   "eight",   "nine",      "ten",      "eleven",   "twelve",  "thirteen",
    "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
constexpr std::array<std::string_view, 8> kTens = {"twenty", "thirty",  "forty",  "fifty",
                                                   "sixty",  "seventy", "eighty", "ninety"};
constexpr std::array<std::string_view, 21> kOrdinals = {
    "first",      "second",     "third",       "fourth",     "fifth",      "sixth",      "seventh",
    "eighth",     "ninth",      "tenth",       "eleventh",   "twelfth",    "thirteenth", "fourteenth",
    "fifteenth",  "sixteenth",  "seventeenth", "eighteenth", "nineteenth", "twentieth",  "thirtieth"};
constexpr std::array<std::string_view, 21> kOrdinalDigits = {
    "1st",  "2nd",  "3rd",  "4th",  "5th",  "6th",  "7th",  "8th",  "9th",  "10th", "11th",
    "12th", "13th", "14th", "15th", "16th", "17th", "18th", "19th", "20th", "30th"};

struct Ending {
  std::string_view from, to;
  std::size_t min_chars;
};
constexpr std::array<Ending, 16> kAmericanEndings = {{{"isations", "izations", 9},
                                                      {"isation", "ization", 8},
                                                      {"ising", "izing", 7},
                                                      {"ised", "ized", 6},
                                                      {"ises", "izes", 6},
                                                      {"ise", "ize", 6},
                                                      {"yse", "yze", 6},
                                                      {"ours", "ors", 6},
                                                      {"oured", "ored", 7},
                                                      {"ouring", "oring", 8},
                                                      {"our", "or", 5},
                                                      {"tres", "ters", 6},
                                                      {"tre", "ter", 5},
                                                      {"lled", "led", 7},
                                                      {"lling", "ling", 8},
                                                      {"ogue", "og", 7}}};

bool is_apostrophe(char32_t c) { return c == U'\'' || c == U'\u02BC' || c == U'\u2019'; }

std::vector<std::string> lower_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = text::decode_char(text, i);
    if (is_apostrophe(d.ch)) {  // before the letter test: U+02BC is itself a letter
      if (!word.empty() && i + d.len < text.size() && text::is_alphanumeric(text::decode_char(text, i + d.len).ch)) {
        word += '\'';
      } else if (!word.empty()) {
        words.push_back(std::move(word));
        word.clear();
      }
    } else if (d.ch < 0x80 && text::is_ascii_alnum(d.ch)) {
      word += text::ascii_lower(static_cast<char>(d.ch));
    } else if (text::is_alphanumeric(d.ch)) {
      word += text::lowercase_full(text.substr(i, d.len));
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
    i += d.len;
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string normalised(const std::string& word) {
  for (std::size_t i = 0; i < kCardinals.size(); ++i) {
    if (word == kCardinals[i]) return std::to_string(i);
  }
  for (std::size_t i = 0; i < kTens.size(); ++i) {
    if (word == kTens[i]) return std::to_string(20 + 10 * i);
  }
  for (std::size_t i = 0; i < kOrdinals.size(); ++i) {
    if (word == kOrdinals[i]) return std::string(kOrdinalDigits[i]);
  }
  const std::size_t chars = text::to_scalars(word).size();
  for (const auto& e : kAmericanEndings) {
    if (chars >= e.min_chars && word.ends_with(e.from)) {
      return word.substr(0, word.size() - e.from.size()) + std::string(e.to);
    }
  }
  return word;
}

// Rust's debug form of a float: the shortest form that reads back, with ".0" on whole numbers.
std::string debug_float(double v) {
  std::string s = fmt::format("{}", v);
  if (s.find_first_of(".einfa") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

GuardWordSet guard_words(std::string_view text) {
  const auto words = lower_words(number_format::format_numbers_as_digits(text));
  GuardWordSet set;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i + 1 < words.size()) {
      const std::pair<std::string_view, std::string_view> pair{words[i], words[i + 1]};
      if (std::find(kDroppedPairs.begin(), kDroppedPairs.end(), pair) != kDroppedPairs.end()) {
        ++i;
        continue;
      }
    }
    if (text::in_word_list(kDroppedWords, words[i])) continue;
    set.insert(normalised(words[i]));
  }
  return set;
}

std::optional<double> word_overlap(const GuardWordSet& a, const GuardWordSet& b) {
  if (a.empty()) return std::nullopt;
  std::size_t shared = 0;
  for (const auto& w : a) shared += b.contains(w) ? 1 : 0;
  return static_cast<double>(shared) / static_cast<double>(a.size());
}

std::string provenance_reason(double score, double floor) {
  return fmt::format("Provenance {{ score: {}, floor: {} }}", debug_float(score), debug_float(floor));
}

bool provenance_check(std::string_view prompt_id, std::string_view dictated, std::string_view reply,
                      bool short_dictation) {
  const auto entry = std::find_if(kFloors.begin(), kFloors.end(), [&](const Floor& f) { return f.prompt_id == prompt_id; });
  if (entry == kFloors.end() || (short_dictation && !entry->applies_to_short)) return false;
  const auto a = guard_words(reply);
  const auto b = guard_words(dictated);
  const auto score = word_overlap(a, b);
  std::size_t fresh = 0;
  for (const auto& w : a) fresh += b.contains(w) ? 0 : 1;
  if (!score || *score >= entry->floor || fresh < 2) return false;
  VIRETH_WARN(kLogTarget, "post-process output rejected for prompt '{}' by Layer 3: {} - falling back to raw transcript",
              prompt_id, provenance_reason(*score, entry->floor));
  return true;
}

}  // namespace vireth::actions
