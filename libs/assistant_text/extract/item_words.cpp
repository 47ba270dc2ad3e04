// Word and line helpers of the screen item recognisers (see item_words.h).
#include "assistant_text/extract/item_words.h"

#include <algorithm>
#include <array>

#include "text/char_classes.h"
#include "text/utf8_chars.h"

namespace vireth::text::extract {
namespace {

constexpr std::array<std::string_view, 17> kWeekdayWords = {
    "mon", "tue", "wed", "thu", "fri", "sat", "sun", "tues", "thur", "thurs",
    "monday", "friday", "sunday", "tuesday", "thursday", "saturday", "wednesday"};
constexpr std::array<std::string_view, 24> kMonthWords = {
    "jan",  "feb",  "mar",  "apr",   "may",   "jun",    "jul",     "aug",     "sep",      "oct",     "nov",      "dec",
    "june", "july", "sept", "march", "april", "august", "january", "october", "february", "november", "december", "september"};

bool is_word_edge_mark(char c) {
  return c == ',' || c == '.' || c == ';' || c == ':' || c == '(' || c == ')' || c == '[' || c == ']' || c == '"' ||
         c == '\'' || c == '?' || c == '!';
}

}  // namespace

std::vector<SpannedWord> words_with_spans(std::string_view text) {
  std::vector<SpannedWord> words;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    const auto d = decode_char(text, pos);
    if (is_white_space(d.ch)) {
      if (start != std::string_view::npos) words.push_back({start, pos, text.substr(start, pos - start)});
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = pos;
    }
    pos += d.len;
  }
  if (start != std::string_view::npos) words.push_back({start, text.size(), text.substr(start)});
  return words;
}

std::string normalise_word(std::string_view word) {
  while (!word.empty() && is_word_edge_mark(word.front())) word.remove_prefix(1);
  while (!word.empty() && is_word_edge_mark(word.back())) word.remove_suffix(1);
  return lowercase_full(word);
}

long digits_value(std::string_view digits) {
  if (digits.empty() || digits.size() > 9) return -1;
  long v = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

bool is_day_of_month(std::string_view word) {
  std::string w = normalise_word(word);
  for (const std::string_view ending : {"st", "nd", "rd", "th"})
    while (w.ends_with(ending)) w.resize(w.size() - ending.size());
  std::string_view n = w;
  if (n.starts_with('+')) n.remove_prefix(1);
  const long v = digits_value(n);
  return v >= 1 && v <= 31;
}

bool is_weekday_word(std::string_view normalised) {
  return std::ranges::find(kWeekdayWords, normalised) != kWeekdayWords.end();
}

bool is_month_name(std::string_view word) {
  return std::ranges::find(kMonthWords, normalise_word(word)) != kMonthWords.end();
}

std::string_view trim_trailing_closers(std::string_view text) {
  static constexpr std::u32string_view kClosers = U".,;:!?'\"\u2019\u201D)]}>";
  while (!text.empty()) {
    const std::size_t last = previous_char_start(text, text.size());
    if (kClosers.find(decode_char(text, last).ch) == std::u32string_view::npos) break;
    text = text.substr(0, last);
  }
  return text;
}

bool letter_or_digit(char32_t c) { return is_alphanumeric(c); }

char32_t char_before(std::string_view text, std::size_t pos) { return decode_char(text, previous_char_start(text, pos)).ch; }

bool begins_with_capital(std::string_view word) {
  for (std::size_t pos = 0; pos < word.size();) {
    const auto d = decode_char(word, pos);
    if (letter_or_digit(d.ch)) return is_upper_letter(d.ch);
    pos += d.len;
  }
  return false;
}

std::vector<std::string_view> item_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t lf = text.find('\n', from);
    const bool last = lf == std::string_view::npos;
    if (last) lf = text.size();
    std::string_view line = text.substr(from, lf - from);
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    from = lf + 1;
  }
  return lines;
}

}  // namespace vireth::text::extract
