// Small character and word helpers shared by the text rules: letter and case tests in the forms
// the rules state them, ASCII case-insensitive comparison, and splitting at single spaces.
#pragma once

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/ascii_chars.h"

namespace vireth::text {

// An ASCII letter or a Unicode alphabetic char.
bool is_letter(char32_t c);
// A to Z, or a char with the Unicode upper-case property.
bool is_upper_letter(char32_t c);
// A to Z, or from U+00C0 a Unicode upper-case letter (the capital test of edits and letters).
bool is_capital_start(char32_t c);
// ASCII letters and digits, Unicode alphabetic chars from U+00AA and numeric chars from U+00B2.
bool is_letter_or_number(char32_t c);

// ASCII case-insensitive equality and prefix test.
bool ascii_iequals(std::string_view a, std::string_view b);
bool ascii_istarts_with(std::string_view s, std::string_view prefix);

// The pieces of `s` between single spaces; empty pieces are kept only with keep_empty.
std::vector<std::string> split_at_spaces(std::string_view s, bool keep_empty);
// Every piece of `s` between occurrences of `separator` (not empty), empty pieces included, as
// views into `s`: "a||b" split at "|" gives "a", "" and "b"; an empty text gives one empty piece.
std::vector<std::string_view> split_pieces(std::string_view s, std::string_view separator);

// The maximal runs of characters for which `inside` holds, in order, as slices of `s`.
std::vector<std::string_view> char_runs(std::string_view s, bool (*inside)(char32_t));
// `s` without the characters at both ends for which `inside` does not hold, as a slice of `s`.
std::string_view trim_outside(std::string_view s, bool (*inside)(char32_t));
// A Unicode alphabetic or numeric character (the "letter or digit" of the compose checks).
bool is_letter_or_digit(char32_t c);

}  // namespace vireth::text
