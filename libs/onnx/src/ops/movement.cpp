// Operators that move elements without computing on them: Concat, Split, Gather, Slice,
// Transpose, Pad (constant, reflect, edge) and Tile. They work on bytes, so every element type is served.
#include <algorithm>
#include <cstring>

#include <immintrin.h>

#include "../parallel.h"
#include "broadcast.h"
#include "copy.h"
#include "movement.h"
#include "matvec.h"
#include "tensor/vec.h"

namespace vonnx::detail {
namespace {

using Bytes = std::byte;

// The least a thread's share of a plain copy is worth: below a few hundred kilobytes waking the
// other threads costs more than the copy (a small model's slices would get slower with threads).
constexpr int64_t kCopyGrainBytes = int64_t{256} << 10;

const Bytes* bytes(const Tensor& t) { return static_cast<const Bytes*>(t.raw()); }
Bytes* bytes(Tensor& t) { return static_cast<Bytes*>(t.mutable_raw()); }

Status concat(KernelContext& ctx) {
  const Tensor& first = *ctx.in[0];
  auto axis = normalize_axis(ctx.node.attr_int("axis", 0), static_cast<int64_t>(first.rank()));
  if (!axis) return std::unexpected(axis.error());
  const auto a = static_cast<size_t>(*axis);
  Shape out_shape = first.shape();
  out_shape[a] = 0;
  for (const Tensor* t : ctx.in) {
    if (!t) continue;
    if (t->type() != first.type() || t->rank() != first.rank()) return fail("inputs differ in type or rank");
    for (size_t d = 0; d < first.rank(); ++d) {
      if (d != a && t->shape()[d] != first.shape()[d]) {
        return fail("cannot concatenate " + shape_text(first.shape()) + " and " + shape_text(t->shape()));
      }
    }
    out_shape[a] += t->shape()[a];
  }
  auto out = make_tensor(first.type(), out_shape, false);
  if (!out) return std::unexpected(out.error());
  const size_t es = element_size(first.type());
  const int64_t outer = span_size(out_shape, 0, a);
  const int64_t inner = span_size(out_shape, a + 1, out_shape.size()) * static_cast<int64_t>(es);
  const int64_t out_row = out_shape[a] * inner;
  int64_t offset = 0;
  for (const Tensor* t : ctx.in) {
    if (!t) continue;
    const int64_t row = t->shape()[a] * inner;
    for (int64_t o = 0; o < outer && row > 0; ++o) {
      std::memcpy(bytes(*out) + o * out_row + offset, bytes(*t) + o * row, static_cast<size_t>(row));
    }
    offset += row;
  }
  ctx.out[0] = std::move(*out);
  return {};
}

Status split(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  auto axis = normalize_axis(ctx.node.attr_int("axis", 0), static_cast<int64_t>(x.rank()));
  if (!axis) return std::unexpected(axis.error());
  const auto a = static_cast<size_t>(*axis);
  const int64_t total = x.shape()[a];
  const auto parts = static_cast<int64_t>(ctx.output_count());
  std::vector<int64_t> sizes;
  if (ctx.opset() >= 13 && ctx.input(1)) {
    auto v = int_values(*ctx.in[1]);
    if (!v) return std::unexpected(v.error());
    sizes = std::move(*v);
  } else if (const auto* s = ctx.node.attr_ints("split"); s && ctx.opset() < 13) {
    sizes = *s;
  } else {
    const int64_t n = ctx.node.attr_int("num_outputs", parts);
    if (n <= 0) return fail("Split needs at least one output");
    const int64_t each = (total + n - 1) / n;
    for (int64_t i = 0; i < n; ++i) sizes.push_back(std::max<int64_t>(0, std::min(each, total - i * each)));
  }
  int64_t sum = 0;
  for (int64_t s : sizes) {
    if (s < 0 || s > total) return fail("split size " + std::to_string(s) + " is out of range");
    sum += s;
  }
  if (sum != total || static_cast<int64_t>(sizes.size()) != parts) {
    return fail("split sizes do not match dimension " + std::to_string(total) + " and " + std::to_string(parts) + " outputs");
  }
  const size_t es = element_size(x.type());
  const int64_t outer = span_size(x.shape(), 0, a);
  const int64_t inner = span_size(x.shape(), a + 1, x.rank()) * static_cast<int64_t>(es);
  int64_t offset = 0;
  for (size_t k = 0; k < sizes.size(); ++k) {
    Shape s = x.shape();
    s[a] = sizes[k];
    Tensor out = Tensor::zeros(x.type(), s);
    const int64_t row = sizes[k] * inner;
    for (int64_t o = 0; o < outer && row > 0; ++o) {
      std::memcpy(bytes(out) + o * row, bytes(x) + o * total * inner + offset, static_cast<size_t>(row));
    }
    offset += row;
    ctx.out[k] = std::move(out);
  }
  return {};
}

Status gather(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  auto indices = int_values(*ctx.in[1]);
  if (!indices) return std::unexpected(indices.error());
  auto axis = normalize_axis(ctx.node.attr_int("axis", 0), static_cast<int64_t>(x.rank()));
  if (!axis) return std::unexpected(axis.error());
  if (x.rank() == 0) return fail("cannot gather from a 0-d tensor");
  const auto a = static_cast<size_t>(*axis);
  const int64_t dim = x.shape()[a];
  Shape out_shape(x.shape().begin(), x.shape().begin() + static_cast<int64_t>(a));
  out_shape.insert(out_shape.end(), ctx.in[1]->shape().begin(), ctx.in[1]->shape().end());
  out_shape.insert(out_shape.end(), x.shape().begin() + static_cast<int64_t>(a) + 1, x.shape().end());
  auto out = make_tensor(x.type(), out_shape, false);
  if (!out) return std::unexpected(out.error());
  const size_t es = element_size(x.type());
  const int64_t outer = span_size(x.shape(), 0, a);
  const int64_t inner = span_size(x.shape(), a + 1, x.rank()) * static_cast<int64_t>(es);
  const auto count = static_cast<int64_t>(indices->size());
  for (int64_t i = 0; i < count; ++i) {
    int64_t idx = (*indices)[static_cast<size_t>(i)];
    if (idx < -dim || idx >= dim) return fail("index " + std::to_string(idx) + " is out of range for dimension " + std::to_string(dim));
    (*indices)[static_cast<size_t>(i)] = idx < 0 ? idx + dim : idx;
  }
  if (inner == static_cast<int64_t>(es)) {  // single elements: typed copies
    with_unsigned(es, [&](auto tag) {
      using T = decltype(tag);
      const T* src = reinterpret_cast<const T*>(bytes(x));
      T* dst = reinterpret_cast<T*>(bytes(*out));
      for (int64_t o = 0; o < outer; ++o) {
        for (int64_t i = 0; i < count; ++i) dst[o * count + i] = src[o * dim + (*indices)[static_cast<size_t>(i)]];
      }
    });
  } else {
    for (int64_t o = 0; o < outer; ++o) {
      for (int64_t i = 0; i < count; ++i) {
        std::memcpy(bytes(*out) + (o * count + i) * inner, bytes(x) + (o * dim + (*indices)[static_cast<size_t>(i)]) * inner,
                    static_cast<size_t>(inner));
      }
    }
  }
  ctx.out[0] = std::move(*out);
  return {};
}

// Copies a strided box of `src` into `dst` (contiguous): dims[d] elements along dimension d,
// starting at element `start` of src and stepping steps[d] elements.
void copy_box(const Bytes* src, Bytes* dst, size_t es, const Shape& dims, const std::vector<int64_t>& src_strides,
              int64_t start) {
  const size_t r = dims.size();
  if (element_count(dims) == 0) return;
  if (r == 0) {
    std::memcpy(dst, src + start * static_cast<int64_t>(es), es);
    return;
  }
  const int64_t n = dims[r - 1];
  const int64_t step = src_strides[r - 1];
  const auto outer = element_count(dims) / n;
  // Bands of rows over the session's threads, each starting from its first row's indices.
  const int64_t row_bytes = n * static_cast<int64_t>(es);
  parallel_for(outer, std::max<int64_t>(kCopyGrainBytes / row_bytes, 1), [&](int64_t first, int64_t last) {
    std::vector<int64_t> idx(r, 0);
    int64_t off = start;
    for (int64_t rest = first, d = static_cast<int64_t>(r) - 2; d >= 0; --d) {
      const auto du = static_cast<size_t>(d);
      idx[du] = rest % dims[du];
      rest /= dims[du];
      off += idx[du] * src_strides[du];
    }
    for (int64_t o = first; o < last; ++o) {
      Bytes* row = dst + o * n * static_cast<int64_t>(es);
      if (step == 1) {
        std::memcpy(row, src + off * static_cast<int64_t>(es), static_cast<size_t>(n) * es);
      } else {
        copy_strided(src + off * static_cast<int64_t>(es), step, row, n, es);
      }
      for (size_t d = r - 1; d-- > 0;) {
        ++idx[d];
        off += src_strides[d];
        if (idx[d] < dims[d]) break;
        off -= src_strides[d] * dims[d];
        idx[d] = 0;
      }
    }
  });
}

Status slice(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  const auto rank = static_cast<int64_t>(x.rank());
  std::vector<int64_t> starts, ends, axes, steps;
  if (ctx.opset() < 10) {
    if (const auto* v = ctx.node.attr_ints("starts")) starts = *v;
    if (const auto* v = ctx.node.attr_ints("ends")) ends = *v;
    if (const auto* v = ctx.node.attr_ints("axes")) axes = *v;
  } else {
    for (size_t k = 1; k <= 4; ++k) {
      const Tensor* t = ctx.input(k);
      if (!t) continue;
      auto v = int_values(*t);
      if (!v) return std::unexpected(v.error());
      (k == 1 ? starts : k == 2 ? ends : k == 3 ? axes : steps) = std::move(*v);
    }
  }
  if (axes.empty()) {
    for (size_t i = 0; i < starts.size(); ++i) axes.push_back(static_cast<int64_t>(i));
  }
  if (steps.empty()) steps.assign(starts.size(), 1);
  if (ends.size() != starts.size() || axes.size() != starts.size() || steps.size() != starts.size()) {
    return fail("starts, ends, axes and steps differ in length");
  }
  Shape dims = x.shape();
  std::vector<int64_t> first(x.rank(), 0);
  std::vector<int64_t> step(x.rank(), 1);
  std::vector<bool> seen(x.rank(), false);
  for (size_t i = 0; i < starts.size(); ++i) {
    auto axis = normalize_axis(axes[i], rank);
    if (!axis) return std::unexpected(axis.error());
    const auto a = static_cast<size_t>(*axis);
    if (seen[a]) return fail("axis " + std::to_string(axes[i]) + " given twice");
    seen[a] = true;
    const int64_t dim = x.shape()[a];
    if (steps[i] == 0) return fail("step is zero");
    // A step longer than the dimension takes one element, as the dimension's length would.
    const int64_t st = std::clamp<int64_t>(steps[i], -std::max<int64_t>(dim, 1), std::max<int64_t>(dim, 1));
    int64_t b = starts[i] < 0 ? starts[i] + dim : starts[i];
    int64_t e = ends[i] < 0 ? ends[i] + dim : ends[i];
    if (st > 0) {
      b = std::clamp<int64_t>(b, 0, dim);
      e = std::clamp<int64_t>(e, 0, dim);
      dims[a] = e > b ? (e - b + st - 1) / st : 0;
    } else {
      b = std::clamp<int64_t>(b, 0, dim - 1);
      e = std::clamp<int64_t>(e, -1, dim - 1);
      dims[a] = b > e ? (b - e + (-st) - 1) / (-st) : 0;
    }
    first[a] = b;
    step[a] = st;
  }
  auto out = make_tensor(x.type(), dims, false);
  if (!out) return std::unexpected(out.error());
  const auto strides = strides_of(x.shape());
  int64_t start = 0;
  std::vector<int64_t> src_strides(x.rank());
  for (size_t d = 0; d < x.rank(); ++d) {
    start += first[d] * strides[d];
    src_strides[d] = strides[d] * step[d];
  }
  copy_box(bytes(x), bytes(*out), element_size(x.type()), dims, src_strides, start);
  ctx.out[0] = std::move(*out);
  return {};
}

Status transpose(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  const size_t r = x.rank();
  std::vector<int64_t> perm;
  if (const auto* p = ctx.node.attr_ints("perm")) {
    perm = *p;
  } else {
    for (size_t i = 0; i < r; ++i) perm.push_back(static_cast<int64_t>(r - 1 - i));
  }
  auto out = permute(x, perm);
  if (!out) return std::unexpected(out.error());
  ctx.out[0] = std::move(*out);
  return {};
}

// memcpy of n bytes; a long run (a padded signal is one row) in parts over the session's threads.
void copy_run(Bytes* dst, const Bytes* src, int64_t n) {
  if (n < 2 * kCopyGrainBytes) {
    std::memcpy(dst, src, static_cast<size_t>(n));
    return;
  }
  parallel_for(n, kCopyGrainBytes, [&](int64_t b, int64_t e) { std::memcpy(dst + b, src + b, static_cast<size_t>(e - b)); });
}

Status pad(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  const size_t r = x.rank();
  const std::string mode = ctx.node.attr_string("mode", "constant");
  std::vector<int64_t> pads;
  Tensor fill = Tensor::zeros(x.type(), {});
  if (ctx.opset() < 11) {
    if (const auto* p = ctx.node.attr_ints("pads")) pads = *p;
    if (x.type() == ElementType::Float) fill.mutable_data<float>()[0] = ctx.node.attr_float("value", 0.0f);
  } else {
    if (!ctx.input(1)) return fail("missing pads input");
    auto p = int_values(*ctx.in[1]);
    if (!p) return std::unexpected(p.error());
    pads = std::move(*p);
    if (const Tensor* v = ctx.input(2); v && v->size() > 0) {
      if (v->type() != x.type()) return fail("constant_value type differs from the input");
      std::memcpy(fill.mutable_raw(), v->raw(), element_size(x.type()));
    }
  }
  std::vector<int64_t> axes;
  if (const Tensor* t = ctx.input(3)) {
    auto v = int_values(*t);
    if (!v) return std::unexpected(v.error());
    axes = std::move(*v);
  } else {
    for (size_t i = 0; i < r; ++i) axes.push_back(static_cast<int64_t>(i));
  }
  if (pads.size() != 2 * axes.size()) return fail("pads has " + std::to_string(pads.size()) + " values for rank " + std::to_string(r));
  std::vector<int64_t> before(r, 0), after(r, 0);
  for (size_t i = 0; i < axes.size(); ++i) {
    auto a = normalize_axis(axes[i], static_cast<int64_t>(r));
    if (!a) return std::unexpected(a.error());
    constexpr int64_t kMaxPad = int64_t{1} << 32;
    if (std::abs(pads[i]) > kMaxPad || std::abs(pads[i + axes.size()]) > kMaxPad) return fail("pads are out of range");
    before[static_cast<size_t>(*a)] = pads[i];
    after[static_cast<size_t>(*a)] = pads[i + axes.size()];
  }
  Shape dims(r);
  for (size_t d = 0; d < r; ++d) {
    dims[d] = x.shape()[d] + before[d] + after[d];
    if (dims[d] < 0) return fail("pads remove more than dimension " + std::to_string(d) + " holds");
    if (mode != "constant" && dims[d] > 0 && x.shape()[d] == 0) return fail("cannot pad an empty dimension in mode " + mode);
  }
  if (mode != "constant" && mode != "reflect" && mode != "edge") return fail("unsupported mode '" + mode + "'");
  auto out = make_tensor(x.type(), dims, false);  // every element is written
  if (!out) return std::unexpected(out.error());
  // Source index along dimension d of output index i, or -1 for the constant.
  auto source = [&](size_t d, int64_t i) -> int64_t {
    const int64_t n = x.shape()[d];
    i -= before[d];
    if (i >= 0 && i < n) return i;
    if (mode == "constant") return -1;
    if (mode == "edge" || n == 1) return std::clamp<int64_t>(i, 0, n - 1);
    const int64_t period = 2 * (n - 1);
    i = ((i % period) + period) % period;
    return i >= n ? period - i : i;
  };
  const auto es = static_cast<int64_t>(element_size(x.type()));
  if (r == 0 || out->size() == 0) {
    if (out->size() > 0) std::memcpy(bytes(*out), bytes(x), static_cast<size_t>(es));
    ctx.out[0] = std::move(*out);
    return {};
  }
  const auto in_strides = strides_of(x.shape());
  const int64_t width = dims[r - 1];
  // Columns [lo, hi) of a row are one run of the input row; only the pads around it are looked up.
  const int64_t lo = std::clamp<int64_t>(before[r - 1], 0, width);
  const int64_t hi = std::clamp<int64_t>(before[r - 1] + x.shape()[r - 1], lo, width);
  std::vector<int64_t> columns;  // the source columns of [0, lo) and then [hi, width)
  columns.reserve(static_cast<size_t>(lo + width - hi));
  for (int64_t j = 0; j < lo; ++j) columns.push_back(source(r - 1, j));
  for (int64_t j = hi; j < width; ++j) columns.push_back(source(r - 1, j));
  std::vector<int64_t> idx(r - 1, 0);
  Bytes* dst = bytes(*out);
  for (int64_t row = 0; row < out->size() / width; ++row, dst += width * es) {
    int64_t src = 0;
    bool inside = true;
    for (size_t d = 0; d + 1 < r && inside; ++d) {
      const int64_t i = source(d, idx[d]);
      inside = i >= 0;
      src += i * in_strides[d];
    }
    auto one = [&](int64_t j, int64_t c) {
      const Bytes* from = inside && c >= 0 ? bytes(x) + (src + c) * es : bytes(fill);
      std::memcpy(dst + j * es, from, static_cast<size_t>(es));
    };
    for (int64_t j = 0; j < lo; ++j) one(j, columns[static_cast<size_t>(j)]);
    if (inside) {
      copy_run(dst + lo * es, bytes(x) + (src + lo - before[r - 1]) * es, (hi - lo) * es);
    } else {
      for (int64_t j = lo; j < hi; ++j) one(j, -1);
    }
    for (int64_t j = hi; j < width; ++j) one(j, columns[static_cast<size_t>(lo + j - hi)]);
    for (size_t d = r - 1; d-- > 0;) {
      if (++idx[d] < dims[d]) break;
      idx[d] = 0;
    }
  }
  ctx.out[0] = std::move(*out);
  return {};
}

Status tile(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  auto repeats = int_values(*ctx.in[1]);
  if (!repeats) return std::unexpected(repeats.error());
  if (repeats->size() != x.rank()) return fail("repeats does not match rank " + std::to_string(x.rank()));
  Shape dims(x.rank());
  for (size_t d = 0; d < x.rank(); ++d) {
    if ((*repeats)[d] < 0) return fail("negative repeat");
    auto n = checked_count({x.shape()[d], (*repeats)[d]}, element_size(x.type()));
    if (!n) return fail("output is too large");
    dims[d] = *n;
  }
  auto out = make_tensor(x.type(), dims, false);
  if (!out) return std::unexpected(out.error());
  const size_t es = element_size(x.type());
  const auto in_strides = strides_of(x.shape());
  std::vector<int64_t> idx(x.rank(), 0);
  for (int64_t o = 0; o < out->size(); ++o) {
    int64_t src = 0;
    for (size_t d = 0; d < x.rank(); ++d) src += (idx[d] % x.shape()[d]) * in_strides[d];
    std::memcpy(bytes(*out) + o * static_cast<int64_t>(es), bytes(x) + src * static_cast<int64_t>(es), es);
    for (size_t d = x.rank(); d-- > 0;) {
      if (++idx[d] < dims[d]) break;
      idx[d] = 0;
    }
  }
  ctx.out[0] = std::move(*out);
  return {};
}

constexpr OpEntry kOps[] = {
    {"", "Concat", concat, 1},
    {"", "Split", split, 1},
    {"", "Gather", gather, 2},
    {"", "Slice", slice, 1},
    {"", "Transpose", transpose, 1},
    {"", "Pad", pad, 1},
    {"", "Tile", tile, 2},
};

// The source offset and the destination offset of item `index` of the axes other than `a` and
// `b` (in the order of dims), given the strides of each side.
std::pair<int64_t, int64_t> outer_offsets(int64_t index, const Shape& dims, size_t a, size_t b,
                                          const std::vector<int64_t>& src_strides, const std::vector<int64_t>& dst_strides) {
  int64_t src = 0, dst = 0;
  for (size_t d = dims.size(); d-- > 0;) {
    if (d == a || d == b) continue;
    const int64_t i = index % dims[d];
    index /= dims[d];
    src += i * src_strides[d];
    dst += i * dst_strides[d];
  }
  return {src, dst};
}

// A permutation whose output rows read the source `src_strides[r - 1]` apart while another
// output axis is contiguous there (a transpose of the last two axes, say): each plane of those two
// axes is copied in square blocks, so that both sides read and write whole cache lines instead of
// one element per line on the source side. False when the permutation is not of that kind.
bool copy_transposed(const Bytes* src, Bytes* dst, size_t es, const Shape& dims, const std::vector<int64_t>& src_strides) {
  constexpr int64_t kBlock = 16;
  const size_t r = dims.size();
  if (r < 2 || src_strides[r - 1] == 1 || (es != 1 && es != 2 && es != 4 && es != 8)) return false;
  size_t j = r;  // the output axis that is contiguous in the source
  for (size_t d = 0; d + 1 < r; ++d) {
    if (src_strides[d] == 1 && dims[d] > 1) j = d;
  }
  if (j == r) return false;
  const int64_t rows = dims[j], cols = dims[r - 1];
  if (rows < kBlock || cols < kBlock) return false;
  std::vector<int64_t> dst_strides(r, 1);
  for (size_t d = r - 1; d-- > 0;) dst_strides[d] = dst_strides[d + 1] * dims[d + 1];
  const int64_t outer = element_count(dims) / (rows * cols);
  const int64_t row_blocks = (rows + kBlock - 1) / kBlock;
  const int64_t src_col = src_strides[r - 1], dst_row = dst_strides[j];
  // Whole blocks of 4-byte elements are transposed in registers: one 16 x 16 block, or four of 8 x 8.
  const bool vectors = vt::cpu_has_avx512() && avx512_kernels();
  const bool halves = !vectors && avx2_kernels();
  if (es == 4 && !vectors && !halves) count_portable_kernel_call();
  with_unsigned(es, [&](auto tag) {
    using T = decltype(tag);
    const T* s = reinterpret_cast<const T*>(src);
    T* d = reinterpret_cast<T*>(dst);
    parallel_for(outer * row_blocks, std::max<int64_t>(kElementGrain / (kBlock * cols), 1), [&](int64_t u0, int64_t u1) {
      for (int64_t u = u0; u < u1; ++u) {
        const auto [so, dof] = outer_offsets(u / row_blocks, dims, j, r - 1, src_strides, dst_strides);
        const int64_t a0 = u % row_blocks * kBlock, a1 = std::min(a0 + kBlock, rows);
        for (int64_t b0 = 0; b0 < cols; b0 += kBlock) {
          const int64_t b1 = std::min(b0 + kBlock, cols);
          if constexpr (sizeof(T) == 4) {
            if (vectors && a1 - a0 == kBlock && b1 - b0 == kBlock) {
              transpose16(s + so + b0 * src_col + a0, src_col, d + dof + a0 * dst_row + b0, dst_row);
              continue;
            }
            if (halves && a1 - a0 == kBlock && b1 - b0 == kBlock) {
              for (int64_t h = 0; h < 4; ++h) {
                const int64_t a = a0 + h / 2 * 8, b = b0 + h % 2 * 8;
                transpose8(s + so + b * src_col + a, src_col, d + dof + a * dst_row + b, dst_row);
              }
              continue;
            }
          }
          for (int64_t b = b0; b < b1; ++b) {
            const T* from = s + so + b * src_col;
            T* to = d + dof + b;
            for (int64_t a = a0; a < a1; ++a) to[a * dst_row] = from[a];
          }
        }
      }
    });
  });
  return true;
}

}  // namespace

// d[i * d_step + j] = s[j * s_step + i] for i, j < 16: a block of 4-byte elements transposed
// in registers (pairs of rows interleaved by 32 and 64 bits, then by 128-bit lanes twice). The
// masked forms with every lane set are the plain instructions.
__attribute__((target("avx512f"))) void transpose16(const uint32_t* s, int64_t s_step, uint32_t* d, int64_t d_step) {
  const __mmask16 all = 0xffff;
  const __mmask8 all8 = 0xff;
  __m512i r[16], t[16];
  for (int i = 0; i < 16; ++i) r[i] = _mm512_loadu_si512(s + i * s_step);
  for (int i = 0; i < 16; i += 2) {
    t[i] = _mm512_maskz_unpacklo_epi32(all, r[i], r[i + 1]);
    t[i + 1] = _mm512_maskz_unpackhi_epi32(all, r[i], r[i + 1]);
  }
  for (int i = 0; i < 16; i += 4) {
    r[i] = _mm512_maskz_unpacklo_epi64(all8, t[i], t[i + 2]);
    r[i + 1] = _mm512_maskz_unpackhi_epi64(all8, t[i], t[i + 2]);
    r[i + 2] = _mm512_maskz_unpacklo_epi64(all8, t[i + 1], t[i + 3]);
    r[i + 3] = _mm512_maskz_unpackhi_epi64(all8, t[i + 1], t[i + 3]);
  }
  for (int h = 0; h < 16; h += 8) {
    for (int i = 0; i < 4; ++i) {
      t[h + i] = _mm512_maskz_shuffle_i32x4(all, r[h + i], r[h + i + 4], 0x88);
      t[h + i + 4] = _mm512_maskz_shuffle_i32x4(all, r[h + i], r[h + i + 4], 0xdd);
    }
  }
  for (int i = 0; i < 8; ++i) {
    r[i] = _mm512_maskz_shuffle_i32x4(all, t[i], t[i + 8], 0x88);
    r[i + 8] = _mm512_maskz_shuffle_i32x4(all, t[i], t[i + 8], 0xdd);
  }
  for (int i = 0; i < 16; ++i) _mm512_storeu_si512(d + i * d_step, r[i]);
}

// The same for an 8 x 8 block with 256-bit vectors: pairs of rows interleaved by 32 and 64 bits,
// then 128-bit halves exchanged.
__attribute__((target("avx2"))) void transpose8(const uint32_t* s, int64_t s_step, uint32_t* d, int64_t d_step) {
  __m256 r[8], t[8];
  for (int i = 0; i < 8; ++i) r[i] = _mm256_loadu_ps(reinterpret_cast<const float*>(s + i * s_step));
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_ps(r[i], r[i + 1]);
    t[i + 1] = _mm256_unpackhi_ps(r[i], r[i + 1]);
  }
  for (int i = 0; i < 8; i += 4) {
    r[i] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(1, 0, 1, 0));
    r[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(3, 2, 3, 2));
    r[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(1, 0, 1, 0));
    r[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(3, 2, 3, 2));
  }
  for (int i = 0; i < 4; ++i) {
    t[i] = _mm256_permute2f128_ps(r[i], r[i + 4], 0x20);
    t[i + 4] = _mm256_permute2f128_ps(r[i], r[i + 4], 0x31);
  }
  for (int i = 0; i < 8; ++i) _mm256_storeu_ps(reinterpret_cast<float*>(d + i * d_step), t[i]);
}

Result<Tensor> permute(const Tensor& x, const std::vector<int64_t>& perm) {
  const size_t r = x.rank();
  if (perm.size() != r) return fail("perm does not match rank " + std::to_string(r));
  std::vector<bool> used(r, false);
  Shape dims(r);
  std::vector<int64_t> src_strides(r);
  const auto strides = strides_of(x.shape());
  for (size_t i = 0; i < r; ++i) {
    const int64_t p = perm[i];
    if (p < 0 || p >= static_cast<int64_t>(r) || used[static_cast<size_t>(p)]) return fail("invalid perm");
    used[static_cast<size_t>(p)] = true;
    dims[i] = x.shape()[static_cast<size_t>(p)];
    src_strides[i] = strides[static_cast<size_t>(p)];
  }
  // Axes of length one moved among the others leave the elements in their order: the result shares
  // the input's storage.
  int64_t last = -1;
  bool in_order = true;
  for (size_t i = 0; i < r && in_order; ++i) {
    if (dims[i] == 1) continue;
    in_order = perm[i] > last;
    last = perm[i];
  }
  if (in_order) return x.reshaped(std::move(dims));
  Tensor out = Tensor::uninitialized(x.type(), dims);
  if (!copy_transposed(bytes(x), bytes(out), element_size(x.type()), dims, src_strides)) {
    copy_box(bytes(x), bytes(out), element_size(x.type()), dims, src_strides, 0);
  }
  return out;
}

std::span<const OpEntry> movement_ops() { return kOps; }

}  // namespace vonnx::detail
