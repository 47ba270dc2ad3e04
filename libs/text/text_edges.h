// The whitespace around a text: split it into leading whitespace, core and trailing whitespace,
// and put a rewritten core back between the same whitespace.
#pragma once

#include <string>
#include <string_view>

namespace vireth::text {

// Three consecutive slices of one text that together are the whole text (Unicode White_Space).
// An all-whitespace text has an empty core and no trailing part.
struct TextEdges {
  std::string_view leading;
  std::string_view core;
  std::string_view trailing;
};

TextEdges edge_trim(std::string_view text);

// leading + new_core trimmed of whitespace at both ends + trailing.
std::string concat_three(std::string_view leading, std::string_view new_core,
                         std::string_view trailing);

}  // namespace vireth::text
