// Normalisations: LayerNormalization over the trailing axes (and SkipLayerNormalization, of a sum,
// over the last), BatchNormalization per channel (with running statistics in training mode) and
// InstanceNormalization per image and channel.
#include <algorithm>
#include <cmath>

#include "../parallel.h"
#include "broadcast.h"

namespace vonnx::detail {
namespace {

Status all_float(const KernelContext& ctx) {
  for (const Tensor* t : ctx.in) {
    if (t && t->type() != ElementType::Float) return fail("expected float tensors, got " + type_name(t->type()));
  }
  return {};
}

// `t` broadcast to `shape`, as a contiguous vector.
Result<std::vector<float>> spread(const Tensor& t, const Shape& shape) {
  auto bc = Broadcast<2>::make({&t.shape(), &shape});
  if (!bc || bc->shape() != shape) return fail(shape_text(t.shape()) + " does not broadcast to " + shape_text(shape));
  std::vector<float> out(static_cast<size_t>(element_count(shape)));
  const float* src = t.data<float>();
  bc->rows([&](const int64_t* off, int64_t n, const int64_t* st, int64_t o) {
    for (int64_t i = 0; i < n; ++i) out[static_cast<size_t>(o + i)] = src[off[0] + i * st[0]];
  });
  return out;
}

// The sum of f(x[i]) accumulated in 32 lanes, added pairwise at the end: the compiler keeps them
// in vector registers, several of them, so that the additions do not wait on one another.
template <class A = float, class F> [[gnu::always_inline]] inline A lane_sum(const float* x, int64_t n, F f) {
  constexpr int kLanes = 32;
  A acc[kLanes] = {};
  int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (int j = 0; j < kLanes; ++j) acc[j] += f(x[i + j]);
  }
  for (int j = 0; i < n; ++i, ++j) acc[j] += f(x[i]);
  for (int half = kLanes / 2; half > 0; half /= 2) {
    for (int j = 0; j < half; ++j) acc[j] += acc[j + half];
  }
  return acc[0];
}

// Rows [o0, o1) of n values normalised: out = (x - mean) * inv * g (+ beta when given), with
// each row's mean and inverse deviation stored when `mean` is given. In 256-bit vectors where
// the processor has them (the same operations in the same order as the narrower form).
VONNX_ROW_KERNEL_CLONES void normalize_rows(int64_t o0, int64_t o1, int64_t n,
                                            const float* x, const float* g,
                                            const float* beta, float epsilon, float* y,
                                            float* mean, float* inv_std) {
  for (int64_t o = o0; o < o1; ++o) {
    const float* row = x + o * n;
    // Single precision in lanes: the mean first, then the squared deviations from it.
    const float m = n ? lane_sum(row, n, [](float v) { return v; }) / static_cast<float>(n) : 0.0f;
    const float var = n ? lane_sum(row, n, [m](float v) { return (v - m) * (v - m); }) / static_cast<float>(n) : 0.0f;
    const float inv = 1.0f / std::sqrt(var + epsilon);
    float* out = y + o * n;
    if (beta) {
      for (int64_t i = 0; i < n; ++i) out[i] = (row[i] - m) * inv * g[i] + beta[i];
    } else {
      for (int64_t i = 0; i < n; ++i) out[i] = (row[i] - m) * inv * g[i];
    }
    if (mean) {
      mean[o] = m;
      inv_std[o] = inv;
    }
  }
}

// Planes [p0, p1) of n values each (plane p of channel p % channels) normalised with their
// channel's scale and bias; the mean and the squared deviations summed in double precision in
// lanes.
VONNX_ROW_KERNEL_CLONES void normalize_planes(int64_t p0, int64_t p1, int64_t n, int64_t channels,
                                              const float* x, const float* scale, const float* bias,
                                              float epsilon, float* y) {
  for (int64_t p = p0; p < p1; ++p) {
    const float* src = x + p * n;
    const double m = n ? lane_sum<double>(src, n, [](float v) { return static_cast<double>(v); }) / static_cast<double>(n) : 0.0;
    const double sq = lane_sum<double>(src, n, [m](float v) {
      const double d = v - m;
      return d * d;
    });
    const double inv = 1.0 / std::sqrt((n ? sq / static_cast<double>(n) : 0.0) + epsilon);
    const int64_t c = p % channels;
    const auto mf = static_cast<float>(m);
    const auto s = static_cast<float>(inv * scale[c]);
    const float b = bias[c];
    float* dst = y + p * n;
    for (int64_t i = 0; i < n; ++i) dst[i] = (src[i] - mf) * s + b;
  }
}

Status layer_normalization(KernelContext& ctx) {
  if (auto s = all_float(ctx); !s) return s;
  const Tensor& x = *ctx.in[0];
  auto axis = normalize_axis(ctx.node.attr_int("axis", -1), static_cast<int64_t>(x.rank()));
  if (!axis) return std::unexpected(axis.error());
  const auto a = static_cast<size_t>(*axis);
  const float epsilon = ctx.node.attr_float("epsilon", 1e-5f);
  const Shape norm_shape(x.shape().begin() + static_cast<int64_t>(a), x.shape().end());
  const int64_t outer = span_size(x.shape(), 0, a);
  const int64_t n = element_count(norm_shape);
  // Scale and bias as n contiguous values: as given when they have the normalised shape,
  // otherwise broadcast to it.
  std::vector<float> spread_scale, spread_bias;
  auto values = [&](const Tensor& t, std::vector<float>& own) -> Result<const float*> {
    if (t.shape() == norm_shape) return t.data<float>();
    auto v = spread(t, norm_shape);
    if (!v) return std::unexpected(v.error());
    own = std::move(*v);
    return own.data();
  };
  auto scale = values(*ctx.in[1], spread_scale);
  if (!scale) return std::unexpected(scale.error());
  const float* beta = nullptr;
  if (const Tensor* b = ctx.input(2)) {
    auto v = values(*b, spread_bias);
    if (!v) return std::unexpected(v.error());
    beta = *v;
  }
  const bool stats = ctx.output_count() > 1;  // the mean and inverse deviation are outputs too
  Shape stat_shape = x.shape();
  for (size_t d = a; d < stat_shape.size(); ++d) stat_shape[d] = 1;
  Tensor y = Tensor::uninitialized(ElementType::Float, x.shape());
  Tensor mean = stats ? Tensor::zeros(ElementType::Float, stat_shape) : Tensor();
  Tensor inv_std = stats ? Tensor::zeros(ElementType::Float, stat_shape) : Tensor();
  const float* g = *scale;
  parallel_for(outer, std::max<int64_t>(kElementGrain / std::max<int64_t>(n, 1), 1), [&](int64_t o0, int64_t o1) {
    normalize_rows(o0, o1, n, x.data<float>(), g, beta, epsilon, y.mutable_data<float>(),
                   stats ? mean.mutable_data<float>() : nullptr, stats ? inv_std.mutable_data<float>() : nullptr);
  });
  ctx.out[0] = std::move(y);
  if (ctx.output_count() > 1) ctx.out[1] = std::move(mean);
  if (ctx.output_count() > 2) ctx.out[2] = std::move(inv_std);
  return {};
}

// Checks that every per-channel parameter holds `channels` values.
Status per_channel(const KernelContext& ctx, size_t from, size_t to, int64_t channels) {
  for (size_t i = from; i < to; ++i) {
    if (ctx.in[i]->size() != channels) return fail("parameter " + std::to_string(i) + " does not hold " + std::to_string(channels) + " values");
  }
  return {};
}

Status batch_normalization(KernelContext& ctx) {
  if (auto s = all_float(ctx); !s) return s;
  const Tensor& x = *ctx.in[0];
  if (x.rank() < 2) return fail("input must have a channel dimension");
  const int64_t batch = x.shape()[0], channels = x.shape()[1];
  const int64_t spatial = span_size(x.shape(), 2, x.rank());
  if (auto s = per_channel(ctx, 1, 5, channels); !s) return s;
  const float epsilon = ctx.node.attr_float("epsilon", 1e-5f);
  const float momentum = ctx.node.attr_float("momentum", 0.9f);
  const bool training = ctx.node.attr_int("training_mode", 0) != 0;
  const float* scale = ctx.in[1]->data<float>();
  const float* bias = ctx.in[2]->data<float>();
  std::vector<float> mean(ctx.in[3]->data<float>(), ctx.in[3]->data<float>() + channels);
  std::vector<float> var(ctx.in[4]->data<float>(), ctx.in[4]->data<float>() + channels);
  const float* src = x.data<float>();
  if (training) {
    Tensor running_mean = Tensor::zeros(ElementType::Float, {channels});
    Tensor running_var = Tensor::zeros(ElementType::Float, {channels});
    const auto count = static_cast<double>(batch * spatial);
    for (int64_t c = 0; c < channels; ++c) {
      double sum = 0, sq = 0;
      for (int64_t n = 0; n < batch; ++n) {
        for (int64_t i = 0; i < spatial; ++i) sum += src[(n * channels + c) * spatial + i];
      }
      const double m = sum / count;
      for (int64_t n = 0; n < batch; ++n) {
        for (int64_t i = 0; i < spatial; ++i) {
          const double d = src[(n * channels + c) * spatial + i] - m;
          sq += d * d;
        }
      }
      running_mean.mutable_data<float>()[c] = static_cast<float>(mean[static_cast<size_t>(c)] * momentum + m * (1 - momentum));
      running_var.mutable_data<float>()[c] = static_cast<float>(var[static_cast<size_t>(c)] * momentum + sq / count * (1 - momentum));
      mean[static_cast<size_t>(c)] = static_cast<float>(m);
      var[static_cast<size_t>(c)] = static_cast<float>(sq / count);
    }
    if (ctx.output_count() > 1) ctx.out[1] = std::move(running_mean);
    if (ctx.output_count() > 2) ctx.out[2] = std::move(running_var);
  }
  Tensor y = Tensor::zeros(ElementType::Float, x.shape());
  float* dst = y.mutable_data<float>();
  for (int64_t n = 0; n < batch; ++n) {
    for (int64_t c = 0; c < channels; ++c) {
      const auto k = static_cast<size_t>(c);
      const float s = scale[c] / std::sqrt(var[k] + epsilon);
      const float shift = bias[c] - mean[k] * s;
      const int64_t base = (n * channels + c) * spatial;
      for (int64_t i = 0; i < spatial; ++i) dst[base + i] = src[base + i] * s + shift;
    }
  }
  ctx.out[0] = std::move(y);
  return {};
}

Status instance_normalization(KernelContext& ctx) {
  if (auto s = all_float(ctx); !s) return s;
  const Tensor& x = *ctx.in[0];
  if (x.rank() < 3) return fail("input must have channel and spatial dimensions");
  const int64_t batch = x.shape()[0], channels = x.shape()[1];
  const int64_t spatial = span_size(x.shape(), 2, x.rank());
  if (auto s = per_channel(ctx, 1, 3, channels); !s) return s;
  const float epsilon = ctx.node.attr_float("epsilon", 1e-5f);
  Tensor y = Tensor::uninitialized(ElementType::Float, x.shape());
  if (channels > 0) {
    parallel_for(batch * channels, std::max<int64_t>(kElementGrain / std::max<int64_t>(spatial, 1), 1), [&](int64_t p0, int64_t p1) {
      normalize_planes(p0, p1, spatial, channels, x.data<float>(), ctx.in[1]->data<float>(), ctx.in[2]->data<float>(), epsilon,
                       y.mutable_data<float>());
    });
  }
  ctx.out[0] = std::move(y);
  return {};
}

// SkipLayerNormalization: input + skip (+ bias) normalised over the last axis with gamma (and beta);
// the skip has the input's shape or its trailing dimensions (the same for every batch entry).
// Outputs: the result, each row's mean and inverse deviation, and the sum that was normalised.
Status skip_layer_normalization(KernelContext& ctx) {
  if (auto s = all_float(ctx); !s) return s;
  const Tensor& x = *ctx.in[0];
  const Tensor& skip = *ctx.in[1];
  const Tensor& gamma = *ctx.in[2];
  const Tensor* beta = ctx.input(3);
  const Tensor* bias = ctx.input(4);
  if (x.rank() < 2) return fail("input must have at least two dimensions");
  const int64_t n = x.shape().back();
  const bool trailing = skip.rank() <= x.rank() && skip.rank() >= 1 &&
                        std::equal(skip.shape().begin(), skip.shape().end(), x.shape().end() - static_cast<int64_t>(skip.rank()));
  if (!trailing || skip.size() == 0 || skip.size() % n != 0) {
    return fail("skip " + shape_text(skip.shape()) + " does not match the input " + shape_text(x.shape()));
  }
  for (const Tensor* t : {&gamma, beta, bias}) {
    if (t && t->size() != n) return fail("gamma, beta and bias must hold " + std::to_string(n) + " values");
  }
  const float epsilon = ctx.node.attr_float("epsilon", 1e-12f);
  const int64_t rows = x.size() / n;
  Tensor sum = Tensor::uninitialized(ElementType::Float, x.shape());
  const float* px = x.data<float>();
  const float* ps = skip.data<float>();
  float* dst = sum.mutable_data<float>();
  for (int64_t i = 0; i < x.size(); ++i) dst[i] = px[i] + ps[i % skip.size()];
  if (bias) {
    for (int64_t r = 0; r < rows; ++r) {
      for (int64_t i = 0; i < n; ++i) dst[r * n + i] += bias->data<float>()[i];
    }
  }
  const bool stats = ctx.output_count() > 1;
  Shape stat_shape = x.shape();
  stat_shape.back() = 1;
  Tensor y = Tensor::uninitialized(ElementType::Float, x.shape());
  Tensor mean = stats ? Tensor::zeros(ElementType::Float, stat_shape) : Tensor();
  Tensor inv_std = stats ? Tensor::zeros(ElementType::Float, stat_shape) : Tensor();
  parallel_for(rows, std::max<int64_t>(kElementGrain / std::max<int64_t>(n, 1), 1), [&](int64_t o0, int64_t o1) {
    normalize_rows(o0, o1, n, sum.data<float>(), gamma.data<float>(), beta ? beta->data<float>() : nullptr, epsilon,
                   y.mutable_data<float>(), stats ? mean.mutable_data<float>() : nullptr,
                   stats ? inv_std.mutable_data<float>() : nullptr);
  });
  ctx.out[0] = std::move(y);
  if (ctx.output_count() > 1) ctx.out[1] = std::move(mean);
  if (ctx.output_count() > 2) ctx.out[2] = std::move(inv_std);
  if (ctx.output_count() > 3) ctx.out[3] = std::move(sum);
  return {};
}

constexpr OpEntry kOps[] = {
    {"", "LayerNormalization", layer_normalization, 2, true},
    {"", "BatchNormalization", batch_normalization, 5, true},
    {"", "InstanceNormalization", instance_normalization, 3, true},
    // Of the com.microsoft domain, which exported transformer models use.
    {"com.microsoft", "SkipLayerNormalization", skip_layer_normalization, 3, true},
};

}  // namespace

std::span<const OpEntry> normalization_ops() { return kOps; }

}  // namespace vonnx::detail
