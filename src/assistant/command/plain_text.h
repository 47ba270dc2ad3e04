// Small text helpers of the commands and the Write command's files: ASCII blank tests, Unicode
// white space, words between white space and joining.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/strings/strings.h"
#include "text/utf8_chars.h"

namespace vireth::command {

inline constexpr std::string_view kAsciiSpace = " \t\r\n\f\v";

inline bool is_blank_text(std::string_view text) { return text.find_first_not_of(kAsciiSpace) == std::string_view::npos; }

// White space in the Unicode sense.
constexpr bool is_unicode_blank(char32_t c) {
  return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The runs of text between ASCII white space.
inline std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while ((i = text.find_first_not_of(kAsciiSpace, i)) != std::string_view::npos) {
    auto end = text.find_first_of(kAsciiSpace, i);
    if (end == std::string_view::npos) end = text.size();
    words.emplace_back(text.substr(i, end - i));
    i = end;
  }
  return words;
}

inline std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Trimmed of Unicode white space at both ends, or at the end only.
inline std::string trim_blanks(std::string_view text) {
  const auto chars = text::to_scalars(text);
  std::size_t a = 0, b = chars.size();
  while (a < b && is_unicode_blank(chars[a])) ++a;
  while (b > a && is_unicode_blank(chars[b - 1])) --b;
  return text::from_scalars(std::u32string_view(chars).substr(a, b - a));
}
inline std::string trim_end_blanks(std::string_view text) {
  const auto chars = text::to_scalars(text);
  std::size_t b = chars.size();
  while (b > 0 && is_unicode_blank(chars[b - 1])) --b;
  return text::from_scalars(std::u32string_view(chars).substr(0, b));
}

// The pieces between line feeds; an empty last piece counts.
inline std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (;;) {
    const auto end = text.find('\n', at);
    lines.emplace_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) return lines;
    at = end + 1;
  }
}
inline std::string join_lines(const std::vector<std::string>& lines) { return join(lines, "\n"); }

// Every run of three line breaks made two, until none is left; trimmed.
inline std::string collapse_breaks(std::string text) {
  for (auto at = text.find("\n\n\n"); at != std::string::npos; at = text.find("\n\n\n")) text.erase(at, 1);
  return std::string(strings::trim(text));
}

}  // namespace vireth::command
