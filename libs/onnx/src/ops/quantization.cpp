// 8-bit quantisation: QuantizeLinear, DequantizeLinear and DynamicQuantizeLinear (per tensor or
// per axis), and the integer products MatMulInteger and ConvInteger, computed exactly in 32-bit
// integers.
#include <cmath>
#include <optional>
#include <type_traits>

#include <immintrin.h>

#include "conv_geometry.h"
#include "integer_gemm.h"
#include "matmul.h"
#include "matvec.h"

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

// One scale and zero point for all n values, eight at a time: the rounded quotient plus the zero
// point is an integer of float below 2^24 (or clamped either way), so the sum in single precision
// is the operator's.
template <class Q>
__attribute__((target("avx2"))) int64_t quantize_avx2(const float* x, int64_t n, float scale, float zero, Q* y) {
  const __m256 s = _mm256_set1_ps(scale), z = _mm256_set1_ps(zero);
  const __m256 lo = _mm256_set1_ps(std::numeric_limits<Q>::min()), hi = _mm256_set1_ps(std::numeric_limits<Q>::max());
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 q = _mm256_round_ps(_mm256_div_ps(_mm256_loadu_ps(x + i), s), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256i v = _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(_mm256_add_ps(q, z), lo), hi));
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    const __m128i bytes = std::is_signed_v<Q> ? _mm_packs_epi16(words, words) : _mm_packus_epi16(words, words);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y + i), bytes);
  }
  return i;
}

template <class Q> void quantize_into(const float* x, int64_t n, const Params& p, Q* y) {
  constexpr double lo = std::numeric_limits<Q>::min(), hi = std::numeric_limits<Q>::max();
  int64_t done = 0;
  if (p.scale.size() == 1 && avx2_kernels()) {
    done = quantize_avx2(x, n, static_cast<float>(p.scale[0]), static_cast<float>(p.zero[0]), y);
  }
  for (int64_t i = done; i < n; ++i) {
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

// The least and the largest of n floats and 0 (NaNs passed over).
__attribute__((target("avx2"))) std::pair<float, float> value_range_avx2(const float* x, int64_t n) {
  __m256 lo = _mm256_setzero_ps(), hi = _mm256_setzero_ps();
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 v = _mm256_loadu_ps(x + i);
    lo = _mm256_min_ps(v, lo);  // the second operand where v is NaN
    hi = _mm256_max_ps(v, hi);
  }
  alignas(32) float l[8], h[8];
  _mm256_store_ps(l, lo);
  _mm256_store_ps(h, hi);
  float least = 0.0f, most = 0.0f;
  for (int j = 0; j < 8; ++j) {
    least = std::min(least, l[j]);
    most = std::max(most, h[j]);
  }
  for (; i < n; ++i) {
    least = std::min(least, x[i]);
    most = std::max(most, x[i]);
  }
  return {least, most};
}

std::pair<float, float> value_range(const float* x, int64_t n) {
  if (avx2_kernels()) return value_range_avx2(x, n);
  float lo = 0.0f, hi = 0.0f;
  for (int64_t i = 0; i < n; ++i) {
    lo = std::min(lo, x[i]);
    hi = std::max(hi, x[i]);
  }
  return {lo, hi};
}

Status dynamic_quantize_linear(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  if (x.type() != ElementType::Float) return fail("expected a float input, got " + type_name(x.type()));
  const auto [lo, hi] = value_range(x.data<float>(), x.size());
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

// The zero points of an int8 or uint8 operand `t`: one, or `count` of them.
Result<std::vector<int16_t>> zero_points(const Tensor& t, const Tensor* zero, int64_t count) {
  if (t.type() != ElementType::Int8 && t.type() != ElementType::UInt8) return fail("expected int8 or uint8, got " + type_name(t.type()));
  std::vector<int16_t> z{0};
  if (zero) {
    if (zero->type() != t.type()) return fail("zero point type differs from its operand");
    if (zero->size() != 1 && zero->size() != count) return fail("zero point does not match its operand");
    z.resize(static_cast<size_t>(zero->size()));
    for (int64_t i = 0; i < zero->size(); ++i) {
      z[static_cast<size_t>(i)] = t.type() == ElementType::Int8 ? zero->data<int8_t>()[i] : zero->data<uint8_t>()[i];
    }
  }
  return z;
}

// `t` minus its zero point as 16-bit values; the zero point is a scalar or one value per index
// (element i uses zero[(i / stride) % count]).
Result<std::vector<int16_t>> centred(const Tensor& t, const Tensor* zero, int64_t stride, int64_t count) {
  auto zeros = zero_points(t, zero, count);
  if (!zeros) return std::unexpected(zeros.error());
  const std::vector<int16_t>& z = *zeros;
  std::vector<int16_t> v(static_cast<size_t>(t.size()));
  auto fill = [&](const auto* values) {
    if (z.size() == 1) {
      for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>(values[i] - z[0]);
      return;
    }
    // Runs of `stride` elements share a zero point, the zero points repeating every count runs.
    const int64_t size = t.size();
    for (int64_t base = 0; base < size; base += stride * count) {
      for (int64_t c = 0; c < count; ++c) {
        const int64_t first = base + c * stride, last = std::min(size, first + stride);
        for (int64_t i = first; i < last; ++i) v[static_cast<size_t>(i)] = static_cast<int16_t>(values[i] - z[static_cast<size_t>(c)]);
      }
    }
  };
  if (t.type() == ElementType::Int8) fill(t.data<int8_t>());
  else fill(t.data<uint8_t>());
  return v;
}

// `rows` rows of k values as the left operand of integer_gemm (each row padded to its stride).
std::vector<int16_t> left_operand(const int16_t* v, int64_t rows, int64_t k) {
  const int64_t stride = integer_row_stride(k);
  std::vector<int16_t> a(static_cast<size_t>(rows * stride), 0);
  for (int64_t i = 0; i < rows; ++i) std::copy_n(v + i * k, k, a.data() + i * stride);
  return a;
}

Status matmul_integer(KernelContext& ctx) {
  const Tensor& a = *ctx.in[0];
  const Tensor& b = *ctx.in[1];
  auto l = matmul_layout(a.shape(), b.shape());
  if (!l) return std::unexpected(l.error());
  const int64_t m = l->m, n = l->n, k = l->k;
  auto da = centred(a, ctx.input(2), k, m);  // one zero point per row of a
  auto zb = zero_points(b, ctx.input(3), n);  // one per column of b, taken off as b's rows are packed
  if (!da) return std::unexpected(da.error());
  if (!zb) return std::unexpected(zb.error());
  const bool per_column = zb->size() > 1;
  const int8_t* b8 = b.type() == ElementType::Int8 ? b.data<int8_t>() : nullptr;
  const uint8_t* bu8 = b.type() == ElementType::UInt8 ? b.data<uint8_t>() : nullptr;
  auto out = make_tensor(ElementType::Int32, l->out_shape, false);  // refuses absurd shapes; every value is written
  if (!out) return std::unexpected(out.error());
  int32_t* c = out->mutable_data<int32_t>();
  l->for_each([&](int64_t ia, int64_t ib, int64_t ic) {
    const std::vector<int16_t> left = left_operand(da->data() + ia * m * k, m, k);
    const int64_t start = ib * k * n;
    const auto centre = [&](const auto* values, int64_t p, int64_t first, int64_t last, int16_t* row) {
      const auto* src = values + start + p * n;
      const int16_t* z = zb->data();
      if (per_column) {
        for (int64_t j = first; j < last; ++j) row[j - first] = static_cast<int16_t>(src[j] - z[j]);
      } else {
        for (int64_t j = first; j < last; ++j) row[j - first] = static_cast<int16_t>(src[j] - z[0]);
      }
    };
    integer_gemm(m, n, k, left.data(),
                 [&](int64_t p, int64_t first, int64_t last, int16_t* row) {
                   if (b8) centre(b8, p, first, last, row);
                   else centre(bu8, p, first, last, row);
                 },
                 c + ic * m * n, n);
  });
  ctx.out[0] = std::move(*out);
  return {};
}

// The left operand of byte_gemm for each group of a 1-D ConvInteger: the weights less their zero
// points as signed bytes (rows byte_row_stride(k) apart), and each filter's offset, the input's zero
// point times the sum of its weights; none when some weight less its zero point leaves [-128, 127].
struct ByteFilters {
  std::vector<int8_t> weights;
  std::vector<int32_t> offsets;
};

std::optional<ByteFilters> byte_filters(const std::vector<int16_t>& centred_weights, int64_t filters, int64_t k,
                                        int32_t input_zero) {
  const int64_t stride = byte_row_stride(k);
  ByteFilters f{std::vector<int8_t>(static_cast<size_t>(filters * stride), 0), std::vector<int32_t>(static_cast<size_t>(filters))};
  for (int64_t i = 0; i < filters; ++i) {
    int64_t sum = 0;
    for (int64_t p = 0; p < k; ++p) {
      const int16_t v = centred_weights[static_cast<size_t>(i * k + p)];
      if (v < -128 || v > 127) return std::nullopt;
      f.weights[static_cast<size_t>(i * stride + p)] = static_cast<int8_t>(v);
      sum += v;
    }
    f.offsets[static_cast<size_t>(i)] = static_cast<int32_t>(static_cast<uint32_t>(sum * input_zero));  // wraps as the sums do
  }
  return f;
}

// A 1-D ConvInteger of an unsigned input through the byte product: the input read as stored, its
// zero point where the window leaves it (so that the offsets take it off everywhere alike). False
// (nothing written) when the weights do not fit.
bool conv_integer_bytes(const Tensor& x, const std::vector<int16_t>& dw, uint8_t zx, const ConvGeometry& g, Tensor& out) {
  const int64_t cg = g.channels / g.group, mg = g.out_channels / g.group;
  const int64_t taps = g.kernel[2], k = cg * taps, osize = g.out_size();
  std::vector<ByteFilters> groups;
  for (int64_t grp = 0; grp < g.group; ++grp) {
    auto f = byte_filters(std::vector<int16_t>(dw.begin() + grp * mg * k, dw.begin() + (grp + 1) * mg * k), mg, k, zx);
    if (!f) return false;
    groups.push_back(std::move(*f));
  }
  for (int64_t n = 0; n < g.batch; ++n) {
    for (int64_t grp = 0; grp < g.group; ++grp) {
      const uint8_t* image = x.data<uint8_t>() + (n * g.channels + grp * cg) * g.in_size();
      int32_t* c = out.mutable_data<int32_t>() + (n * g.out_channels + grp * mg) * osize;
      byte_gemm(mg, osize, k, groups[static_cast<size_t>(grp)].weights.data(), groups[static_cast<size_t>(grp)].offsets.data(),
                [&](int64_t p, int64_t first, int64_t last, uint8_t* row) {
                  conv1d_row(image + p / taps * g.in[2], g, p % taps, first, last, row, zx);
                },
                c, osize);
    }
  }
  return true;
}

Status conv_integer(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  const Tensor& w = *ctx.in[1];
  auto g = conv_geometry(ctx.node, x.shape(), w.shape());
  if (!g) return std::unexpected(g.error());
  if (g->spatial == 1 && x.type() == ElementType::UInt8 && byte_gemm_runs()) {
    const Tensor* xz = ctx.input(2);
    auto zx = zero_points(x, xz, 1);
    auto dw = centred(w, ctx.input(3), w.size() / std::max<int64_t>(w.shape()[0], 1), w.shape()[0]);
    if (!zx) return std::unexpected(zx.error());
    if (!dw) return std::unexpected(dw.error());
    if (zx->size() != 1) return fail("the input's zero point must be a scalar");
    auto out = make_tensor(ElementType::Int32, g->out_shape(), false);  // every value is written
    if (!out) return std::unexpected(out.error());
    if (conv_integer_bytes(x, *dw, static_cast<uint8_t>((*zx)[0]), *g, *out)) {
      ctx.out[0] = std::move(*out);
      return {};
    }
  }
  auto dx = centred(x, ctx.input(2), 1, 1);
  auto dw = centred(w, ctx.input(3), w.size() / std::max<int64_t>(w.shape()[0], 1), w.shape()[0]);  // per output channel
  if (!dx) return std::unexpected(dx.error());
  if (!dw) return std::unexpected(dw.error());
  const int64_t cg = g->channels / g->group;
  const int64_t mg = g->out_channels / g->group;
  const int64_t k = cg * g->kernel_size();
  const int64_t osize = g->out_size();
  auto out = make_tensor(ElementType::Int32, g->out_shape(), false);  // every value is written
  if (!out) return std::unexpected(out.error());
  // A 1-D convolution's columns are read from the image as they are packed; others are unfolded
  // into a column matrix first. Outside the image the columns hold the zero point (0 once centred).
  const bool unfold = g->spatial != 1;
  std::vector<int16_t> columns;
  if (unfold) {
    auto size = checked_count({k, osize}, sizeof(int16_t));
    if (!size) return std::unexpected(size.error());
    columns.resize(static_cast<size_t>(*size));
  }
  for (int64_t n = 0; n < g->batch; ++n) {
    for (int64_t grp = 0; grp < g->group; ++grp) {
      const int16_t* image = dx->data() + (n * g->channels + grp * cg) * g->in_size();
      const std::vector<int16_t> weights = left_operand(dw->data() + grp * mg * k, mg, k);
      int32_t* c = out->mutable_data<int32_t>() + (n * g->out_channels + grp * mg) * osize;
      if (unfold) {
        im2col(image, cg, *g, columns.data());
        integer_gemm(mg, osize, k, weights.data(),
                     [&](int64_t p, int64_t first, int64_t last, int16_t* row) {
                       std::copy(columns.data() + p * osize + first, columns.data() + p * osize + last, row);
                     },
                     c, osize);
        continue;
      }
      const int64_t taps = g->kernel[2];
      integer_gemm(mg, osize, k, weights.data(),
                   [&](int64_t p, int64_t first, int64_t last, int16_t* row) {
                     conv1d_row(image + p / taps * g->in[2], *g, p % taps, first, last, row);
                   },
                   c, osize);
    }
  }
  ctx.out[0] = std::move(*out);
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
