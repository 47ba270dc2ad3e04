// The operator registry: every family's table, searched by domain and name.
#include <algorithm>
#include <unordered_map>

#include "kernel.h"

namespace vonnx::detail {
namespace {

using Key = std::pair<std::string_view, std::string_view>;

struct KeyHash {
  size_t operator()(const Key& k) const {
    return std::hash<std::string_view>()(k.first) * 31 + std::hash<std::string_view>()(k.second);
  }
};

const std::unordered_map<Key, const OpEntry*, KeyHash>& table() {
  static const auto map = [] {
    std::unordered_map<Key, const OpEntry*, KeyHash> m;
    for (auto family : {binary_ops(), unary_ops(), cast_ops(), shape_ops(), movement_ops(), reduction_ops(), conv_ops(),
                        matmul_ops(), recurrent_ops(), control_ops(), softmax_ops(), normalization_ops(),
                        indexing_ops(), conv_transpose_ops(), resize_ops(), einsum_ops(),
                        spectral_ops(), quantization_ops(), random_ops()}) {
      for (const OpEntry& op : family) m.emplace(Key{op.domain, op.name}, &op);
    }
    return m;
  }();
  return map;
}

}  // namespace

const OpEntry* find_op(std::string_view domain, std::string_view name) {
  if (domain == "ai.onnx") domain = "";
  const auto& t = table();
  const auto it = t.find(Key{domain, name});
  return it == t.end() ? nullptr : it->second;
}

std::vector<const OpEntry*> registered_ops() {
  std::vector<const OpEntry*> ops;
  for (const auto& [key, op] : table()) ops.push_back(op);
  std::sort(ops.begin(), ops.end(), [](const OpEntry* a, const OpEntry* b) { return a->name < b->name; });
  return ops;
}

}  // namespace vonnx::detail
