// Spoken numbers as digits: English number words in a transcript written as digits ("twenty
// percent" → "20%", "five million dollars" → "$5 million"), leaving small or doubtful numbers
// as words. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::number_format {

// One token of the text: a word run (letters and digits, continued by "'" and "-") or a run of
// everything else. Concatenating the tokens' texts gives the text back.
struct NumberToken {
  std::string_view text;
  std::string lower;  // full lower-case form
  bool not_a_number_part = false;
  bool blank = false;  // empty after trimming Unicode white space
};

// The tokens of a text with their number-part flags (the "o" rule included).
std::vector<NumberToken> number_tokens(std::string_view text);

// A "," before every group of three of the leading ASCII digits when there are at least
// `minimum` of them ("1234567" → "1,234,567"); the rest follows unchanged.
std::string group_thousands(std::string_view digits, std::size_t minimum);

// The text with its spoken numbers written as digits; unchanged when it holds none.
std::string format_numbers_as_digits(std::string_view text);

}  // namespace vireth::number_format
