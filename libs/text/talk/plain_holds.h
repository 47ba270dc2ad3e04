// The plain containment test of the request rules: a phrase anywhere in a text, byte for byte,
// with no word rule (the blanks a phrase is written with are part of it).
#pragma once

#include <span>
#include <string_view>

namespace vireth::text::talk {

inline bool holds_any(std::string_view text, std::span<const std::string_view> phrases) {
  for (const std::string_view p : phrases) {
    if (text.find(p) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace vireth::text::talk
