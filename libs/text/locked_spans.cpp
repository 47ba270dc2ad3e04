// Minimal form of the locked spans: a scan for web addresses, e-mail addresses and numbers.
#include "text/locked_spans.h"

#include <array>

#include "text/char_classes.h"
#include "text/utf8_chars.h"

namespace vireth::text {

namespace {

bool glued(std::string_view text, std::size_t pos) {
  const DecodedChar d = decode_char(text, pos);
  return is_alphanumeric(d.ch) || d.ch == '_';
}

bool starts_web_address(std::string_view s) {
  return ascii_istarts_with(s, "http://") || ascii_istarts_with(s, "https://") || ascii_istarts_with(s, "www.");
}

bool is_email(std::string_view s) {
  const std::size_t at = s.find('@');
  return at != std::string_view::npos && at > 0 && s.find('.', at + 2) != std::string_view::npos &&
         s.find('@', at + 1) == std::string_view::npos;
}

std::size_t without_trailing_marks(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0 && std::string_view(".,;:!?)\"'").find(s[end - 1]) != std::string_view::npos) --end;
  return end;
}

}  // namespace

LockedText collect_locked_spans(std::string_view text, int form) {
  static constexpr std::array<std::array<std::string_view, 2>, 4> kForms = {
      {{"[[", "]]"}, {"{{", "}}"}, {"\u27E6", "\u27E7"}, {"#", "#"}}};
  const auto& marks = kForms[form >= 0 && form <= 3 ? static_cast<std::size_t>(form) : 0];
  LockedText out;
  auto lock = [&](std::string_view span) {
    LockedSpan s;
    s.placeholder = std::string(marks[0]) + std::to_string(out.spans.size() + 1) + std::string(marks[1]);
    s.text = std::string(span);
    out.masked += s.placeholder;
    out.spans.push_back(std::move(s));
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const bool word_start = i == 0 || is_white_space(decode_char(text, previous_char_start(text, i)).ch);
    if (word_start && !is_white_space(decode_char(text, i).ch)) {
      std::size_t end = i;
      while (end < text.size() && !is_white_space(decode_char(text, end).ch)) end += decode_char(text, end).len;
      const std::string_view token = text.substr(i, end - i);
      if (starts_web_address(token) || is_email(token)) {
        const std::size_t keep = without_trailing_marks(token);
        lock(token.substr(0, keep));
        i += keep;
        continue;
      }
    }
    if (is_ascii_digit(text[i]) && (i == 0 || !glued(text, previous_char_start(text, i)))) {
      std::size_t end = i;
      while (end < text.size() &&
             (is_ascii_digit(text[end]) || ((text[end] == '.' || text[end] == ',' || text[end] == ':') &&
                                            end + 1 < text.size() && is_ascii_digit(text[end + 1]))))
        ++end;
      if (end == text.size() || !glued(text, end)) {
        lock(text.substr(i, end - i));
        i = end;
        continue;
      }
      out.masked += text.substr(i, end - i);
      i = end;
      continue;
    }
    const std::size_t len = decode_char(text, i).len;
    out.masked += text.substr(i, len);
    i += len;
  }
  return out;
}

}  // namespace vireth::text
