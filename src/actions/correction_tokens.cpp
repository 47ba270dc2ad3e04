// Stand-in of the correction guard's tokens and canonical token forms.
#include "actions/correction_tokens.h"

#include <array>
#include <cstdint>

#include "text/ascii_chars.h"
#include "text/utf8_chars.h"

namespace vireth::actions {
namespace {

constexpr std::array<std::string_view, 28> kCardinalWords = {
    "zero",    "one",     "two",       "three",    "four",     "five",   "six",     "seven",  "eight",  "nine",
    "ten",     "eleven",  "twelve",    "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen",
    "nineteen", "twenty", "thirty",    "forty",    "fifty",    "sixty",  "seventy", "eighty", "ninety"};
constexpr std::array<std::string_view, 21> kOrdinalWords = {
    "first",      "second",     "third",       "fourth",     "fifth",      "sixth",      "seventh",
    "eighth",     "ninth",      "tenth",       "eleventh",   "twelfth",    "thirteenth", "fourteenth",
    "fifteenth",  "sixteenth",  "seventeenth", "eighteenth", "nineteenth", "twentieth",  "thirtieth"};
constexpr std::array<std::string_view, 8> kTensWords = {"twenty", "thirty",  "forty",  "fifty",
                                                        "sixty",  "seventy", "eighty", "ninety"};

int cardinal_value(std::size_t index) { return index < 20 ? static_cast<int>(index) : 20 + 10 * static_cast<int>(index - 20); }
int ordinal_value(std::size_t index) { return index < 20 ? static_cast<int>(index) + 1 : 30; }

std::size_t leading_digits(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && text::is_ascii_digit(static_cast<unsigned char>(s[n]))) ++n;
  return n;
}

bool is_ordinal_word(std::string_view word) {
  for (auto w : kOrdinalWords) {
    if (w == word) return true;
  }
  if (const auto dash = word.find('-'); dash != std::string_view::npos) {
    const auto head = word.substr(0, dash);
    const auto tail = word.substr(dash + 1);
    bool tens = false;
    for (auto t : kTensWords) tens = tens || t == head;
    if (!tens) return false;
    for (auto w : kOrdinalWords) {
      if (w == tail) return true;
    }
    return false;
  }
  const std::size_t digits = leading_digits(word);
  if (digits == 0 || word.size() != digits + 2) return false;
  const auto suffix = word.substr(digits);
  return suffix == "st" || suffix == "nd" || suffix == "rd" || suffix == "th";
}

std::string without_leading_zeros(std::string digits) {
  const auto first = digits.find_first_not_of('0');
  return first == std::string::npos ? std::string("0") : digits.substr(first);
}

}  // namespace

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
    std::string lower = text::lowercase_full(text.substr(start, i - start));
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

std::string extract_protected_facts(std::string_view token) {
  const std::string word = text::lowercase_full(token);
  for (std::size_t i = 0; i < kCardinalWords.size(); ++i) {
    if (word == kCardinalWords[i]) return std::to_string(cardinal_value(i));
  }
  for (std::size_t i = 0; i < kOrdinalWords.size(); ++i) {
    if (word == kOrdinalWords[i]) return std::to_string(ordinal_value(i));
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
  for (char c : word) {
    if (text::is_ascii_digit(static_cast<unsigned char>(c))) {
      has_digit = true;
      plain += c;
    } else if (c != ',') {
      only_digits_and_commas = false;
    }
  }
  if (has_digit && only_digits_and_commas) return without_leading_zeros(plain);
  if (digits > 0) {
    const auto rest = std::string_view(word).substr(digits);
    if (rest == "am" || rest == "pm" || rest == "k") return word.substr(0, digits);
  }
  return word;
}

}  // namespace vireth::actions
