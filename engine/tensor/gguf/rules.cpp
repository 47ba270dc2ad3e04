// The rules shared by the reader and the writer.
#include "tensor/gguf/rules.h"

#include <cstring>

#include "tensor/gguf/message.h"

namespace vt::gguf::detail {

bool version_supported(uint32_t version) { return version == 2 || version == 3; }

Result<uint32_t> alignment_from(const Kv& kv) {
  if (kv.type != ValueType::UINT32) {
    return error("\"", kAlignmentKey, "\" has type ", value_type_name(kv.type), ", not UINT32");
  }
  uint32_t alignment = 0;
  std::memcpy(&alignment, kv.bytes.data(), sizeof alignment);
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
    return error("alignment ", alignment, " is not a power of two");
  }
  return alignment;
}

Result<void> check_dims(std::string_view name, uint64_t n_dims) {
  if (n_dims < 1 || n_dims > kMaxDims) {
    return error("tensor \"", name, "\" has ", n_dims, " dimensions (expected 1 to ", kMaxDims, ")");
  }
  return {};
}

Result<TensorInfo> make_tensor_info(std::string name, uint32_t raw_type, std::span<const int64_t> ne) {
  if (name.size() > kMaxNameBytes) {
    return error("tensor name \"", name, "\" is longer than ", kMaxNameBytes, " bytes");
  }
  if (auto r = check_dims(name, ne.size()); !r) return r.error();
  TensorInfo info;
  info.n_dims = static_cast<uint32_t>(ne.size());
  uint64_t elements = 1;
  for (size_t d = 0; d < ne.size(); ++d) {
    if (ne[d] < 0) return error("tensor \"", name, "\" has negative size ", ne[d], " in dimension ", d);
    info.ne[d] = ne[d];
  }
  for (size_t d = 0; d < ne.size(); ++d) {
    if (__builtin_mul_overflow(elements, static_cast<uint64_t>(ne[d]), &elements) ||
        elements > static_cast<uint64_t>(INT64_MAX)) {
      return error("element count of tensor \"", name, "\" overflows");
    }
  }
  const TypeTraits* traits = type_traits(raw_type);
  if (traits == nullptr) return error("tensor \"", name, "\" has unknown element type ", raw_type);
  info.type = traits->type;
  if (ne[0] % traits->block_size != 0) {
    return error("tensor \"", name, "\" of type ", traits->name, " has ne[0] = ", ne[0],
                 ", not a multiple of the block size ", traits->block_size);
  }
  // elements is a multiple of the block size because ne[0] is.
  const uint64_t blocks = elements / static_cast<uint64_t>(traits->block_size);
  if (__builtin_mul_overflow(blocks, static_cast<uint64_t>(traits->type_size), &info.size)) {
    return error("byte size of tensor \"", name, "\" overflows");
  }
  info.name = std::move(name);
  return info;
}

}  // namespace vt::gguf::detail
