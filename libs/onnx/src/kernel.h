// The operator interface: what a kernel sees of its node, and the registry that maps an operator
// name to its kernel. Kernels return plain messages; the executor prefixes them with the node.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graph.h"
#include "vonnx/session.h"

namespace vonnx::detail {

struct KernelContext {
  const Node& node;
  std::vector<const Tensor*> in;        // by position; nullptr when absent
  std::vector<const Tensor*> implicit;  // outer values for subgraphs
  std::vector<Tensor> out;              // one per output position

  size_t input_count() const { return in.size(); }
  const Tensor* input(size_t i) const { return i < in.size() ? in[i] : nullptr; }
  size_t output_count() const { return out.size(); }
  int64_t opset() const { return node.opset; }
};

using KernelFn = Status (*)(KernelContext&);

struct OpEntry {
  std::string_view domain;  // "" for the default operator set
  std::string_view name;
  KernelFn fn;
  size_t min_inputs = 1;    // inputs that must be present
  bool half_as_float = false;  // float16 inputs are widened and float outputs narrowed around the kernel
  bool foldable = true;     // deterministic and free of subgraphs: may run at load time
};

// The kernel for (domain, name), or nullptr. "ai.onnx" is the default domain.
const OpEntry* find_op(std::string_view domain, std::string_view name);
// Every registered operator.
std::vector<const OpEntry*> registered_ops();

// Operator families, one per source file under ops/.
std::span<const OpEntry> binary_ops();
std::span<const OpEntry> unary_ops();
std::span<const OpEntry> cast_ops();
std::span<const OpEntry> shape_ops();
std::span<const OpEntry> movement_ops();
std::span<const OpEntry> reduction_ops();
std::span<const OpEntry> conv_ops();
std::span<const OpEntry> matmul_ops();
std::span<const OpEntry> recurrent_ops();
std::span<const OpEntry> control_ops();
std::span<const OpEntry> softmax_ops();
std::span<const OpEntry> normalization_ops();
std::span<const OpEntry> indexing_ops();
std::span<const OpEntry> conv_transpose_ops();
std::span<const OpEntry> resize_ops();
std::span<const OpEntry> einsum_ops();
std::span<const OpEntry> spectral_ops();
std::span<const OpEntry> quantization_ops();
std::span<const OpEntry> random_ops();

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

}  // namespace vonnx::detail
