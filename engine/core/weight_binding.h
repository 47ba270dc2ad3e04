// Binding a family's weights by name: every weight of a family's catalogue is looked up in the
// model file's context and checked for its element type and sizes before the family's tensor
// struct keeps it; the first that is missing or does not fit ends the binding with an error line
// that starts with the family's name. A family writes its catalogue with a Binder:
//
//   using namespace weights;
//   const Binder bind(ctx, "myfamily");
//   bind("enc.final_norm.weight", Set::F32, {D}, t.final_norm);         // one tensor
//   static const Slot<Block> slots[] = {{"attn.q.weight", Set::Matrix, kDD, &Block::q}, ...};
//   const Shape shapes[] = {{D}, {D, D}, ...};                          // indexed by the slots
//   bind.blocks("enc", n_layers, slots, shapes, t.blocks);             // "enc.blocks.<i>.<suffix>"
//
// A weight's sizes are its first dimensions (at most four); further dimensions must be 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "tensor/tensor.h"

namespace transcribe::weights {

// The element types a weight may have.
enum class Set {
  F32,     // norms, biases, tables and scalars: F32 only
  Conv,    // convolution and memory kernels: F32 or F16
  Matrix,  // projections and embeddings: F32, F16, BF16 and the quantised types
};

// The sizes a weight must have.
struct Shape {
  Shape(std::initializer_list<int64_t> sizes) : n(sizes.size()) {
    size_t d = 0;
    for (const int64_t s : sizes)
      if (d < 4) ne[d++] = s;
  }
  int64_t ne[4] = {1, 1, 1, 1};
  size_t n;  // more than four is refused when binding
};

// One tensor of a block: the name's suffix after "<prefix>.blocks.<i>.", its type set, the index of
// its sizes in the block's shapes, and the field of the block that keeps it.
template <typename Block>
struct Slot {
  const char* suffix;
  Set set;
  int shape;
  vt::Tensor* Block::*field;
};

class Binder {
 public:
  // Binds from `ctx`; `family` starts every error line.
  Binder(const vt::Context* ctx, const char* family) : ctx_(ctx), family_(family) {}

  // The named tensor into `slot`; false (logged) when it is missing, of a type outside `set` or of
  // other sizes (the slot is then null).
  bool operator()(const char* name, Set set, const Shape& shape, vt::Tensor*& slot) const;
  bool operator()(const std::string& name, Set set, const Shape& shape, vt::Tensor*& slot) const {
    return (*this)(name.c_str(), set, shape, slot);
  }

  // Every slot of block `i` of the stack `prefix`, in the slots' order.
  template <typename Block, size_t N>
  bool block(const char* prefix, int i, const Slot<Block> (&slots)[N], const Shape* shapes, Block& out) const {
    for (const auto& s : slots) {
      char name[128];
      std::snprintf(name, sizeof name, "%s.blocks.%d.%s", prefix, i, s.suffix);
      if (!(*this)(name, s.set, shapes[s.shape], out.*s.field)) return false;
    }
    return true;
  }

  // A stack of `n` blocks, bound in turn into `out`: it grows by each block found, so a count the
  // file claims but does not hold ends at the first missing tensor, not in a table of that size.
  template <typename Block, size_t N>
  bool blocks(const char* prefix, int n, const Slot<Block> (&slots)[N], const Shape* shapes,
              std::vector<Block>& out) const {
    out.clear();
    for (int i = 0; i < n; ++i) {
      Block b{};
      if (!block(prefix, i, slots, shapes, b)) return false;
      out.push_back(b);
    }
    return true;
  }

 private:
  const vt::Context* ctx_;
  const char* family_;
};

}  // namespace transcribe::weights
