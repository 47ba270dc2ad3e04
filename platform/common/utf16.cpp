// UTF-8 and UTF-16 conversions shared by the platform implementations.
#include "common/utf16.h"

#include <unicode/utf8.h>

namespace vireth::platform::text_units {

std::u32string to_scalars(std::string_view utf8) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto length = static_cast<std::int32_t>(utf8.size());
  std::u32string out;
  out.reserve(utf8.size());
  for (std::int32_t at = 0; at < length;) {
    const std::int32_t start = at;
    UChar32 scalar = 0;
    U8_NEXT(bytes, at, length, scalar);
    if (scalar < 0) {
      out += U'\uFFFD';
      at = start + 1;
    } else {
      out += static_cast<char32_t>(scalar);
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  std::uint8_t units[U8_MAX_LENGTH];
  std::int32_t written = 0;
  U8_APPEND_UNSAFE(units, written, static_cast<UChar32>(c));
  out.append(reinterpret_cast<const char*>(units), static_cast<std::size_t>(written));
}

std::u16string to_utf16(std::string_view utf8) {
  std::u16string out;
  for (char32_t c : to_scalars(utf8)) {
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string to_utf8(std::u16string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}

std::int64_t units_of_scalars(std::u32string_view text, std::int64_t scalars) {
  std::int64_t units = 0;
  for (std::int64_t i = 0; i < scalars && i < static_cast<std::int64_t>(text.size()); ++i) {
    units += text[static_cast<std::size_t>(i)] >= 0x10000 ? 2 : 1;
  }
  return units;
}

std::int64_t scalars_of_units(std::u32string_view text, std::int64_t units) {
  std::int64_t scalars = 0, seen = 0;
  for (char32_t c : text) {
    if (seen >= units) break;
    seen += c >= 0x10000 ? 2 : 1;
    ++scalars;
  }
  return scalars;
}

}  // namespace vireth::platform::text_units
