// Operators that select or place elements by index: GatherElements, GatherND, ScatterElements,
// ScatterND, NonZero, TopK, and the positional Trilu and CumSum.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "util.h"

namespace vonnx::detail {
namespace {

// Offsets of every element of `shape` when dimension `axis` is replaced by the index read at the
// same position from `indices` (GatherElements and ScatterElements).
Result<std::vector<int64_t>> element_targets(const Shape& data, const Tensor& indices, int64_t axis_attr) {
  if (indices.rank() != data.size()) return fail("indices must have the rank of the data");
  auto axis = normalize_axis(axis_attr, static_cast<int64_t>(data.size()));
  if (!axis) return std::unexpected(axis.error());
  auto idx = int_values(indices);
  if (!idx) return std::unexpected(idx.error());
  const auto a = static_cast<size_t>(*axis);
  const auto strides = strides_of(data);
  const Shape& shape = indices.shape();
  for (size_t d = 0; d < shape.size(); ++d) {
    if (d != a && shape[d] > data[d]) return fail("indices shape " + shape_text(shape) + " exceeds the data " + shape_text(data));
  }
  std::vector<int64_t> targets(idx->size());
  std::vector<int64_t> pos(shape.size(), 0);
  for (size_t i = 0; i < idx->size(); ++i) {
    int64_t v = (*idx)[i];
    if (v < -data[a] || v >= data[a]) return fail("index " + std::to_string(v) + " is out of range for dimension " + std::to_string(data[a]));
    if (v < 0) v += data[a];
    int64_t off = 0;
    for (size_t d = 0; d < shape.size(); ++d) off += (d == a ? v : pos[d]) * strides[d];
    targets[i] = off;
    for (size_t d = shape.size(); d-- > 0;) {
      if (++pos[d] < shape[d]) break;
      pos[d] = 0;
    }
  }
  return targets;
}

Status gather_elements(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  auto targets = element_targets(x.shape(), *ctx.in[1], ctx.node.attr_int("axis", 0));
  if (!targets) return std::unexpected(targets.error());
  Tensor out = Tensor::zeros(x.type(), ctx.in[1]->shape());
  const size_t es = element_size(x.type());
  for (size_t i = 0; i < targets->size(); ++i) {
    std::memcpy(static_cast<std::byte*>(out.mutable_raw()) + i * es,
                static_cast<const std::byte*>(x.raw()) + static_cast<size_t>((*targets)[i]) * es, es);
  }
  ctx.out[0] = std::move(out);
  return {};
}

// Writes `updates` element i at offset targets[i] of a copy of `data`, combining by `reduction`.
Status scatter(KernelContext& ctx, const std::vector<int64_t>& targets, int64_t block) {
  const Tensor& data = *ctx.in[0];
  const Tensor& updates = *ctx.in[2];
  if (updates.type() != data.type()) return fail("updates type differs from the data");
  if (static_cast<int64_t>(targets.size()) * block != updates.size()) return fail("updates do not match the indices");
  const std::string reduction = ctx.node.attr_string("reduction", "none");
  Tensor out = data.clone();
  if (reduction == "none") {
    const size_t es = element_size(data.type());
    for (size_t i = 0; i < targets.size(); ++i) {
      std::memcpy(static_cast<std::byte*>(out.mutable_raw()) + static_cast<size_t>(targets[i]) * es,
                  static_cast<const std::byte*>(updates.raw()) + i * static_cast<size_t>(block) * es, static_cast<size_t>(block) * es);
    }
    ctx.out[0] = std::move(out);
    return {};
  }
  if (reduction != "add" && reduction != "mul") return fail("unsupported reduction '" + reduction + "'");
  const bool add = reduction == "add";
  auto s = visit_numeric(data.type(), [&](auto tag) -> Status {
    using T = decltype(tag);
    T* dst = out.mutable_data<T>();
    const T* src = updates.data<T>();
    for (size_t i = 0; i < targets.size(); ++i) {
      for (int64_t j = 0; j < block; ++j) {
        T& d = dst[targets[i] + j];
        const T u = src[static_cast<int64_t>(i) * block + j];
        d = static_cast<T>(add ? d + u : d * u);
      }
    }
    return {};
  });
  if (!s) return s;
  ctx.out[0] = std::move(out);
  return {};
}

Status scatter_elements(KernelContext& ctx) {
  if (ctx.in[2]->shape() != ctx.in[1]->shape()) return fail("updates and indices differ in shape");
  auto targets = element_targets(ctx.in[0]->shape(), *ctx.in[1], ctx.node.attr_int("axis", 0));
  if (!targets) return std::unexpected(targets.error());
  return scatter(ctx, *targets, 1);
}

Status scatter_nd(KernelContext& ctx) {
  const Shape& data = ctx.in[0]->shape();
  const Tensor& indices = *ctx.in[1];
  if (indices.rank() == 0) return fail("indices must have at least one dimension");
  const auto k = static_cast<size_t>(indices.shape().back());
  if (k > data.size()) return fail("index tuples are longer than the data's rank");
  auto idx = int_values(indices);
  if (!idx) return std::unexpected(idx.error());
  const auto strides = strides_of(data);
  const int64_t block = span_size(data, k, data.size());
  std::vector<int64_t> targets;
  for (size_t i = 0; k > 0 && i < idx->size(); i += k) {
    int64_t off = 0;
    for (size_t d = 0; d < k; ++d) {
      int64_t v = (*idx)[i + d];
      if (v < -data[d] || v >= data[d]) return fail("index " + std::to_string(v) + " is out of range for dimension " + std::to_string(data[d]));
      off += (v < 0 ? v + data[d] : v) * strides[d];
    }
    targets.push_back(off);
  }
  if (k == 0) targets.assign(static_cast<size_t>(span_size(indices.shape(), 0, indices.rank() - 1)), 0);
  return scatter(ctx, targets, block);
}

// The coordinates of the nonzero elements, int64 [rank, count] in row-major order; a 0-d input
// counts as one of one element.
Status non_zero(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  return visit_types<float, int64_t, int32_t, int8_t, uint8_t, bool>(x.type(), [&](auto tag) -> Status {
    using T = decltype(tag);
    const Shape shape = x.rank() ? x.shape() : Shape{1};
    std::vector<int64_t> found;
    const T* v = x.data<T>();
    for (int64_t i = 0; i < x.size(); ++i) {
      if (v[i] != T{0}) found.push_back(i);
    }
    const auto count = static_cast<int64_t>(found.size());
    auto out = make_tensor(ElementType::Int64, {static_cast<int64_t>(shape.size()), count}, false);
    if (!out) return std::unexpected(out.error());
    int64_t* dst = out->mutable_data<int64_t>();
    const auto strides = strides_of(shape);
    for (int64_t k = 0; k < count; ++k) {
      int64_t rest = found[static_cast<size_t>(k)];
      for (size_t d = 0; d < shape.size(); ++d) {
        dst[static_cast<int64_t>(d) * count + k] = rest / strides[d];
        rest %= strides[d];
      }
    }
    ctx.out[0] = std::move(*out);
    return {};
  });
}

// Slices of the data picked by index tuples (the last axis of the indices), the first
// batch_dims axes of data and indices walked together.
Status gather_nd(KernelContext& ctx) {
  const Tensor& data = *ctx.in[0];
  const Tensor& indices = *ctx.in[1];
  const int64_t b = ctx.node.attr_int("batch_dims", 0);
  const Shape& ds = data.shape();
  const Shape& is = indices.shape();
  if (is.empty()) return fail("indices must have at least one dimension");
  if (b < 0 || b >= static_cast<int64_t>(std::min(ds.size(), is.size()))) {
    return fail("batch_dims " + std::to_string(b) + " must be below the ranks of data and indices");
  }
  const auto batch = static_cast<size_t>(b);
  for (size_t d = 0; d < batch; ++d) {
    if (ds[d] != is[d]) return fail("the batch dimensions of data " + shape_text(ds) + " and indices " + shape_text(is) + " differ");
  }
  const auto k = static_cast<size_t>(is.back());
  if (is.back() < 1 || batch + k > ds.size()) {
    return fail("index tuples of " + std::to_string(is.back()) + " do not fit data " + shape_text(ds) + " after " +
                std::to_string(b) + " batch dimensions");
  }
  auto idx = int_values(indices);
  if (!idx) return std::unexpected(idx.error());
  Shape out_shape(is.begin(), is.end() - 1);
  out_shape.insert(out_shape.end(), ds.begin() + static_cast<std::ptrdiff_t>(batch + k), ds.end());
  auto out = make_tensor(data.type(), out_shape, false);
  if (!out) return std::unexpected(out.error());
  const auto strides = strides_of(ds);
  const int64_t batches = span_size(ds, 0, batch);
  const int64_t tuples = span_size(is, batch, is.size() - 1);  // per batch
  const int64_t block = span_size(ds, batch + k, ds.size());    // elements per slice
  const int64_t batch_stride = span_size(ds, batch, ds.size());
  const size_t es = element_size(data.type());
  const auto* src = static_cast<const std::byte*>(data.raw());
  auto* dst = static_cast<std::byte*>(out->mutable_raw());
  for (int64_t n = 0; n < batches; ++n) {
    for (int64_t t = 0; t < tuples; ++t) {
      const int64_t* tuple = idx->data() + (n * tuples + t) * static_cast<int64_t>(k);
      int64_t off = n * batch_stride;
      for (size_t d = 0; d < k; ++d) {
        const int64_t dim = ds[batch + d];
        int64_t v = tuple[d];
        if (v < -dim || v >= dim) return fail("index " + std::to_string(v) + " is out of range for dimension " + std::to_string(dim));
        off += (v < 0 ? v + dim : v) * strides[batch + d];
      }
      std::memcpy(dst + static_cast<size_t>((n * tuples + t) * block) * es, src + static_cast<size_t>(off) * es,
                  static_cast<size_t>(block) * es);
    }
  }
  ctx.out[0] = std::move(*out);
  return {};
}

Status trilu(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  if (x.rank() < 2) return fail("input must have at least two dimensions");
  int64_t k = 0;
  if (const Tensor* t = ctx.input(1)) {
    auto v = int_values(*t);
    if (!v || v->size() != 1) return fail("k must be a single integer");
    k = (*v)[0];
  }
  const bool upper = ctx.node.attr_int("upper", 1) != 0;
  const int64_t rows = x.shape()[x.rank() - 2], cols = x.shape()[x.rank() - 1];
  Tensor out = x.clone();
  const size_t es = element_size(x.type());
  auto* dst = static_cast<std::byte*>(out.mutable_raw());
  const int64_t matrices = rows * cols != 0 ? x.size() / (rows * cols) : 0;
  for (int64_t m = 0; m < matrices; ++m) {
    for (int64_t i = 0; i < rows; ++i) {
      for (int64_t j = 0; j < cols; ++j) {
        const bool keep = upper ? j - i >= k : j - i <= k;
        if (!keep) std::memset(dst + ((m * rows + i) * cols + j) * static_cast<int64_t>(es), 0, es);
      }
    }
  }
  ctx.out[0] = std::move(out);
  return {};
}

Status cumsum(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  auto axis_v = int_values(*ctx.in[1]);
  if (!axis_v || axis_v->size() != 1) return fail("axis must be a single integer");
  auto axis = normalize_axis((*axis_v)[0], static_cast<int64_t>(x.rank()));
  if (!axis) return std::unexpected(axis.error());
  const bool exclusive = ctx.node.attr_int("exclusive", 0) != 0;
  const bool reverse = ctx.node.attr_int("reverse", 0) != 0;
  const auto a = static_cast<size_t>(*axis);
  const int64_t outer = span_size(x.shape(), 0, a);
  const int64_t n = x.rank() ? x.shape()[a] : 1;
  const int64_t inner = span_size(x.shape(), a + 1, x.rank());
  return visit_types<float, int64_t, int32_t>(x.type(), [&](auto tag) -> Status {
    using T = decltype(tag);
    Tensor out = Tensor::zeros(x.type(), x.shape());
    const T* src = x.data<T>();
    T* dst = out.mutable_data<T>();
    for (int64_t o = 0; o < outer; ++o) {
      for (int64_t i = 0; i < inner; ++i) {
        T acc{};
        for (int64_t s = 0; s < n; ++s) {
          const int64_t k = reverse ? n - 1 - s : s;
          const int64_t off = (o * n + k) * inner + i;
          if (exclusive) {
            dst[off] = acc;
            acc = static_cast<T>(acc + src[off]);
          } else {
            acc = static_cast<T>(acc + src[off]);
            dst[off] = acc;
          }
        }
      }
    }
    ctx.out[0] = std::move(out);
    return {};
  });
}

Status top_k(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  auto kv = int_values(*ctx.in[1]);
  if (!kv || kv->size() != 1) return fail("K must be a single integer");
  auto axis = normalize_axis(ctx.node.attr_int("axis", -1), static_cast<int64_t>(x.rank()));
  if (!axis) return std::unexpected(axis.error());
  const auto a = static_cast<size_t>(*axis);
  const int64_t n = x.shape()[a];
  const int64_t k = (*kv)[0];
  if (k < 0 || k > n) return fail("K " + std::to_string(k) + " is out of range for dimension " + std::to_string(n));
  const bool largest = ctx.node.attr_int("largest", 1) != 0;
  const int64_t outer = span_size(x.shape(), 0, a);
  const int64_t inner = span_size(x.shape(), a + 1, x.rank());
  Shape out_shape = x.shape();
  out_shape[a] = k;
  return visit_numeric(x.type(), [&](auto tag) -> Status {
    using T = decltype(tag);
    Tensor values = Tensor::zeros(x.type(), out_shape);
    Tensor indices = Tensor::zeros(ElementType::Int64, out_shape);
    const T* src = x.data<T>();
    std::vector<int64_t> order(static_cast<size_t>(n));
    for (int64_t o = 0; o < outer; ++o) {
      for (int64_t i = 0; i < inner; ++i) {
        auto at = [&](int64_t j) { return src[(o * n + j) * inner + i]; };
        std::iota(order.begin(), order.end(), 0);
        // Ties keep the lower index first.
        std::stable_sort(order.begin(), order.end(), [&](int64_t p, int64_t q) { return largest ? at(p) > at(q) : at(p) < at(q); });
        for (int64_t j = 0; j < k; ++j) {
          const int64_t off = (o * k + j) * inner + i;
          values.mutable_data<T>()[off] = at(order[static_cast<size_t>(j)]);
          indices.mutable_data<int64_t>()[off] = order[static_cast<size_t>(j)];
        }
      }
    }
    ctx.out[0] = std::move(values);
    if (ctx.output_count() > 1) ctx.out[1] = std::move(indices);
    return {};
  });
}

constexpr OpEntry kOps[] = {
    {"", "GatherElements", gather_elements, 2},
    {"", "ScatterElements", scatter_elements, 3},
    {"", "ScatterND", scatter_nd, 3},
    {"", "GatherND", gather_nd, 2},
    {"", "NonZero", non_zero, 1, true},
    {"", "Trilu", trilu, 1},
    {"", "CumSum", cumsum, 2, true},
    {"", "TopK", top_k, 2, true},
};

}  // namespace

std::span<const OpEntry> indexing_ops() { return kOps; }

}  // namespace vonnx::detail
