// Builds the reader's and writer's error messages: "gguf: " followed by the parts in order.
// Private to this folder.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

#include "tensor/gguf/result.h"

namespace vt::gguf::detail {

inline void append_part(std::string& s, std::string_view part) { s += part; }

template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>)
void append_part(std::string& s, I part) {
  s += std::to_string(part);
}

template <class... Parts>
Error error(const Parts&... parts) {
  std::string s = "gguf: ";
  (append_part(s, parts), ...);
  return Error{std::move(s)};
}

}  // namespace vt::gguf::detail
