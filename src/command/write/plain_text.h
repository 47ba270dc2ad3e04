// Small text helpers shared by the Write command's files: ASCII trimming, blank tests, Unicode
// white space, words between white space and joining.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vireth::command::write {

inline constexpr std::string_view kAsciiSpace = " \t\r\n\f\v";

inline std::string_view trim_ws(std::string_view text) {
  const auto first = text.find_first_not_of(kAsciiSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kAsciiSpace) - first + 1);
}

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

}  // namespace vireth::command::write
