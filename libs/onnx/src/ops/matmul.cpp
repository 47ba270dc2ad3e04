// Matrix products: MatMul with numpy batching and broadcasting, Gemm, and FusedMatMul (a scaled
// product of transposed operands).
#include <algorithm>
#include <array>
#include <vector>

#include "../fuse.h"
#include "../parallel.h"
#include "gemm.h"
#include "matmul.h"
#include "matvec.h"

namespace vonnx::detail {
namespace {

// a is m x k (stored k x m when ta), b is k x n (stored n x k when tb).
template <class T>
void naive_product(const T* a, const T* b, T* c, int64_t m, int64_t n, int64_t k, bool ta, bool tb) {
  for (int64_t i = 0; i < m; ++i) {
    for (int64_t j = 0; j < n; ++j) {
      T acc{};
      for (int64_t p = 0; p < k; ++p) acc = static_cast<T>(acc + (ta ? a[p * m + i] : a[i * k + p]) * (tb ? b[j * k + p] : b[p * n + j]));
      c[i * n + j] = acc;
    }
  }
}

// `shape` with its last two dimensions swapped when `swap` (and it has two).
Shape swapped_last(Shape shape, bool swap) {
  if (swap && shape.size() >= 2) std::swap(shape[shape.size() - 1], shape[shape.size() - 2]);
  return shape;
}

// What a fused product does besides multiplying (float only): a bias vector of n values added to
// every row (null for none), operands that hold their matrices transposed (the product of a
// Transpose of their last two axes, folded in), b (one matrix) packed for the packed product (or
// null), a scale of the product, an activation of the result, and the softmax of each row of the
// result (over its last axis).
struct ProductExtras {
  const Tensor* bias = nullptr;
  bool ta = false, tb = false;
  const Tensor* panels = nullptr;
  float alpha = 1.0f;
  Activation act = Activation::None;
  bool softmax = false;
  const Tensor* then = nullptr;  // with softmax: the normalised rows are multiplied by this (or null)
};

// The floats of one block of rows of a product whose rows are normalised as it goes: few enough
// that the block is still in cache when its softmax reads it back, enough that the library's
// product packs the other operand again only every few hundred rows.
constexpr int64_t kSoftmaxBlockFloats = 1 << 18;

Status product(KernelContext& ctx, const ProductExtras& extras);

// softmax(op(a) op(b) alpha) times v, the rows of the first product made, normalised and
// multiplied by v a block at a time in a buffer of the thread: the normalised rows (attention
// weights, a square of the sequence's length) are never written out. Where v's batch does not
// pair one matrix of v with each of the first product, the first product is made whole instead.
Status normalised_product_times(KernelContext& ctx, const ProductExtras& extras, const MatmulLayout& l) {
  const Tensor& a = *ctx.in[0];
  const Tensor& b = *ctx.in[1];
  const Tensor& v = *extras.then;
  const int64_t m = l.m, n = l.n, k = l.k;
  auto second = matmul_layout(l.out_shape, v.shape());
  if (!second) return std::unexpected(second.error());
  std::vector<std::array<int64_t, 3>> pairs;
  l.for_each([&](int64_t ia, int64_t ib, int64_t ic) { pairs.push_back({ia, ib, ic}); });
  // For each matrix of the first product: the matrix of v it meets and where their product goes.
  std::vector<std::array<int64_t, 2>> then(pairs.size(), {-1, -1});
  bool paired = a.type() == ElementType::Float && v.type() == ElementType::Float && a.rank() >= 2 && b.rank() >= 2 &&
                v.rank() >= 2 && second->out_shape.size() == l.out_shape.size();
  int64_t seen = 0;
  if (paired) {
    second->for_each([&](int64_t ia, int64_t ib, int64_t ic) {
      auto& t = then[static_cast<size_t>(ia)];
      if (t[0] >= 0) paired = false;
      t = {ib, ic};
      ++seen;
    });
  }
  if (!paired || seen != static_cast<int64_t>(pairs.size())) {
    ProductExtras first = extras;
    first.then = nullptr;
    if (auto s = product(ctx, first); !s) return s;
    const Tensor weights = std::move(ctx.out[0]);
    KernelContext rest{ctx.node, {&weights, &v}, {}, std::vector<Tensor>(1)};
    if (auto s = product(rest, {}); !s) return s;
    ctx.out[0] = std::move(rest.out[0]);
    return {};
  }
  const int64_t dv = second->n;
  auto out = make_tensor(ElementType::Float, second->out_shape, false);
  if (!out) return std::unexpected(out.error());
  const float* pa = a.data<float>();
  const float* pb = b.data<float>();
  const float* pv = v.data<float>();
  float* pc = out->mutable_data<float>();
  const int64_t block = std::clamp<int64_t>(kSoftmaxBlockFloats / std::max<int64_t>(n, 1), 1, std::max<int64_t>(m, 1));
  const int64_t blocks = (m + block - 1) / block;
  const auto count = static_cast<int64_t>(pairs.size());
  const bool ta = extras.ta, tb = extras.tb;
  parallel_for(count * blocks, product_grain(2.0 * static_cast<double>(block * n) * static_cast<double>(k + dv)),
               [&](int64_t u0, int64_t u1) {
                 thread_local std::vector<float> buffer;
                 buffer.resize(static_cast<size_t>(block * n));
                 float* weights = buffer.data();
                 for (int64_t u = u0; u < u1; ++u) {
                   const auto p = static_cast<size_t>(u / blocks);
                   const int64_t r0 = (u % blocks) * block, rows = std::min(block, m - r0);
                   const float* ma = pa + pairs[p][0] * m * k;
                   sgemm(ta, tb, rows, n, k, extras.alpha, ta ? ma + r0 : ma + r0 * k, ta ? m : k, pb + pairs[p][1] * k * n,
                         tb ? k : n, 0.0f, weights, n);
                   softmax_rows(0, rows, n, weights, weights, false);
                   sgemm(false, false, rows, dv, n, 1.0f, weights, n, pv + then[static_cast<size_t>(pairs[p][2])][0] * n * dv, dv, 0.0f,
                         pc + then[static_cast<size_t>(pairs[p][2])][1] * m * dv + r0 * dv, dv);
                 }
               });
  ctx.out[0] = std::move(*out);
  return {};
}

// MatMul with `extras` folded in.
Status product(KernelContext& ctx, const ProductExtras& extras) {
  const Tensor* bias = extras.bias;
  const Tensor* panels = extras.panels;
  const bool ta = extras.ta, tb = extras.tb;
  const float alpha = extras.alpha;
  const Tensor& a = *ctx.in[0];
  const Tensor& b = *ctx.in[1];
  if (auto s = same_type(a, b); !s) return s;
  if ((ta && a.rank() < 2) || (tb && b.rank() < 2)) return fail("a transposed operand needs two dimensions");
  auto l = matmul_layout(swapped_last(a.shape(), ta), swapped_last(b.shape(), tb));
  if (!l) return std::unexpected(l.error());
  if (extras.softmax && extras.then) return normalised_product_times(ctx, extras, *l);
  if (bias && (a.type() != ElementType::Float || bias->type() != ElementType::Float || bias->size() != l->n)) {
    return fail("the bias does not match the product");
  }
  if ((alpha != 1.0f || extras.act != Activation::None || extras.softmax) && a.type() != ElementType::Float) {
    return fail("a scaled, activated or normalised product needs float operands");
  }
  auto out = make_tensor(a.type(), l->out_shape, false);  // every element is written (a bias row copied first)
  if (!out) return std::unexpected(out.error());
  const int64_t m = l->m, n = l->n, k = l->k;
  return visit_types<float, int64_t, int32_t>(a.type(), [&](auto tag) -> Status {
    using T = decltype(tag);
    const T* pa = a.data<T>();
    const T* pb = b.data<T>();
    T* pc = out->template mutable_data<T>();
    auto one = [&](int64_t ia, int64_t ib, int64_t ic) {
      const T* ma = pa + ia * m * k;
      const T* mb = pb + ib * k * n;
      T* mc = pc + ic * m * n;
      if constexpr (std::is_same_v<T, float>) {
        const float* pbias = bias ? bias->data<float>() : nullptr;
        // The vector and packed products neither scale nor activate: that follows on the result.
        bool scaled = false;
        if (m == 1 && !ta) {  // a row vector times the matrix
          if (panels && !tb) {
            vecmat_panels(n, k, ma, packed_start(*panels), pbias, mc);
          } else if (tb) {
            const MatvecTerm term{mb, k, k, ma};
            matvec(n, {&term, 1}, pbias, mc);
          } else {
            vecmat(n, k, ma, mb, n, pbias, mc);
          }
        } else if (n == 1 && !ta && !tb) {  // the matrix times a column vector
          // matvec adds one bias value per row: the single column's bias goes to every row.
          std::vector<float> row_bias(pbias ? static_cast<size_t>(m) : 0, pbias ? pbias[0] : 0.0f);
          const MatvecTerm term{ma, k, k, mb};
          matvec(m, {&term, 1}, pbias ? row_bias.data() : nullptr, mc);
        } else if (panels && bias && !ta && !tb && takes_packed_product(m, n)) {
          sgemm_panels(m, n, k, ma, k, packed_start(*panels), bias->data<float>(), mc, n);
        } else {
          if (bias) {
            for (int64_t i = 0; i < m; ++i) std::copy_n(bias->data<float>(), n, mc + i * n);
          }
          sgemm(ta, tb, m, n, k, alpha, ma, ta ? m : k, mb, tb ? k : n, bias ? 1.0f : 0.0f, mc, n);
          scaled = true;
        }
        if ((alpha != 1.0f && !scaled) || extras.act != Activation::None) {
          parallel_for(m * n, kElementGrain, [&](int64_t e0, int64_t e1) {
            if (alpha != 1.0f && !scaled) {
              for (int64_t e = e0; e < e1; ++e) mc[e] *= alpha;
            }
            activate(extras.act, mc + e0, e1 - e0);
          });
        }
      } else {
        naive_product(ma, mb, mc, m, n, k, ta, tb);
      }
    };
    std::vector<std::array<int64_t, 3>> pairs;
    l->for_each([&](int64_t ia, int64_t ib, int64_t ic) { pairs.push_back({ia, ib, ic}); });
    const int64_t count = static_cast<int64_t>(pairs.size());
    if constexpr (std::is_same_v<T, float>) {
      if (extras.softmax) {
        if (a.rank() >= 2 && b.rank() >= 2) {
          // Blocks of rows of every product shared out over the threads, each multiplied and
          // normalised in turn, instead of the whole result written out and read back.
          const int64_t block = std::clamp<int64_t>(kSoftmaxBlockFloats / std::max<int64_t>(n, 1), 1, std::max<int64_t>(m, 1));
          const int64_t blocks = (m + block - 1) / block;
          parallel_for(count * blocks, product_grain(2.0 * static_cast<double>(block * n) * static_cast<double>(k)),
                       [&](int64_t u0, int64_t u1) {
                         for (int64_t u = u0; u < u1; ++u) {
                           const auto& pair = pairs[static_cast<size_t>(u / blocks)];
                           const int64_t r0 = (u % blocks) * block, rows = std::min(block, m - r0);
                           const float* ma = pa + pair[0] * m * k;
                           float* mc = pc + pair[2] * m * n + r0 * n;
                           sgemm(ta, tb, rows, n, k, alpha, ta ? ma + r0 : ma + r0 * k, ta ? m : k, pb + pair[1] * k * n,
                                 tb ? k : n, 0.0f, mc, n);
                           softmax_rows(0, rows, n, mc, mc, false);
                         }
                       });
          ctx.out[0] = std::move(*out);
          return {};
        }
      }
    }
    auto range = [&](int64_t p0, int64_t p1) {
      for (int64_t p = p0; p < p1; ++p) one(pairs[p][0], pairs[p][1], pairs[p][2]);
    };
    // As many products as threads or more (attention heads): the threads share out whole
    // products; fewer are each split over the threads.
    if (count >= intra_op_threads()) {
      parallel_for(count, product_grain(2.0 * static_cast<double>(m) * static_cast<double>(n) * static_cast<double>(k)), range);
    } else {
      range(0, count);
    }
    if constexpr (std::is_same_v<T, float>) {
      if (extras.softmax) {  // a vector operand: the softmax over the result's last axis
        const int64_t last = out->rank() ? out->shape().back() : 1;
        if (last > 0) softmax_rows(0, out->size() / last, last, pc, pc, false);
      }
    }
    ctx.out[0] = std::move(*out);
    return {};
  });
}

Status matmul(KernelContext& ctx) { return product(ctx, {}); }
Status matmul_bias(KernelContext& ctx) {
  // A fourth input holds the weights packed at load, where the packed product runs.
  const Tensor* panels = ctx.input(3);
  if (panels && (ctx.in[1]->rank() != 2 || panels->type() != ElementType::Float ||
                 packed_floats(*panels) != packed_panels_size(ctx.in[1]->shape()[0], ctx.in[1]->shape()[1]))) {
    return fail("the packed weights do not match the weights");
  }
  ProductExtras extras;
  extras.bias = ctx.in[2];
  extras.panels = panels;
  extras.act = static_cast<Activation>(ctx.node.attr_int("activation", 0));
  return product(ctx, extras);
}
Status matmul_transposed(KernelContext& ctx) {
  ProductExtras extras;
  extras.ta = ctx.node.attr_int("trans_a", 0) != 0;
  extras.tb = ctx.node.attr_int("trans_b", 0) != 0;
  extras.alpha = ctx.node.attr_float("alpha", 1.0f);
  extras.softmax = ctx.node.attr_int("softmax", 0) != 0;
  extras.then = extras.softmax ? ctx.input(2) : nullptr;
  return product(ctx, extras);
}

// FusedMatMul: alpha times the product of operands transposed in their last two axes ("transA",
// "transB"); the batch-axis transpositions are not supported.
Status fused_matmul(KernelContext& ctx) {
  if (ctx.node.attr_int("transBatchA", 0) != 0 || ctx.node.attr_int("transBatchB", 0) != 0) {
    return fail("transposed batch axes are not supported");
  }
  ProductExtras extras;
  extras.ta = ctx.node.attr_int("transA", 0) != 0;
  extras.tb = ctx.node.attr_int("transB", 0) != 0;
  extras.alpha = ctx.node.attr_float("alpha", 1.0f);
  return product(ctx, extras);
}

Status gemm(KernelContext& ctx) {
  const Tensor& a = *ctx.in[0];
  const Tensor& b = *ctx.in[1];
  const Tensor* c = ctx.input(2);
  if (a.type() != ElementType::Float || b.type() != ElementType::Float || (c && c->type() != ElementType::Float)) {
    return fail("Gemm needs float tensors");
  }
  if (a.rank() != 2 || b.rank() != 2) return fail("Gemm operands must be matrices");
  const bool ta = ctx.node.attr_int("transA", 0) != 0;
  const bool tb = ctx.node.attr_int("transB", 0) != 0;
  const float alpha = ctx.node.attr_float("alpha", 1.0f);
  const float beta = ctx.node.attr_float("beta", 1.0f);
  const int64_t m = ta ? a.shape()[1] : a.shape()[0];
  const int64_t k = ta ? a.shape()[0] : a.shape()[1];
  const int64_t n = tb ? b.shape()[0] : b.shape()[1];
  if ((tb ? b.shape()[1] : b.shape()[0]) != k) return fail("cannot multiply " + shape_text(a.shape()) + " by " + shape_text(b.shape()));
  auto made = make_tensor(ElementType::Float, {m, n}, false);  // C is broadcast into it, or the product has beta 0
  if (!made) return std::unexpected(made.error());
  Tensor out = std::move(*made);
  float* po = out.mutable_data<float>();
  if (c) {
    const Shape target{m, n};
    auto bc = Broadcast<2>::make({&c->shape(), &target});
    if (!bc || bc->shape() != target) return fail("C " + shape_text(c->shape()) + " does not broadcast to " + shape_text(target));
    const float* pc = c->data<float>();
    bc->rows([&](const int64_t* off, int64_t count, const int64_t* st, int64_t o) {
      for (int64_t i = 0; i < count; ++i) po[o + i] = pc[off[0] + i * st[0]];
    });
  }
  if (m == 1 && !ta && alpha == 1.0f && (!c || beta == 1.0f)) {  // a row vector: C, broadcast into out, is the bias
    const float* bias = c ? po : nullptr;
    if (tb) {
      const MatvecTerm term{b.data<float>(), k, k, a.data<float>()};
      matvec(n, {&term, 1}, bias, po);
    } else {
      vecmat(n, k, a.data<float>(), b.data<float>(), n, bias, po);
    }
  } else {
    sgemm(ta, tb, m, n, k, alpha, a.data<float>(), a.shape()[1], b.data<float>(), b.shape()[1], c ? beta : 0.0f, po, n);
  }
  ctx.out[0] = std::move(out);
  return {};
}

constexpr OpEntry kOps[] = {
    {"", "MatMul", matmul, 2, true},
    {"", "Gemm", gemm, 2, true},
    // Of the com.microsoft domain, which exported transformer models use.
    {"com.microsoft", "FusedMatMul", fused_matmul, 2, true},
};

// Made by the fusions only: MatMul(a, b) + bias (a constant b may come packed as a fourth input),
// then the Activation "activation" (none when absent).
constexpr OpEntry kMatMulBias = {"vireth.fused", "MatMulBias", matmul_bias, 3, true};
// MatMul of operands transposed in their last two axes ("trans_a", "trans_b"), the Transposes
// folded into the product, times the scalar "alpha" (1 when absent), with "softmax" 1 the
// softmax of each row of the result, which a third input then multiplies when given.
constexpr OpEntry kMatMulTransposed = {"vireth.fused", "MatMulTransposed", matmul_transposed, 2, true};

}  // namespace

std::span<const OpEntry> matmul_ops() { return kOps; }
const OpEntry& matmul_bias_op() { return kMatMulBias; }
const OpEntry& matmul_transposed_op() { return kMatMulTransposed; }

}  // namespace vonnx::detail
