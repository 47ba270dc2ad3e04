// The word and line helpers the screen item recognisers share: words with their byte spans, the
// comparison form of a word, day numbers and month names, closers trimmed from a date, the capital
// test, and the lines of a text. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::text::extract {

// A maximal run of non-white-space characters and its byte span [start, end) in the text.
struct SpannedWord {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string_view text;
};

std::vector<SpannedWord> words_with_spans(std::string_view text);
// The word without its leading and trailing , . ; : ( ) [ ] " ' ? !, lower-cased.
std::string normalise_word(std::string_view word);
// A day number: 1 to 31 once the ordinal endings are removed ("12th", "(3rd)").
bool is_day_of_month(std::string_view word);
bool is_month_name(std::string_view word);
bool is_weekday_word(std::string_view normalised);
// The text without its trailing punctuation, closing quotes, parentheses, brackets, braces and >.
std::string_view trim_trailing_closers(std::string_view text);
// The first letter or digit of the word is an upper-case letter.
bool begins_with_capital(std::string_view word);
// The lines of a text split at line feeds: a CR before a line feed is dropped, and a final line
// feed gives no empty last line. An empty text has no lines.
std::vector<std::string_view> item_lines(std::string_view text);
// An ASCII letter or digit, or an alphabetic or numeric character.
bool letter_or_digit(char32_t c);
// The character just before byte `pos` (pos > 0).
char32_t char_before(std::string_view text, std::size_t pos);
// The number a text of ASCII digits reads as, or -1 when it is empty, holds another character or
// exceeds a billion.
long digits_value(std::string_view digits);

}  // namespace vireth::text::extract
