// Shapes of numpy-style batched matrix products, shared by MatMul and MatMulInteger.
#pragma once

#include "broadcast.h"

namespace vonnx::detail {

struct MatmulLayout {
  Shape out_shape;
  int64_t m = 0, n = 0, k = 0;
  Broadcast<2> batch;  // over the batch dimensions of a and b

  // Calls f(a_matrix, b_matrix, out_matrix) with the indices of each matrix pair to multiply.
  template <class F> void for_each(F&& f) const {
    batch.rows([&](const int64_t* off, int64_t count, const int64_t* st, int64_t o) {
      for (int64_t i = 0; i < count; ++i) f(off[0] + i * st[0], off[1] + i * st[1], o + i);
    });
  }
};

// 1-D operands become matrices, and the added dimension is dropped from the result.
inline Result<MatmulLayout> matmul_layout(const Shape& a, const Shape& b) {
  if (a.empty() || b.empty()) return fail("matrix product operands must have at least one dimension");
  Shape sa = a, sb = b;
  if (sa.size() == 1) sa.insert(sa.begin(), 1);
  if (sb.size() == 1) sb.push_back(1);
  MatmulLayout l;
  l.m = sa[sa.size() - 2];
  l.k = sa.back();
  l.n = sb.back();
  if (sb[sb.size() - 2] != l.k) return fail("cannot multiply " + shape_text(a) + " by " + shape_text(b));
  const Shape ba(sa.begin(), sa.end() - 2), bb(sb.begin(), sb.end() - 2);
  auto bc = Broadcast<2>::make({&ba, &bb});
  if (!bc) return std::unexpected(bc.error());
  l.batch = std::move(*bc);
  l.out_shape = l.batch.shape();
  if (a.size() > 1) l.out_shape.push_back(l.m);
  if (b.size() > 1) l.out_shape.push_back(l.n);
  return l;
}

}  // namespace vonnx::detail
