// Operators about shapes and constants: Shape, Size, Reshape, Squeeze, Unsqueeze, Flatten,
// Identity, Dropout (inference), Constant, ConstantOfShape, Range and Expand. Reshaping operators
// return views of their input's storage.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "broadcast.h"

namespace vonnx::detail {
namespace {

Tensor int64_vector(const std::vector<int64_t>& v) { return Tensor::from(v, Shape{static_cast<int64_t>(v.size())}); }

Status shape(KernelContext& ctx) {
  const Shape& s = ctx.in[0]->shape();
  const auto rank = static_cast<int64_t>(s.size());
  int64_t start = ctx.node.attr_int("start", 0);
  int64_t end = ctx.node.attr_int("end", rank);
  if (start < 0) start += rank;
  if (end < 0) end += rank;
  start = std::clamp<int64_t>(start, 0, rank);
  end = std::clamp<int64_t>(end, 0, rank);
  std::vector<int64_t> dims;
  for (int64_t i = start; i < end; ++i) dims.push_back(s[static_cast<size_t>(i)]);
  ctx.out[0] = int64_vector(dims);
  return {};
}

Status size(KernelContext& ctx) {
  ctx.out[0] = Tensor::scalar<int64_t>(ctx.in[0]->size());
  return {};
}

Status reshape(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  std::vector<int64_t> target;
  if (ctx.opset() < 5) {
    if (const auto* s = ctx.node.attr_ints("shape")) target = *s;
  } else {
    if (!ctx.input(1)) return fail("missing shape input");
    auto v = int_values(*ctx.in[1]);
    if (!v) return std::unexpected(v.error());
    target = std::move(*v);
  }
  const bool allow_zero = ctx.node.attr_int("allowzero", 0) != 0;
  Shape out;
  int infer = -1;
  int64_t known = 1;
  for (size_t i = 0; i < target.size(); ++i) {
    int64_t d = target[i];
    if (d == 0 && !allow_zero) {
      if (i >= x.rank()) return fail("shape entry 0 at " + std::to_string(i) + " has no input dimension to copy");
      d = x.shape()[i];
    }
    if (d == -1) {
      if (infer >= 0) return fail("more than one -1 in shape " + shape_text(target));
      infer = static_cast<int>(i);
    } else if (d < 0 || (d > 0 && known > (int64_t{1} << 40) / d)) {
      return fail("invalid shape " + shape_text(target));
    } else {
      known *= d;
    }
    out.push_back(d);
  }
  if (infer >= 0) {
    if (known == 0 || x.size() % known != 0) {
      return fail("cannot reshape " + shape_text(x.shape()) + " to " + shape_text(target));
    }
    out[static_cast<size_t>(infer)] = x.size() / known;
  }
  if (!checked_element_count(out)) return fail("invalid shape " + shape_text(target));
  if (element_count(out) != x.size()) return fail("cannot reshape " + shape_text(x.shape()) + " to " + shape_text(target));
  ctx.out[0] = x.reshaped(std::move(out));
  return {};
}

// Axes from the input at `index` (newer operator sets) or the "axes" attribute.
Result<std::vector<int64_t>> axes_of(const KernelContext& ctx, size_t index, int64_t input_since) {
  if (ctx.opset() >= input_since) {
    if (const Tensor* t = ctx.input(index)) return int_values(*t);
    return std::vector<int64_t>{};
  }
  if (const auto* a = ctx.node.attr_ints("axes")) return *a;
  return std::vector<int64_t>{};
}

Status squeeze(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  auto axes = axes_of(ctx, 1, 13);
  if (!axes) return std::unexpected(axes.error());
  const auto rank = static_cast<int64_t>(x.rank());
  std::vector<bool> drop(x.rank(), false);
  if (axes->empty()) {
    for (size_t i = 0; i < x.rank(); ++i) drop[i] = x.shape()[i] == 1;
  }
  for (int64_t a : *axes) {
    auto n = normalize_axis(a, rank);
    if (!n) return std::unexpected(n.error());
    if (x.shape()[static_cast<size_t>(*n)] != 1) return fail("cannot squeeze axis " + std::to_string(a) + " of " + shape_text(x.shape()));
    drop[static_cast<size_t>(*n)] = true;
  }
  Shape out;
  for (size_t i = 0; i < x.rank(); ++i) {
    if (!drop[i]) out.push_back(x.shape()[i]);
  }
  ctx.out[0] = x.reshaped(std::move(out));
  return {};
}

Status unsqueeze(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  auto axes = axes_of(ctx, 1, 13);
  if (!axes) return std::unexpected(axes.error());
  const auto rank = static_cast<int64_t>(x.rank() + axes->size());
  std::vector<bool> inserted(static_cast<size_t>(rank), false);
  for (int64_t a : *axes) {
    auto n = normalize_axis(a, rank);
    if (!n) return std::unexpected(n.error());
    if (inserted[static_cast<size_t>(*n)]) return fail("axis " + std::to_string(a) + " given twice");
    inserted[static_cast<size_t>(*n)] = true;
  }
  Shape out;
  size_t next = 0;
  for (int64_t i = 0; i < rank; ++i) out.push_back(inserted[static_cast<size_t>(i)] ? 1 : x.shape()[next++]);
  ctx.out[0] = x.reshaped(std::move(out));
  return {};
}

Status flatten(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  const auto rank = static_cast<int64_t>(x.rank());
  int64_t axis = ctx.node.attr_int("axis", 1);
  if (axis < -rank || axis > rank) return fail("axis " + std::to_string(axis) + " is out of range");
  if (axis < 0) axis += rank;
  const int64_t outer = span_size(x.shape(), 0, static_cast<size_t>(axis));
  ctx.out[0] = x.reshaped({outer, span_size(x.shape(), static_cast<size_t>(axis), x.rank())});
  return {};
}

Status identity(KernelContext& ctx) {
  ctx.out[0] = *ctx.in[0];
  return {};
}

Status dropout(KernelContext& ctx) {
  bool training = false;
  if (const Tensor* t = ctx.input(2)) training = t->type() == ElementType::Bool && t->size() == 1 && t->data<bool>()[0];
  if (training) return fail("training mode is not supported");
  ctx.out[0] = *ctx.in[0];
  if (ctx.output_count() > 1) {
    Tensor mask = Tensor::zeros(ElementType::Bool, ctx.in[0]->shape());
    std::fill_n(mask.mutable_data<bool>(), mask.size(), true);
    ctx.out[1] = std::move(mask);
  }
  return {};
}

Status constant(KernelContext& ctx) {
  const Node& n = ctx.node;
  if (const Attribute* a = n.attr("value"); a && a->kind == Attribute::Kind::Tensor) {
    ctx.out[0] = a->t;
  } else if (const Attribute* f = n.attr("value_float")) {
    ctx.out[0] = Tensor::scalar(f->f);
  } else if (const auto* fs = n.attr_floats("value_floats")) {
    ctx.out[0] = Tensor::from(*fs, {static_cast<int64_t>(fs->size())});
  } else if (const Attribute* i = n.attr("value_int")) {
    ctx.out[0] = Tensor::scalar(i->i);
  } else if (const auto* is = n.attr_ints("value_ints")) {
    ctx.out[0] = int64_vector(*is);
  } else {
    return fail("no supported value attribute");
  }
  return {};
}

Status constant_of_shape(KernelContext& ctx) {
  auto dims = int_values(*ctx.in[0]);
  if (!dims) return std::unexpected(dims.error());
  Tensor value = Tensor::scalar(0.0f);
  if (const Attribute* a = ctx.node.attr("value"); a && a->kind == Attribute::Kind::Tensor) {
    if (a->t.size() != 1) return fail("value must hold one element");
    value = a->t;
  }
  auto out = make_tensor(value.type(), *dims, false);  // every element is written
  if (!out) return std::unexpected(out.error());
  const size_t size = element_size(value.type());
  auto* dst = static_cast<std::byte*>(out->mutable_raw());
  // The value's bytes repeated, as a word of its size where there is one.
  const auto repeat = [&](auto word) {
    std::memcpy(&word, value.raw(), sizeof word);
    std::fill_n(reinterpret_cast<decltype(word)*>(dst), out->size(), word);
  };
  switch (size) {
    case 1: repeat(uint8_t{}); break;
    case 2: repeat(uint16_t{}); break;
    case 4: repeat(uint32_t{}); break;
    case 8: repeat(uint64_t{}); break;
    default:
      for (int64_t i = 0; i < out->size(); ++i) std::memcpy(dst + i * static_cast<int64_t>(size), value.raw(), size);
  }
  ctx.out[0] = std::move(*out);
  return {};
}

Status range(KernelContext& ctx) {
  const Tensor& start = *ctx.in[0];
  for (size_t k = 0; k < 3; ++k) {
    if (ctx.in[k]->size() != 1 || ctx.in[k]->type() != start.type()) return fail("start, limit and delta must be scalars of one type");
  }
  return visit_types<float, int64_t, int32_t>(start.type(), [&](auto tag) -> Status {
    using T = decltype(tag);
    const T s = start.data<T>()[0];
    const T limit = ctx.in[1]->data<T>()[0];
    const T delta = ctx.in[2]->data<T>()[0];
    if (delta == T{0}) return fail("delta is zero");
    const double steps = std::ceil((static_cast<double>(limit) - static_cast<double>(s)) / static_cast<double>(delta));
    if (!(steps < 1e12)) return fail("range is too long");
    const auto n = static_cast<int64_t>(std::max(0.0, steps));
    auto out = make_tensor(start.type(), {n});
    if (!out) return std::unexpected(out.error());
    T* dst = out->template mutable_data<T>();
    if constexpr (std::is_floating_point_v<T>) {
      for (int64_t i = 0; i < n; ++i) dst[i] = s + static_cast<T>(i) * delta;
    } else {
      // Integers step by repeated addition, wrapping like the hardware instead of overflowing.
      using U = std::make_unsigned_t<T>;
      U v = static_cast<U>(s);
      for (int64_t i = 0; i < n; ++i, v = static_cast<U>(v + static_cast<U>(delta))) dst[i] = static_cast<T>(v);
    }
    ctx.out[0] = std::move(*out);
    return {};
  });
}

Status expand(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  auto dims = int_values(*ctx.in[1]);
  if (!dims) return std::unexpected(dims.error());
  const Shape target(dims->begin(), dims->end());
  auto both = Broadcast<2>::make({&x.shape(), &target});
  if (!both) return std::unexpected(both.error());
  auto out = make_tensor(x.type(), both->shape());
  if (!out) return std::unexpected(out.error());
  const size_t size = element_size(x.type());
  const auto* src = static_cast<const std::byte*>(x.raw());
  auto* dst = static_cast<std::byte*>(out->mutable_raw());
  both->rows([&](const int64_t* off, int64_t n, const int64_t* st, int64_t o) {
    for (int64_t i = 0; i < n; ++i) {
      std::memcpy(dst + (o + i) * static_cast<int64_t>(size), src + (off[0] + i * st[0]) * static_cast<int64_t>(size), size);
    }
  });
  ctx.out[0] = std::move(*out);
  return {};
}

constexpr OpEntry kOps[] = {
    {"", "Shape", shape, 1},
    {"", "Size", size, 1},
    {"", "Reshape", reshape, 1},
    {"", "Squeeze", squeeze, 1},
    {"", "Unsqueeze", unsqueeze, 1},
    {"", "Flatten", flatten, 1},
    {"", "Identity", identity, 1},
    {"", "Dropout", dropout, 1},
    {"", "Constant", constant, 0},
    {"", "ConstantOfShape", constant_of_shape, 1},
    {"", "Range", range, 3},
    {"", "Expand", expand, 2},
};

}  // namespace

std::span<const OpEntry> shape_ops() { return kOps; }

}  // namespace vonnx::detail
