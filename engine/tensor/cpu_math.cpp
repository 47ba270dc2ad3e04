// Arithmetic, elementwise functions, gated units, normalisations, softmax and rotary encoding.
#include <algorithm>
#include <cmath>
#include <vector>

#include "tensor/cpu_ops.h"
#include "tensor/op_params.h"
#include "tensor/ops.h"
#include "tensor/vec.h"

namespace vt {
namespace {

struct RowIndex {
  int64_t i1, i2, i3;
};
inline RowIndex row_index(const Tensor* t, int64_t r) {
  return {r % t->ne[1], (r / t->ne[1]) % t->ne[2], r / (t->ne[1] * t->ne[2])};
}

inline float at(const char* row, size_t nb0, int64_t i) { return *reinterpret_cast<const float*>(row + i * nb0); }

inline float sigmoid_f(float x) { return 1.0f / (1.0f + std::exp(-x)); }
inline float gelu_erf_f(float x) { return 0.5f * x * (1.0f + std::erf(x * 0.70710678118654752f)); }

// Applies f to every element; rows with contiguous elements go through the vector kernel `fn`
// when the function has one.
template <typename F>
void map_rows(const ComputeParams& p, Tensor* dst, F f, const VecFn* fn = nullptr) {
  const Tensor* a = dst->src[0];
  p.for_chunks(nrows(dst), [&](int64_t lo, int64_t hi) {
    for (int64_t r = lo; r < hi; ++r) {
      const RowIndex ri = row_index(dst, r);
      const char* src = row_ptr(a, ri.i1, ri.i2, ri.i3);
      float* out = reinterpret_cast<float*>(row_ptr(dst, ri.i1, ri.i2, ri.i3));
      if (fn && a->nb[0] == sizeof(float)) {
        map_f32(*fn, reinterpret_cast<const float*>(src), out, dst->ne[0]);
        continue;
      }
      for (int64_t i = 0; i < dst->ne[0]; ++i) out[i] = f(at(src, a->nb[0], i));
    }
  });
}

float glu_act(GluOp op, float x) {
  switch (op) {
    case GluOp::Relu: return x > 0 ? x : 0.0f;
    case GluOp::GeluErf: return gelu_erf_f(x);
    case GluOp::Silu: return x * sigmoid_f(x);
    case GluOp::Sigmoid: return sigmoid_f(x);
  }
  return x;
}

}  // namespace

void forward_binary(const ComputeParams& p, Tensor* dst) {
  const Tensor* a = dst->src[0];
  const Tensor* b = dst->src[1];
  const bool is_add = dst->op == Op::Add;
  p.for_chunks(nrows(dst), [&](int64_t lo, int64_t hi) {
    for (int64_t r = lo; r < hi; ++r) {
      const RowIndex ri = row_index(dst, r);
      const char* ar = row_ptr(a, ri.i1, ri.i2, ri.i3);
      const char* br = row_ptr(b, ri.i1 % b->ne[1], ri.i2 % b->ne[2], ri.i3 % b->ne[3]);
      float* out = reinterpret_cast<float*>(row_ptr(dst, ri.i1, ri.i2, ri.i3));
      const int64_t n = dst->ne[0], nb0 = b->ne[0];
      if (a->nb[0] == 4 && b->nb[0] == 4 && nb0 == n) {
        const float* x = reinterpret_cast<const float*>(ar);
        const float* y = reinterpret_cast<const float*>(br);
        if (is_add) {
          for (int64_t i = 0; i < n; ++i) out[i] = x[i] + y[i];
        } else {
          for (int64_t i = 0; i < n; ++i) out[i] = x[i] * y[i];
        }
        continue;
      }
      for (int64_t i = 0; i < n; ++i) {
        const float x = at(ar, a->nb[0], i), y = at(br, b->nb[0], i % nb0);
        out[i] = is_add ? x + y : x * y;
      }
    }
  });
}

void forward_unary(const ComputeParams& p, Tensor* dst) {
  switch (dst->op) {
    case Op::Scale: {
      const float s = param_f32(dst, 0);
      return map_rows(p, dst, [s](float x) { return x * s; });
    }
    case Op::Log: return map_rows(p, dst, [](float x) { return std::log(x); });
    case Op::Exp: {
      const VecFn fn = VecFn::Exp;
      return map_rows(p, dst, [](float x) { return std::exp(x); }, &fn);
    }
    case Op::Sqrt: return map_rows(p, dst, [](float x) { return std::sqrt(x); });
    case Op::Relu: return map_rows(p, dst, [](float x) { return x > 0 ? x : 0.0f; });
    case Op::Silu: {
      const VecFn fn = VecFn::Silu;
      return map_rows(p, dst, [](float x) { return x * sigmoid_f(x); }, &fn);
    }
    case Op::Sigmoid: {
      const VecFn fn = VecFn::Sigmoid;
      return map_rows(p, dst, sigmoid_f, &fn);
    }
    case Op::Tanh: {
      const VecFn fn = VecFn::Tanh;
      return map_rows(p, dst, [](float x) { return std::tanh(x); }, &fn);
    }
    case Op::GeluErf: {
      const VecFn fn = VecFn::GeluErf;
      return map_rows(p, dst, gelu_erf_f, &fn);
    }
    default: return;
  }
}

void forward_glu(const ComputeParams& p, Tensor* dst) {
  const Tensor* a = dst->src[0];
  const Tensor* b = dst->src[1];  // split form
  const GluOp op = static_cast<GluOp>(dst->op_params[0]);
  const bool swapped = dst->op_params[1] != 0;
  const int64_t n = dst->ne[0];
  p.for_chunks(nrows(dst), [&](int64_t lo, int64_t hi) {
    for (int64_t r = lo; r < hi; ++r) {
      const RowIndex ri = row_index(dst, r);
      const char* ar = row_ptr(a, ri.i1, ri.i2, ri.i3);
      const char* xr = ar;
      size_t xnb = a->nb[0];
      const char* gr = b ? row_ptr(b, ri.i1, ri.i2, ri.i3) : ar + n * a->nb[0];
      size_t gnb = b ? b->nb[0] : a->nb[0];
      if (swapped) {
        std::swap(xr, gr);
        std::swap(xnb, gnb);
      }
      float* out = reinterpret_cast<float*>(row_ptr(dst, ri.i1, ri.i2, ri.i3));
      for (int64_t i = 0; i < n; ++i) out[i] = glu_act(op, at(xr, xnb, i)) * at(gr, gnb, i);
    }
  });
}

namespace {

// Pairwise sum of f(x[i]) in single precision: eight running sums over blocks of up to 256
// values, halves added recursively, so the rounding error grows with log n rather than n.
template <typename F>
float pairwise_sum(const float* x, int64_t n, F f) {
  if (n > 256) {
    const int64_t half = n / 2 / 8 * 8;
    return pairwise_sum(x, half, f) + pairwise_sum(x + half, n - half, f);
  }
  float acc[8] = {};
  int64_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (int l = 0; l < 8; ++l) acc[l] += f(x[i + l]);
  for (; i < n; ++i) acc[0] += f(x[i]);
  return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

}  // namespace

void forward_norm(const ComputeParams& p, Tensor* dst) {
  const Tensor* a = dst->src[0];
  const float eps = param_f32(dst, 0);
  const bool rms = dst->op == Op::RmsNorm;
  const int64_t n = a->ne[0];
  std::vector<float> gathered(a->nb[0] == sizeof(float) ? 0 : static_cast<size_t>(n));
  p.for_chunks(nrows(dst), [&](int64_t lo, int64_t hi) {
    for (int64_t r = lo; r < hi; ++r) {
      const RowIndex ri = row_index(dst, r);
      const char* row = row_ptr(a, ri.i1, ri.i2, ri.i3);
      const float* x = reinterpret_cast<const float*>(row);
      if (!gathered.empty()) {  // a strided row is gathered first
        for (int64_t i = 0; i < n; ++i) gathered[i] = at(row, a->nb[0], i);
        x = gathered.data();
      }
      float* out = reinterpret_cast<float*>(row_ptr(dst, ri.i1, ri.i2, ri.i3));
      // Two passes, the mean first, so the variance sums squares of deviations, not of values.
      const float mean = rms ? 0.0f : pairwise_sum(x, n, [](float v) { return v; }) / static_cast<float>(n);
      const float var = pairwise_sum(x, n, [mean](float v) { return (v - mean) * (v - mean); }) / static_cast<float>(n);
      const float s = 1.0f / std::sqrt(var + eps);
      for (int64_t i = 0; i < n; ++i) out[i] = (x[i] - mean) * s;
    }
  });
}

void forward_group_norm(const ComputeParams& p, Tensor* dst) {
  const Tensor* a = dst->src[0];
  const int64_t groups = dst->op_params[0];
  const float eps = param_f32(dst, 1);
  const int64_t per = (a->ne[2] + groups - 1) / groups;
  const int64_t n = a->ne[0];
  std::vector<float> gathered(a->nb[0] == sizeof(float) ? 0 : static_cast<size_t>(n));
  std::vector<float> partial;  // one sum per row of the group, summed pairwise in turn
  auto row = [&](int64_t i1, int64_t c, int64_t i3) {
    const char* r = row_ptr(a, i1, c, i3);
    if (gathered.empty()) return reinterpret_cast<const float*>(r);
    for (int64_t i = 0; i < n; ++i) gathered[i] = at(r, a->nb[0], i);  // a strided row is gathered first
    return static_cast<const float*>(gathered.data());
  };
  p.for_chunks(groups * a->ne[3], [&](int64_t lo, int64_t hi) {
    for (int64_t job = lo; job < hi; ++job) {
      const int64_t g = job % groups, i3 = job / groups;
      const int64_t c0 = g * per, c1 = std::min(c0 + per, a->ne[2]);
      const int64_t rows = std::max<int64_t>(c1 - c0, 0) * a->ne[1];
      if (rows == 0 || n == 0) continue;
      const float count = static_cast<float>(rows * n);
      partial.resize(static_cast<size_t>(rows));
      // Two passes, the mean first, so the variance sums squares of deviations, not of values.
      auto group_sum = [&](auto f) {
        for (int64_t c = c0, r = 0; c < c1; ++c)
          for (int64_t i1 = 0; i1 < a->ne[1]; ++i1) partial[r++] = pairwise_sum(row(i1, c, i3), n, f);
        return pairwise_sum(partial.data(), rows, [](float v) { return v; });
      };
      const float mean = group_sum([](float v) { return v; }) / count;
      const float var = group_sum([mean](float v) { return (v - mean) * (v - mean); }) / count;
      const float s = 1.0f / std::sqrt(var + eps);
      for (int64_t c = c0; c < c1; ++c)
        for (int64_t i1 = 0; i1 < a->ne[1]; ++i1) {
          const float* x = row(i1, c, i3);
          float* out = reinterpret_cast<float*>(row_ptr(dst, i1, c, i3));
          for (int64_t i0 = 0; i0 < n; ++i0) out[i0] = (x[i0] - mean) * s;
        }
    }
  });
}

void forward_soft_max(const ComputeParams& p, Tensor* dst) {
  const Tensor* a = dst->src[0];
  const Tensor* mask = dst->src[1];
  const float scale = param_f32(dst, 0), max_bias = param_f32(dst, 1);
  const bool log_form = dst->op == Op::LogSoftMax;
  const int64_t n = a->ne[0];
  p.for_chunks(nrows(dst), [&](int64_t lo, int64_t hi) {
    for (int64_t r = lo; r < hi; ++r) {
      const RowIndex ri = row_index(dst, r);
      const char* x = row_ptr(a, ri.i1, ri.i2, ri.i3);
      float* out = reinterpret_cast<float*>(row_ptr(dst, ri.i1, ri.i2, ri.i3));
      const float slope = alibi_slope(max_bias, a->ne[2], ri.i2);
      const char* m = mask ? row_ptr(mask, ri.i1, ri.i2 % mask->ne[2], ri.i3 % mask->ne[3]) : nullptr;
      float max = -INFINITY;
      for (int64_t i = 0; i < n; ++i) {
        float v = at(x, a->nb[0], i) * scale;
        if (m) v += slope * load_elem(mask->type, m, mask->nb[0], i);
        out[i] = v;
        max = std::max(max, v);
      }
      if (max == -INFINITY) {  // every entry masked: no probability anywhere
        std::fill(out, out + n, log_form ? -INFINITY : 0.0f);
        continue;
      }
      if (log_form) {  // x - max - log(sum of exp(x - max)), the sum in double
        double sum = 0;
        for (int64_t i = 0; i < n; ++i) sum += std::exp(static_cast<double>(out[i]) - max);
        const float log_sum = static_cast<float>(std::log(sum));
        for (int64_t i = 0; i < n; ++i) out[i] = (out[i] - max) - log_sum;
        continue;
      }
      const float sum = exp_shifted_sum(out, n, max);
      const float inv = 1.0f / sum;
      for (int64_t i = 0; i < n; ++i) out[i] *= inv;
    }
  });
}

namespace {

float yarn_corr_dim(int n_dims, int n_ctx_orig, float n_rot, float base) {
  return static_cast<float>(n_dims) * std::log(static_cast<float>(n_ctx_orig) / (n_rot * 2.0f * 3.14159265358979f)) /
         (2.0f * std::log(base));
}

}  // namespace

void forward_rope(const ComputeParams& p, Tensor* dst) {
  const Tensor* a = dst->src[0];
  const Tensor* pos = dst->src[1];
  const Tensor* ff = dst->src[2];
  const int n_dims = dst->op_params[0], mode = dst->op_params[1], n_ctx_orig = dst->op_params[2];
  const float base = param_f32(dst, 3), freq_scale = param_f32(dst, 4), ext_factor = param_f32(dst, 5),
              attn_factor = param_f32(dst, 6), beta_fast = param_f32(dst, 7), beta_slow = param_f32(dst, 8);
  const float theta_scale = std::pow(base, -2.0f / static_cast<float>(n_dims));
  float corr[2] = {0, 0};
  if (ext_factor != 0.0f) {
    corr[0] = std::max(0.0f, std::floor(yarn_corr_dim(n_dims, n_ctx_orig, beta_fast, base)));
    corr[1] = std::min(static_cast<float>(n_dims - 1), std::ceil(yarn_corr_dim(n_dims, n_ctx_orig, beta_slow, base)));
  }
  const int half = n_dims / 2;
  std::vector<float> cs(static_cast<size_t>(n_dims));
  p.for_chunks(a->ne[2] * a->ne[3], [&](int64_t lo, int64_t hi) {
    for (int64_t job = lo; job < hi; ++job) {
      const int64_t i2 = job % a->ne[2], i3 = job / a->ne[2];
      const float position = static_cast<float>(static_cast<const int32_t*>(pos->data)[i2]);
      for (int i = 0; i < half; ++i) {
        float theta_extrap = position * std::pow(theta_scale, static_cast<float>(i));
        if (ff) theta_extrap /= static_cast<const float*>(ff->data)[i];
        const float theta_interp = freq_scale * theta_extrap;
        float theta = theta_interp, mscale = attn_factor;
        if (ext_factor != 0.0f) {
          const float y = (static_cast<float>(i) - corr[0]) / std::max(0.001f, corr[1] - corr[0]);
          const float ramp = (1.0f - std::min(1.0f, std::max(0.0f, y))) * ext_factor;
          theta = theta_interp * (1 - ramp) + theta_extrap * ramp;
          mscale *= 1.0f + 0.1f * std::log(1.0f / freq_scale);
        }
        cs[2 * i] = std::cos(theta) * mscale;
        cs[2 * i + 1] = std::sin(theta) * mscale;
      }
      for (int64_t i1 = 0; i1 < a->ne[1]; ++i1) {
        const char* x = row_ptr(a, i1, i2, i3);
        float* out = reinterpret_cast<float*>(row_ptr(dst, i1, i2, i3));
        for (int i = 0; i < half; ++i) {
          const int64_t j0 = mode == kRopeModeNeox ? i : 2 * i, j1 = mode == kRopeModeNeox ? i + half : 2 * i + 1;
          const float x0 = at(x, a->nb[0], j0), x1 = at(x, a->nb[0], j1);
          out[j0] = x0 * cs[2 * i] - x1 * cs[2 * i + 1];
          out[j1] = x0 * cs[2 * i + 1] + x1 * cs[2 * i];
        }
        for (int64_t j = n_dims; j < a->ne[0]; ++j) out[j] = at(x, a->nb[0], j);
      }
    }
  });
}

}  // namespace vt
