// Splitting a text at its surrounding whitespace and joining a new core back into it.
#include "text/text_edges.h"

#include "text/utf8_chars.h"

namespace vireth::text {

TextEdges edge_trim(std::string_view text) {
  const std::string_view core = trim_white_space(text);
  const std::size_t begin = core.empty() ? text.size() : static_cast<std::size_t>(core.data() - text.data());
  const std::size_t end = begin + core.size();
  return {text.substr(0, begin), text.substr(begin, core.size()), text.substr(end)};
}

std::string concat_three(std::string_view leading, std::string_view new_core,
                         std::string_view trailing) {
  std::string out(leading);
  out += trim_white_space(new_core);
  out += trailing;
  return out;
}

}  // namespace vireth::text
