// UTF-8 and UTF-16 conversions shared by the platform implementations (ranges of the desktop
// layer count UTF-16 units; invalid sequences become U+FFFD).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vireth::platform::text_units {

// The scalar values of a UTF-8 text; each byte of an invalid sequence becomes one U+FFFD.
std::u32string to_scalars(std::string_view utf8);
// Appends one scalar value as UTF-8; a surrogate or a value past U+10FFFF is written as U+FFFD.
void append_utf8(std::string& out, char32_t c);

std::u16string to_utf16(std::string_view utf8);
std::string to_utf8(std::u16string_view utf16);
// UTF-16 units of the first `scalars` scalar values of a text (clamped to its end), and back.
std::int64_t units_of_scalars(std::u32string_view text, std::int64_t scalars);
std::int64_t scalars_of_units(std::u32string_view text, std::int64_t units);

}  // namespace vireth::platform::text_units
