// The rules that the reader checks and the writer keeps: file magic and versions, the alignment key,
// tensor names, shapes, element types and byte sizes. Private to this folder.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tensor/gguf/file.h"
#include "tensor/gguf/kv.h"
#include "tensor/gguf/result.h"

namespace vt::gguf::detail {

inline constexpr char kMagic[4] = {'G', 'G', 'U', 'F'};
inline constexpr uint32_t kWriteVersion = 3;
inline constexpr uint32_t kDefaultAlignment = 32;
inline constexpr std::string_view kAlignmentKey = "general.alignment";

bool version_supported(uint32_t version);

// The alignment a "general.alignment" pair gives: a UINT32 power of two.
Result<uint32_t> alignment_from(const Kv& kv);

// Checks a tensor's dimension count (1 to kMaxDims).
Result<void> check_dims(std::string_view name, uint64_t n_dims);

// Builds the info of a tensor from what a file stores (offset left 0): checks the name, the dimension
// count, the sizes (none negative, element count within int64), the element type (known, ne[0] a
// whole number of blocks) and that the byte size fits 64 bits.
Result<TensorInfo> make_tensor_info(std::string name, uint32_t raw_type, std::span<const int64_t> ne);

inline uint64_t align_up(uint64_t n, uint32_t alignment) { return (n + alignment - 1) / alignment * alignment; }

}  // namespace vt::gguf::detail
