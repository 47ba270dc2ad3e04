// UTF-8 boundaries: moving a byte position back to the start of the character it falls in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace transcribe {

inline bool is_utf8_continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// Steps back from `pos` while the byte there is a continuation byte; `pos` ≤ size.
inline size_t back_to_char_start(std::string_view s, size_t pos) {
  if (pos > s.size()) pos = s.size();
  while (pos > 0 && pos < s.size() && is_utf8_continuation(static_cast<unsigned char>(s[pos]))) --pos;
  return pos;
}

}  // namespace transcribe
