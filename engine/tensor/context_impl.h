// Private layout of contexts and graphs, shared by the files of the tensor layer.
#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

#include "tensor/graph.h"
#include "tensor/tensor.h"

namespace vt {

// A tensor as stored in its context: the index gives iteration order.
struct TensorSlot {
  Tensor tensor;
  Context* owner = nullptr;
  size_t index = 0;
};

struct Graph {
  size_t size = 0;
  std::vector<Tensor*> nodes;
  std::vector<Tensor*> leafs;
  std::unordered_set<const Tensor*> visited;
  bool failed = false;
};

struct AlignedFree {
  void operator()(void* p) const;
};

struct Context {
  size_t mem_size = 0;
  bool no_alloc = false;
  size_t used = 0;  // metadata (and data) bytes taken from mem_size
  std::vector<std::unique_ptr<TensorSlot>> tensors;
  std::vector<std::unique_ptr<Graph>> graphs;
  std::unique_ptr<char, AlignedFree> data;  // mem_size bytes when !no_alloc
};

// Takes `bytes` of the context's budget; false (logged by the caller) when it has no room.
bool context_take(Context* ctx, size_t bytes);

// A new tensor of the given op and shape; data is allocated when the context has data.
Tensor* new_op_tensor(Context* ctx, Type type, const int64_t ne[4], Op op);
// A tensor viewing `a` at byte offset `offset` (not yet given strides: the caller sets them).
Tensor* new_view(Context* ctx, Tensor* a, Type type, const int64_t ne[4], size_t offset, Op op);
// Sets data of a view from its source when the source has data.
void resolve_view_data(Tensor* t);

inline size_t align_up(size_t v, size_t a) { return (v + a - 1) / a * a; }

}  // namespace vt
