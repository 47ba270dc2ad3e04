// UTF-8 walking and the Unicode character tests shared by the text rules: whether bytes are UTF-8
// at all, decoding one character at a byte offset, appending one, the White_Space, Alphabetic,
// Numeric and case tests, and the trims and word count at white space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vireth::text {

// One character read from UTF-8 text: its scalar value and its length in bytes (1 to 4).
struct DecodedChar {
  char32_t ch;
  std::size_t len;
};

// Whether the bytes are well-formed UTF-8: no stray or missing continuation byte, no overlong
// form, no surrogate and no value past U+10FFFF (a NUL byte is a character like any other).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8, each invalid sequence (a maximal invalid prefix of a character) replaced by
// U+FFFD: for text from outside that must be shown, stored or written as JSON whatever it holds.
std::string decode_utf8_lossy(std::string_view bytes);

// Reads the character that starts at byte `pos` (pos < s.size()). A malformed byte reads as
// U+FFFD with length 1, so walking a text always advances and stays inside it.
DecodedChar decode_char(std::string_view s, std::size_t pos);

// The byte offset where the character ending just before `pos` starts (pos > 0).
std::size_t previous_char_start(std::string_view s, std::size_t pos);

// Appends the UTF-8 form of `c` (a value beyond U+10FFFF or a surrogate appends U+FFFD).
void append_char(std::string& out, char32_t c);

// The scalar values of a UTF-8 text, and back.
std::u32string to_scalars(std::string_view s);
std::string from_scalars(std::u32string_view s);
// The number of characters (scalar values) of a UTF-8 text.
inline std::size_t char_count(std::string_view s) { return to_scalars(s).size(); }

// Unicode White_Space.
bool is_white_space(char32_t c);
// Unicode Alphabetic.
bool is_alphabetic(char32_t c);
// Unicode Numeric (general categories Nd, Nl and No).
bool is_numeric(char32_t c);
// An ASCII letter or digit, or an Alphabetic or Numeric character.
bool is_alphanumeric(char32_t c);
// Unicode Lowercase.
bool is_lowercase(char32_t c);

// Full Unicode case mappings, independent of any locale (a character may map to several).
std::string lowercase_full(std::string_view s);
std::string uppercase_full(std::string_view s);
std::string uppercase_char(char32_t c);

// Trims Unicode white space at both ends; the result is a slice of `s`.
std::string_view trim_white_space(std::string_view s);
std::string_view trim_white_space_start(std::string_view s);
// True when the text is empty or only white space.
inline bool is_blank(std::string_view s) { return trim_white_space(s).empty(); }
std::string_view trim_white_space_end(std::string_view s);

// The number of words as runs of characters between Unicode white space; a byte that is not
// valid UTF-8 counts as a character of a word.
std::size_t white_space_word_count(std::string_view s);

}  // namespace vireth::text
