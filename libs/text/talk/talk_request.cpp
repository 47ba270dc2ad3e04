// The command clean-up of a verdict's text.
#include "text/talk/talk_request.h"

#include "text/utf8_chars.h"

namespace vireth::text::talk {
namespace {

bool is_leading_mark(char32_t c) {
  switch (c) {
    case U'!': case U',': case U'-': case U'.': case U':': case U';': case U'\u2013': case U'\u2014': case U'\u2026':
      return true;
    default:
      return is_white_space(c);
  }
}

bool is_trailing_mark(char32_t c) {
  return c == U',' || c == U'.' || c == U'!' || c == U';' || c == U'\u2026';
}

}  // namespace

std::string tidy_command_text(std::string_view text) {
  while (!text.empty()) {
    const DecodedChar d = decode_char(text, 0);
    if (!is_leading_mark(d.ch)) break;
    text.remove_prefix(d.len);
  }
  text = trim_white_space_end(text);
  while (!text.empty()) {
    const std::size_t last = previous_char_start(text, text.size());
    if (!is_trailing_mark(decode_char(text, last).ch)) break;
    text = text.substr(0, last);
  }
  return std::string(trim_white_space_end(text));
}

}  // namespace vireth::text::talk
