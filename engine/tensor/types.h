// Element types of the tensor layer, numbered as in GGUF files, with their block layouts.
// This header is the one place that knows how many bytes a row of a given type takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vt {

// Numbers are stored in model files; never renumber.
enum class Type : uint32_t {
  F32 = 0,
  F16 = 1,
  Q4_0 = 2,
  Q4_1 = 3,
  Q5_0 = 6,
  Q5_1 = 7,
  Q8_0 = 8,
  Q8_1 = 9,
  Q2_K = 10,
  Q3_K = 11,
  Q4_K = 12,
  Q5_K = 13,
  Q6_K = 14,
  Q8_K = 15,
  I8 = 24,
  I16 = 25,
  I32 = 26,
  I64 = 27,
  F64 = 28,
  BF16 = 30,
};

inline constexpr int kQK = 32;    // elements per block of the simple quantised formats
inline constexpr int kQK_K = 256; // elements per super-block of the K formats

struct TypeTraits {
  Type type;
  std::string_view name;  // "f32", "q8_0", ... as tools print them
  int64_t block_size;     // elements per block
  size_t type_size;       // bytes per block
  bool quantized;
};

// Traits of `t`, or nullptr when `t` is not a type this layer knows (a hostile file, say).
const TypeTraits* type_traits(Type t);
inline const TypeTraits* type_traits(uint32_t raw) { return type_traits(static_cast<Type>(raw)); }

// Name of `t`, or "unknown" when the type is not known.
std::string_view type_name(Type t);

// Bytes taken by `n` elements of type `t`; `n` must be a multiple of the block size.
// Returns 0 for unknown types.
size_t row_size(Type t, int64_t n);

// Elements per block / bytes per block; 0 for unknown types.
int64_t block_size(Type t);
size_t type_size(Type t);

}  // namespace vt
