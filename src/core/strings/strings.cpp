// Small text helpers.
#include "core/strings/strings.h"

#include "text/utf8_chars.h"

namespace vireth::strings {
namespace {

std::string_view trim_of(std::string_view text, std::string_view space) {
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string_view trim(std::string_view text) { return trim_of(text, " \t\r\n\f\v"); }

std::string_view trim_space_tab_cr_lf(std::string_view text) { return trim_of(text, " \t\r\n"); }

std::size_t word_count(std::string_view s) {
  std::size_t words = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < s.size();) {
    const text::DecodedChar d = text::decode_char(s, i);
    const bool space = text::is_white_space(d.ch);
    words += !space && !in_word;
    in_word = !space;
    i += d.len;
  }
  return words;
}

}  // namespace vireth::strings
