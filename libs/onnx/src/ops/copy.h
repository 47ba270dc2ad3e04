// Element copies typed by element size: every supported type moves as an unsigned integer of its
// width, so a loop of copies is one load and store each instead of a library call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vonnx::detail {

// Calls f(T{}) with the unsigned integer type of `bytes` bytes (1, 2, 4 or 8).
template <class F> void with_unsigned(size_t bytes, F&& f) {
  switch (bytes) {
    case 8: f(uint64_t{}); break;
    case 4: f(uint32_t{}); break;
    case 2: f(uint16_t{}); break;
    default: f(uint8_t{}); break;
  }
}

// Copies n elements of `es` bytes, `step` elements apart in src, to contiguous dst.
inline void copy_strided(const std::byte* src, int64_t step, std::byte* dst, int64_t n, size_t es) {
  with_unsigned(es, [&](auto tag) {
    using T = decltype(tag);
    const T* s = reinterpret_cast<const T*>(src);
    T* d = reinterpret_cast<T*>(dst);
    for (int64_t i = 0; i < n; ++i) d[i] = s[i * step];
  });
}

}  // namespace vonnx::detail
