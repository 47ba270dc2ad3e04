// Lines, first capitals and replacing every occurrence (see the header).
#include "text/shape/text_pieces.h"

#include "text/shape/matching.h"

namespace vireth::text::shape {

std::vector<std::string> collect_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (true) {
    const std::size_t lf = text.find('\n', from);
    if (lf == std::string_view::npos) {
      lines.emplace_back(text.substr(from));
      return lines;
    }
    lines.emplace_back(text.substr(from, lf - from));
    from = lf + 1;
  }
}

std::string capitalise_first_char(std::string_view first_upper, std::string_view rest) {
  std::string out(first_upper);
  out += rest;
  return out;
}

std::string single_blanks(std::string_view text) {
  std::string out;
  for (const std::string_view word : split_words(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::string replace_all(std::string_view text, std::string_view pattern, std::string_view replacement) {
  if (pattern.empty()) return std::string(text);
  std::string out;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(pattern, from);
    if (at == std::string_view::npos) break;
    out += text.substr(from, at - from);
    out += replacement;
    from = at + pattern.size();
  }
  out += text.substr(from);
  return out;
}

}  // namespace vireth::text::shape
