// The character tests on top of ICU's properties, and the word splitting and joining.
#include "text/char_classes.h"

#include <unicode/uchar.h>

#include "text/utf8_chars.h"

namespace vireth::text {

bool is_letter(char32_t c) { return c < 0x80 ? is_ascii_letter(c) : is_alphabetic(c); }

bool is_upper_letter(char32_t c) {
  if (c < 0x80) return c >= U'A' && c <= U'Z';
  return u_isUUppercase(static_cast<UChar32>(c)) != 0;
}

bool is_capital_start(char32_t c) {
  if (c < 0xC0) return c >= U'A' && c <= U'Z';
  return u_isUUppercase(static_cast<UChar32>(c)) != 0;
}

bool is_letter_or_number(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c) || is_ascii_digit(c);
  return (c >= 0xAA && is_alphabetic(c)) || (c >= 0xB2 && is_numeric(c));
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool ascii_istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && ascii_iequals(s.substr(0, prefix.size()), prefix);
}

std::vector<std::string_view> char_runs(std::string_view s, bool (*inside)(char32_t)) {
  std::vector<std::string_view> runs;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < s.size();) {
    const DecodedChar d = decode_char(s, i);
    const bool in = inside(d.ch);
    if (in && start == std::string_view::npos) start = i;
    if (!in && start != std::string_view::npos) {
      runs.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    }
    i += d.len;
  }
  if (start != std::string_view::npos) runs.push_back(s.substr(start));
  return runs;
}

std::string_view trim_outside(std::string_view s, bool (*inside)(char32_t)) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const DecodedChar d = decode_char(s, begin);
    if (inside(d.ch)) break;
    begin += d.len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    const std::size_t start = previous_char_start(s, end);
    if (inside(decode_char(s, start).ch)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

bool is_letter_or_digit(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

std::vector<std::string> split_at_spaces(std::string_view s, bool keep_empty) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  while (true) {
    const std::size_t sp = s.find(' ', from);
    const std::string_view piece = s.substr(from, sp == std::string_view::npos ? std::string_view::npos : sp - from);
    if (keep_empty || !piece.empty()) pieces.emplace_back(piece);
    if (sp == std::string_view::npos) break;
    from = sp + 1;
  }
  return pieces;
}

std::vector<std::string_view> split_pieces(std::string_view s, std::string_view separator) {
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = s.find(separator, from);
    pieces.push_back(s.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + separator.size();
  }
  return pieces;
}

}  // namespace vireth::text
