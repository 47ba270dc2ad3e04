// A text cut to a byte size at a character boundary. Pure.
#pragma once

#include <cstddef>
#include <string>

namespace vireth::screen {

// `text` when it fits in `limit` bytes, else its longest prefix of whole UTF-8 characters that does.
inline std::string cut_to_bytes(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace vireth::screen
