// 8-bit quantisation: QuantizeLinear, DequantizeLinear and DynamicQuantizeLinear (per tensor or
// per axis), and the integer products MatMulInteger and ConvInteger, computed exactly in double
// precision.
#include <cmath>

#include "conv_geometry.h"
#include "gemm.h"
#include "matmul.h"

namespace vonnx::detail {
namespace {

// The values of an int8, uint8 or int32 tensor as doubles.
Result<std::vector<double>> integer_values(const Tensor& t) {
  std::vector<double> v(static_cast<size_t>(t.size()));
  auto s = visit_types<int8_t, uint8_t, int32_t>(t.type(), [&](auto tag) -> Status {
    using T = decltype(tag);
    for (int64_t i = 0; i < t.size(); ++i) v[static_cast<size_t>(i)] = static_cast<double>(t.data<T>()[i]);
    return {};
  });
  if (!s) return std::unexpected(s.error());
  return v;
}

// Scale and zero point per element of x: per tensor, or per slice along `axis` for 1-D parameters.
struct Params {
  std::vector<double> scale, zero;
  int64_t inner = 1, dim = 1;
  size_t at(int64_t i) const { return scale.size() == 1 ? 0 : static_cast<size_t>((i / inner) % dim); }
};

Result<Params> params(const KernelContext& ctx, const Tensor& x, const Tensor& scale, const Tensor* zero) {
  Params p;
  if (scale.type() != ElementType::Float) return fail("scale must be float");
  p.scale.assign(scale.data<float>(), scale.data<float>() + scale.size());
  if (zero) {
    auto z = integer_values(*zero);
    if (!z) return std::unexpected(z.error());
    p.zero = std::move(*z);
  } else {
    p.zero.assign(p.scale.size(), 0.0);
  }
  if (p.zero.size() != p.scale.size()) return fail("scale and zero point differ in size");
  if (p.scale.size() != 1) {
    auto axis = normalize_axis(ctx.node.attr_int("axis", 1), static_cast<int64_t>(x.rank()));
    if (!axis) return std::unexpected(axis.error());
    p.dim = x.shape()[static_cast<size_t>(*axis)];
    p.inner = span_size(x.shape(), static_cast<size_t>(*axis) + 1, x.rank());
    if (static_cast<int64_t>(p.scale.size()) != p.dim) return fail("per-axis parameters do not match the axis");
  }
  return p;
}

template <class Q> void quantize_into(const float* x, int64_t n, const Params& p, Q* y) {
  constexpr double lo = std::numeric_limits<Q>::min(), hi = std::numeric_limits<Q>::max();
  for (int64_t i = 0; i < n; ++i) {
    const size_t c = p.at(i);
    const float scaled = x[i] / static_cast<float>(p.scale[c]);  // in single precision, as the operator defines
    y[i] = static_cast<Q>(std::clamp(static_cast<double>(std::nearbyint(scaled)) + p.zero[c], lo, hi));
  }
}

Status quantize_linear(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  if (x.type() != ElementType::Float) return fail("expected a float input, got " + type_name(x.type()));
  const Tensor* zero = ctx.input(2);
  auto p = params(ctx, x, *ctx.in[1], zero);
  if (!p) return std::unexpected(p.error());
  const ElementType type = zero ? zero->type() : ElementType::UInt8;
  Tensor y = Tensor::zeros(type, x.shape());
  if (type == ElementType::UInt8) quantize_into(x.data<float>(), x.size(), *p, y.mutable_data<uint8_t>());
  else if (type == ElementType::Int8) quantize_into(x.data<float>(), x.size(), *p, y.mutable_data<int8_t>());
  else return fail("zero point must be int8 or uint8");
  ctx.out[0] = std::move(y);
  return {};
}

Status dequantize_linear(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  auto values = integer_values(x);
  if (!values) return std::unexpected(values.error());
  auto p = params(ctx, x, *ctx.in[1], ctx.input(2));
  if (!p) return std::unexpected(p.error());
  Tensor y = Tensor::zeros(ElementType::Float, x.shape());
  for (int64_t i = 0; i < x.size(); ++i) {
    const size_t c = p->at(i);
    y.mutable_data<float>()[i] = static_cast<float>(((*values)[static_cast<size_t>(i)] - p->zero[c]) * p->scale[c]);
  }
  ctx.out[0] = std::move(y);
  return {};
}

Status dynamic_quantize_linear(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  if (x.type() != ElementType::Float) return fail("expected a float input, got " + type_name(x.type()));
  float lo = 0.0f, hi = 0.0f;
  for (float v : x.values<float>()) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // A tensor of zeros has no range: its scale is 1 (as the reference runtime gives), never 0, which
  // would turn the divisions by it further on (a bias quantised with it) into infinities.
  const float range = (hi - lo) / 255.0f;
  const float scale = range == 0.0f ? 1.0f : range;
  const double zero = range == 0.0f ? 0.0 : std::clamp(static_cast<double>(std::nearbyint(-lo / scale)), 0.0, 255.0);
  Params p{{static_cast<double>(scale)}, {zero}};
  Tensor y = Tensor::zeros(ElementType::UInt8, x.shape());
  quantize_into(x.data<float>(), x.size(), p, y.mutable_data<uint8_t>());
  ctx.out[0] = std::move(y);
  if (ctx.output_count() > 1) ctx.out[1] = Tensor::scalar(scale);
  if (ctx.output_count() > 2) ctx.out[2] = Tensor::scalar(static_cast<uint8_t>(zero));
  return {};
}

// `t` minus its zero point as doubles; the zero point is a scalar or one value per index
// (element i uses zero[(i / stride) % count]).
Result<std::vector<double>> centred(const Tensor& t, const Tensor* zero, int64_t stride, int64_t count) {
  if (t.type() != ElementType::Int8 && t.type() != ElementType::UInt8) return fail("expected int8 or uint8, got " + type_name(t.type()));
  auto v = integer_values(t);
  if (!v) return std::unexpected(v.error());
  if (!zero) return v;
  if (zero->type() != t.type()) return fail("zero point type differs from its operand");
  auto z = integer_values(*zero);
  if (!z) return std::unexpected(z.error());
  if (z->size() != 1 && static_cast<int64_t>(z->size()) != count) return fail("zero point does not match its operand");
  for (size_t i = 0; i < v->size(); ++i) {
    (*v)[i] -= (*z)[z->size() == 1 ? 0 : (static_cast<int64_t>(i) / stride) % count];
  }
  return v;
}

Tensor to_int32(const std::vector<double>& v, Shape shape) {
  Tensor t = Tensor::zeros(ElementType::Int32, std::move(shape));
  for (size_t i = 0; i < v.size(); ++i) t.mutable_data<int32_t>()[i] = static_cast<int32_t>(v[i]);
  return t;
}

Status matmul_integer(KernelContext& ctx) {
  const Tensor& a = *ctx.in[0];
  const Tensor& b = *ctx.in[1];
  auto l = matmul_layout(a.shape(), b.shape());
  if (!l) return std::unexpected(l.error());
  const int64_t m = l->m, n = l->n, k = l->k;
  auto da = centred(a, ctx.input(2), k, m);  // one zero point per row of a
  auto db = centred(b, ctx.input(3), 1, n);  // one per column of b
  if (!da) return std::unexpected(da.error());
  if (!db) return std::unexpected(db.error());
  auto size = make_tensor(ElementType::Int32, l->out_shape);  // refuses absurd shapes
  if (!size) return std::unexpected(size.error());
  std::vector<double> c(static_cast<size_t>(size->size()));
  l->for_each([&](int64_t ia, int64_t ib, int64_t ic) {
    dgemm(m, n, k, da->data() + ia * m * k, db->data() + ib * k * n, c.data() + ic * m * n);
  });
  ctx.out[0] = to_int32(c, l->out_shape);
  return {};
}

Status conv_integer(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  const Tensor& w = *ctx.in[1];
  auto g = conv_geometry(ctx.node, x.shape(), w.shape());
  if (!g) return std::unexpected(g.error());
  auto dx = centred(x, ctx.input(2), 1, 1);
  auto dw = centred(w, ctx.input(3), w.size() / std::max<int64_t>(w.shape()[0], 1), w.shape()[0]);  // per output channel
  if (!dx) return std::unexpected(dx.error());
  if (!dw) return std::unexpected(dw.error());
  const int64_t cg = g->channels / g->group;
  const int64_t mg = g->out_channels / g->group;
  const int64_t k = cg * g->kernel_size();
  const int64_t osize = g->out_size();
  auto columns_size = checked_count({k, osize}, sizeof(double));
  auto out_size = checked_count({g->batch, g->out_channels, osize}, sizeof(double));
  if (!columns_size) return std::unexpected(columns_size.error());
  if (!out_size) return std::unexpected(out_size.error());
  std::vector<double> columns(static_cast<size_t>(*columns_size));
  std::vector<double> out(static_cast<size_t>(*out_size));
  for (int64_t n = 0; n < g->batch; ++n) {
    for (int64_t grp = 0; grp < g->group; ++grp) {
      im2col(dx->data() + (n * g->channels + grp * cg) * g->in_size(), cg, *g, columns.data());
      dgemm(mg, osize, k, dw->data() + grp * mg * k, columns.data(), out.data() + (n * g->out_channels + grp * mg) * osize);
    }
  }
  ctx.out[0] = to_int32(out, g->out_shape());
  return {};
}

constexpr OpEntry kOps[] = {
    {"", "QuantizeLinear", quantize_linear, 2},
    {"", "DequantizeLinear", dequantize_linear, 2},
    {"", "DynamicQuantizeLinear", dynamic_quantize_linear, 1},
    {"", "MatMulInteger", matmul_integer, 2},
    {"", "ConvInteger", conv_integer, 2},
};

}  // namespace

std::span<const OpEntry> quantization_ops() { return kOps; }

}  // namespace vonnx::detail
