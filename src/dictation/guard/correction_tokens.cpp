// Tokens, canonical forms, fact tokens, filler removal and final changes of the correction guard.
#include "dictation/guard/correction_tokens.h"

#include <array>
#include <cstdint>

#include "text/ascii_chars.h"
#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::guard {
namespace {

constexpr std::array<std::string_view, 28> kCardinalWords = {
    "zero",    "one",      "two",    "three",    "four",     "five",    "six",       "seven",    "eight",  "nine",
    "ten",     "eleven",   "twelve", "thirteen", "fourteen", "fifteen", "sixteen",   "seventeen", "eighteen",
    "nineteen", "twenty",  "thirty", "forty",    "fifty",    "sixty",   "seventy",   "eighty",   "ninety"};
constexpr std::array<std::string_view, 21> kOrdinalWords = {
    "first",      "second",     "third",       "fourth",     "fifth",      "sixth",      "seventh",
    "eighth",     "ninth",      "tenth",       "eleventh",   "twelfth",    "thirteenth", "fourteenth",
    "fifteenth",  "sixteenth",  "seventeenth", "eighteenth", "nineteenth", "twentieth",  "thirtieth"};
constexpr std::array<std::string_view, 8> kTensWords = {"twenty", "thirty",  "forty",  "fifty",
                                                        "sixty",  "seventy", "eighty", "ninety"};

constexpr std::array<std::string_view, 29> kFactDayWords = {
    "may",     "noon",     "june",      "july",      "today",    "night",     "march",  "april",
    "thursday", "saturday", "tomorrow", "midnight",  "february", "november",  "december", "wednesday",
    "afternoon", "september", "monday", "friday",    "sunday",   "midday",    "august", "tuesday",
    "tonight", "morning",  "evening",   "january",   "october"};

constexpr std::array<std::string_view, 73> kFactStopWords = {
    "and",  "or",      "of",     "to",     "for",    "at",    "on",     "in",      "is",    "are",   "was",
    "were", "the",     "a",      "an",     "but",    "so",    "because", "if",     "then",  "with",  "by",
    "from", "as",      "that",   "this",   "it",     "i",     "we",     "you",     "he",    "she",   "they",
    "please", "instead", "rather", "actually", "sorry", "no", "oh",    "wait",    "make",  "let's", "lets",
    "can",  "can't",   "will",   "would",  "should", "could", "won't",  "don't",   "do",    "does",  "did",
    "have", "has",     "had",    "not",    "more",   "less",  "times",  "am",      "pm",    "o'clock", "percent",
    "per",  "i'm",     "we're",  "they're", "you're", "be",   "people's"};

constexpr std::array<std::string_view, 35> kFactUnitWords = {
    "naira",   "dollar", "dollars", "pound", "pounds", "euro",   "euros", "cedi",  "cedis", "rand",  "bucks", "grand",
    "quid",    "shillings", "rupees", "yen", "k",      "second", "seconds", "minute", "minutes", "min", "mins", "hour",
    "hours",   "hr",     "hrs",     "day",   "days",   "week",   "weeks", "month", "months", "year",  "years"};

constexpr std::array<std::string_view, 6> kFillers = {"um", "uh", "erm", "uhm", "umm", "hmm"};

std::size_t leading_digits(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && text::is_ascii_digit(static_cast<unsigned char>(s[n]))) ++n;
  return n;
}

std::string without_leading_zeros(const std::string& digits) {
  const auto first = digits.find_first_not_of('0');
  return first == std::string::npos ? std::string("0") : digits.substr(first);
}

}  // namespace

bool is_fact_stop_word(std::string_view word) { return text::in_word_list(kFactStopWords, word); }

std::vector<CorrectionToken> correction_tokens(std::string_view text) {
  std::vector<CorrectionToken> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    auto d = text::decode_char(text, i);
    if (!text::is_alphanumeric(d.ch)) {
      i += d.len;
      continue;
    }
    const std::size_t start = i;
    char32_t last = d.ch;
    i += d.len;
    while (i < text.size()) {
      d = text::decode_char(text, i);
      if (text::is_alphanumeric(d.ch)) {
        last = d.ch;
        i += d.len;
        continue;
      }
      const std::size_t after = i + d.len;
      if (after >= text.size()) break;
      const auto next = text::decode_char(text, after);
      if (!text::is_alphanumeric(next.ch)) break;
      const bool joins = d.ch == U'\'' || d.ch == U'-' || d.ch == U'\u2019' ||
                         ((d.ch == U',' || d.ch == U'.') && text::is_ascii_digit(last) && text::is_ascii_digit(next.ch));
      if (!joins) break;
      i = after;
    }
    const std::string lower = text::lowercase_full(text.substr(start, i - start));
    std::string token;
    for (std::size_t k = 0; k < lower.size();) {
      const auto c = text::decode_char(lower, k);
      if (c.ch == U'\u2019') token += '\'';
      else token.append(lower, k, c.len);
      k += c.len;
    }
    tokens.push_back({std::move(token), start, i});
  }
  return tokens;
}

bool is_ordinal_word(std::string_view word) {
  if (text::in_word_list(kOrdinalWords, word)) return true;
  if (const auto dash = word.find('-'); dash != std::string_view::npos) {
    return text::in_word_list(kTensWords, word.substr(0, dash)) && text::in_word_list(kOrdinalWords, word.substr(dash + 1));
  }
  const std::size_t digits = leading_digits(word);
  if (digits == 0 || word.size() != digits + 2) return false;
  const auto suffix = word.substr(digits);
  return suffix == "st" || suffix == "nd" || suffix == "rd" || suffix == "th";
}

bool digits_with_suffix(std::string_view word, std::initializer_list<std::string_view> suffixes) {
  const std::size_t digits = leading_digits(word);
  if (digits == 0) return false;
  const auto rest = word.substr(digits);
  for (const auto suffix : suffixes) {
    if (rest == suffix) return true;
  }
  return false;
}

std::string normalise_token(std::string_view token) {
  const std::string word = text::lowercase_full(token);
  for (std::size_t i = 0; i < kCardinalWords.size(); ++i) {
    if (word == kCardinalWords[i]) return std::to_string(i < 20 ? i : 20 + 10 * (i - 20));
  }
  for (std::size_t i = 0; i < kOrdinalWords.size(); ++i) {
    if (word == kOrdinalWords[i]) return std::to_string(i < 20 ? i + 1 : 30);
  }
  const std::size_t digits = leading_digits(word);
  if (digits > 0 && is_ordinal_word(word)) {
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < digits; ++k) {
      const auto digit = static_cast<std::uint64_t>(word[k] - '0');
      if (value > (UINT64_MAX - digit) / 10) return "0";
      value = value * 10 + digit;
    }
    return std::to_string(value);
  }
  bool has_digit = false;
  bool only_digits_and_commas = !word.empty();
  std::string plain;
  for (const char c : word) {
    if (text::is_ascii_digit(static_cast<unsigned char>(c))) {
      has_digit = true;
      plain += c;
    } else if (c != ',') {
      only_digits_and_commas = false;
    }
  }
  if (has_digit && only_digits_and_commas) return without_leading_zeros(plain);
  if (digits_with_suffix(word, {"am", "pm", "k"})) return word.substr(0, digits);
  return word;
}

std::vector<std::string> fact_tokens(std::string_view text) {
  std::vector<std::string> facts;
  for (const auto& token : correction_tokens(text)) {
    std::string form = normalise_token(token.text);
    const bool keep = (!form.empty() && text::is_ascii_digit(static_cast<unsigned char>(form.front()))) ||
                      text::in_word_list(kFactDayWords, form) ||
                      (!is_fact_stop_word(form) && !text::in_word_list(kFactUnitWords, form));
    if (keep) facts.push_back(std::move(form));
  }
  return facts;
}

std::string strip_filler_words(std::string_view text) {
  std::string result;
  std::size_t copy = 0;
  for (const auto& token : correction_tokens(text)) {
    if (!text::in_word_list(kFillers, token.text)) continue;
    if (token.start >= copy) result.append(text.substr(copy, token.start - copy));
    copy = token.end;
    while (copy < text.size() && (text[copy] == ',' || text[copy] == ' ')) ++copy;
  }
  if (copy < text.size()) result.append(text.substr(copy));
  std::string single;
  single.reserve(result.size());
  for (std::size_t i = 0; i < result.size(); ++i) {
    single += result[i];
    if (result[i] == ' ' && i + 1 < result.size() && result[i + 1] == ' ') ++i;
  }
  if (text::is_blank(single)) return std::string(text);
  return single;
}

std::vector<const SettleChange*> final_changes(std::span<const SettleChange> changes) {
  std::vector<const SettleChange*> finals;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    bool linked = false;
    for (std::size_t j = i + 1; j < changes.size() && !linked; ++j) {
      linked = fact_tokens(changes[j].from) == fact_tokens(changes[i].to);
    }
    if (!linked) finals.push_back(&changes[i]);
  }
  return finals;
}

}  // namespace vireth::guard
