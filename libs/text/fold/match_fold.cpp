// The matching folds and whole-word tests (see the header).
#include "text/fold/match_fold.h"

#include <algorithm>
#include <array>

#include "text/char_classes.h"
#include "text/fold.h"
#include "text/shape/text_pieces.h"
#include "text/utf8_chars.h"

namespace vireth::text::fold {
namespace {

constexpr std::array<std::string_view, 49> kNumberAndMonthWords = {
    "one",      "two",       "three",    "four",     "five",     "six",      "seven",   "eight",
    "nine",     "ten",       "eleven",   "twelve",   "thirteen", "fourteen", "fifteen", "sixteen",
    "seventeen", "eighteen", "nineteen", "twenty",   "thirty",   "forty",    "fifty",   "sixty",
    "seventy",  "eighty",    "ninety",   "hundred",  "hundreds", "thousand", "thousands", "million",
    "millions", "billion",   "billions", "dozen",    "dozens",   "half",     "january", "february",
    "march",    "april",     "june",     "july",     "august",   "september", "october", "november",
    "december"};

bool is_curly_single_quote(char32_t c) { return c == U'\u2019' || c == U'\u2018'; }

// The words of `text` joined by single blanks, with one blank at each end.
std::string padded_words(std::string_view text) { return " " + shape::single_blanks(text) + " "; }

}  // namespace

std::string fold_for_match(std::string_view text) {
  const std::string lower = lowercase_full(text);
  std::string mapped;
  mapped.reserve(lower.size());
  for (std::size_t i = 0; i < lower.size();) {
    const DecodedChar d = decode_char(lower, i);
    if (is_curly_single_quote(d.ch) || d.ch == U'\'') {
      mapped += '\'';
    } else if (d.ch == U'%' || is_alphabetic(d.ch) || is_numeric(d.ch)) {
      mapped.append(lower, i, d.len);
    } else {
      mapped += ' ';
    }
    i += d.len;
  }
  return padded_words(shape::replace_all(shape::replace_all(mapped, "'s ", " "), "' ", " "));
}

std::string pad_for_match(std::string_view text) {
  std::string folded = fold_accents_and_quotes(text);
  for (char& c : folded)
    if (c == '\'' || c == '-') c = ' ';
  return padded_words(folded);
}

bool mentions_word(std::string_view padded, std::string_view word) {
  if (word.empty()) return false;
  const bool has_stem = word.size() >= 4 && word.back() == 's';
  const std::string_view stem = has_stem ? word.substr(0, word.size() - 1) : word;
  if (padded.find(stem) == std::string_view::npos) return false;
  const std::string plain(word);
  return has_padded_phrase(padded, plain) || has_padded_phrase(padded, plain + "s") ||
         has_padded_phrase(padded, plain + "es") || (has_stem && has_padded_phrase(padded, stem));
}

std::vector<std::string> normalise_apostrophes(std::string_view text) {
  std::string unified;
  unified.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const DecodedChar d = decode_char(text, i);
    if (is_curly_single_quote(d.ch) || d.ch == U'`') {
      unified += '\'';
    } else {
      unified.append(text, i, d.len);
    }
    i += d.len;
  }
  const std::string lower = lowercase_full(unified);
  std::vector<std::string> words;
  const auto in_word = [](char32_t c) { return c == U'\'' || is_alphabetic(c) || is_numeric(c); };
  for (std::string_view piece : char_runs(lower, in_word)) {
    while (!piece.empty() && piece.front() == '\'') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == '\'') piece.remove_suffix(1);
    if (!piece.empty()) words.emplace_back(piece);
  }
  return words;
}

bool mentions_number_or_month(std::string_view text) {
  if (std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
  for (const std::string& word : normalise_apostrophes(text))
    if (std::find(kNumberAndMonthWords.begin(), kNumberAndMonthWords.end(), word) != kNumberAndMonthWords.end())
      return true;
  return false;
}

}  // namespace vireth::text::fold
