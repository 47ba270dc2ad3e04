// Arithmetic, elementwise functions, gated units, normalisations, softmax and rotary encoding
// against plain reference loops.
#include <algorithm>
#include <cmath>
#include <map>

#include "op_check.h"

namespace vt::test {
namespace {

class MathOps : public OpCheck {};

double sigm(double x) { return 1.0 / (1.0 + std::exp(-x)); }
double gelu(double x) { return 0.5 * x * (1.0 + std::erf(x / std::sqrt(2.0))); }

TEST_F(MathOps, AddAndMulBroadcastOverEveryDimension) {
  struct Case {
    std::vector<int64_t> a, b;
    bool permuted_a;
  };
  const Case cases[] = {{{7, 4, 3, 2}, {7, 4, 3, 2}, false}, {{7, 4, 3, 2}, {7, 1, 3, 1}, false},
                        {{7, 4, 3, 2}, {1, 4, 1, 2}, false}, {{8, 6, 1, 1}, {8, 1, 1, 1}, true},
                        {{5, 3, 4, 1}, {5, 3, 1, 1}, true}};
  for (const Case& c : cases) {
    for (Op op : {Op::Add, Op::Mul}) {
      SCOPED_TRACE(std::string(op_name(op)) + (c.permuted_a ? " permuted" : ""));
      Tensor* a = rnd(Type::F32, c.a);
      if (c.permuted_a) a = transpose(ctx_, rnd(Type::F32, {c.a[1], c.a[0], c.a[2], c.a[3]}));
      Tensor* b = rnd(Type::F32, c.b);
      Tensor* out = op == Op::Add ? add(ctx_, a, b) : mul(ctx_, a, b);
      check(out, [&](int64_t i0, int64_t i1, int64_t i2, int64_t i3) {
        const double x = val(a, i0, i1, i2, i3), y = val(b, i0 % b->ne[0], i1 % b->ne[1], i2 % b->ne[2], i3 % b->ne[3]);
        return op == Op::Add ? x + y : x * y;
      });
    }
  }
}

TEST_F(MathOps, BinaryRejectsShapesThatDoNotDivide) {
  EXPECT_EQ(add(ctx_, rnd(Type::F32, {6, 4}), rnd(Type::F32, {4, 4})), nullptr);
  EXPECT_EQ(mul(ctx_, rnd(Type::F32, {6, 4}), rnd(Type::F16, {6, 4})), nullptr);
  EXPECT_EQ(add(ctx_, nullptr, rnd(Type::F32, {6, 4})), nullptr);
}

TEST_F(MathOps, ElementwiseFunctions) {
  struct Case {
    Op op;
    std::function<Tensor*(Context*, Tensor*)> build;
    std::function<double(double)> ref;
    float lo;
  };
  const Case cases[] = {
      {Op::Scale, [](Context* c, Tensor* a) { return scale(c, a, -2.5f); }, [](double x) { return -2.5 * x; }, -3},
      {Op::Log, [](Context* c, Tensor* a) { return log(c, a); }, [](double x) { return std::log(x); }, 0.01f},
      {Op::Exp, [](Context* c, Tensor* a) { return vt::exp(c, a); }, [](double x) { return std::exp(x); }, -3},
      {Op::Sqrt, [](Context* c, Tensor* a) { return vt::sqrt(c, a); }, [](double x) { return std::sqrt(x); }, 0.01f},
      {Op::Relu, [](Context* c, Tensor* a) { return relu(c, a); }, [](double x) { return x > 0 ? x : 0; }, -3},
      {Op::Silu, [](Context* c, Tensor* a) { return silu(c, a); }, [](double x) { return x * sigm(x); }, -3},
      {Op::Sigmoid, [](Context* c, Tensor* a) { return sigmoid(c, a); }, sigm, -3},
      {Op::Tanh, [](Context* c, Tensor* a) { return vt::tanh(c, a); }, [](double x) { return std::tanh(x); }, -3},
      {Op::GeluErf, [](Context* c, Tensor* a) { return gelu_erf(c, a); }, gelu, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(op_name(c.op)));
    // A permuted view (strided reads) and contiguous rows over a wide range (the vector kernels).
    Tensor* a = permute(ctx_, rnd(Type::F32, {9, 5, 3}, c.lo, 3.0f), 2, 0, 1, 3);
    check(c.build(ctx_, a), [&](int64_t i0, int64_t i1, int64_t i2, int64_t i3) { return c.ref(val(a, i0, i1, i2, i3)); });
    Tensor* wide = rnd(Type::F32, {37, 4}, c.lo > 0 ? c.lo : -30.0f, 30.0f);
    set_f32_nd(wide, -200.0f, 3, 0);
    set_f32_nd(wide, 200.0f, 4, 0);
    if (c.op == Op::Log || c.op == Op::Sqrt) set_f32_nd(wide, 1e-30f, 3, 0);
    if (c.op == Op::Exp) set_f32_nd(wide, 80.0f, 4, 0);  // near the largest finite float
    check(c.build(ctx_, wide), [&](int64_t i0, int64_t i1, int64_t, int64_t) { return c.ref(val(wide, i0, i1)); });
  }
}

TEST_F(MathOps, GatedUnits) {
  const GluOp ops[] = {GluOp::Relu, GluOp::GeluErf, GluOp::Silu, GluOp::Sigmoid};
  auto act = [](GluOp op, double x) {
    switch (op) {
      case GluOp::Relu: return x > 0 ? x : 0.0;
      case GluOp::GeluErf: return gelu(x);
      case GluOp::Silu: return x * sigm(x);
      case GluOp::Sigmoid: return sigm(x);
    }
    return x;
  };
  for (GluOp op : ops) {
    for (bool swapped : {false, true}) {
      SCOPED_TRACE(static_cast<int>(op) * 2 + swapped);
      Tensor* a = rnd(Type::F32, {12, 5, 2}, -3, 3);
      check(glu(ctx_, a, op, swapped), [&](int64_t i0, int64_t i1, int64_t i2, int64_t i3) {
        const double x = val(a, i0, i1, i2, i3), g = val(a, i0 + 6, i1, i2, i3);
        return swapped ? act(op, g) * x : act(op, x) * g;
      });
    }
    Tensor* x = rnd(Type::F32, {7, 3}, -3, 3);
    Tensor* g = rnd(Type::F32, {7, 3}, -3, 3);
    check(glu_split(ctx_, x, g, op), [&](int64_t i0, int64_t i1, int64_t, int64_t) {
      return act(op, val(x, i0, i1)) * val(g, i0, i1);
    });
  }
  Tensor* a = rnd(Type::F32, {8, 2});
  check(swiglu(ctx_, a), [&](int64_t i0, int64_t i1, int64_t, int64_t) {
    const double x = val(a, i0, i1);
    return x * sigm(x) * val(a, i0 + 4, i1);
  });
  EXPECT_EQ(glu(ctx_, rnd(Type::F32, {7, 2}), GluOp::Silu, false), nullptr);
}

TEST_F(MathOps, NormAndRmsNormAlongRows) {
  for (bool rms : {false, true}) {
    // Small rows, odd lengths, long rows of values far from 0 (single-precision sums must keep the
    // small variance), and a permuted view (strided rows).
    struct Rows {
      std::vector<int64_t> ne;
      float lo, hi;
      bool permuted;
    };
    for (const Rows& c : {Rows{{1, 3}, -2, 3, false}, Rows{{64, 7, 3}, -2, 3, false}, Rows{{513, 2, 1, 2}, -2, 3, false},
                          Rows{{4096, 3}, 10, 11, false}, Rows{{5, 40, 2}, -2, 3, true}}) {
      Tensor* a = rnd(Type::F32, c.ne, c.lo, c.hi);
      if (c.permuted) a = permute(ctx_, a, 1, 0, 2, 3);
      const float eps = 1e-5f;
      check(rms ? rms_norm(ctx_, a, eps) : norm(ctx_, a, eps),
            [&](int64_t i0, int64_t i1, int64_t i2, int64_t i3) {
              double mean = 0, var = 0;
              const int64_t n = a->ne[0];
              if (!rms)
                for (int64_t i = 0; i < n; ++i) mean += val(a, i, i1, i2, i3) / n;
              for (int64_t i = 0; i < n; ++i) var += std::pow(val(a, i, i1, i2, i3) - mean, 2) / n;
              return (val(a, i0, i1, i2, i3) - mean) / std::sqrt(var + eps);
            },
            1e-4);
    }
  }
}

TEST_F(MathOps, GroupNormOverChannelGroups) {
  // Groups of a few values, uneven groups, large groups of values far from 0 (single-precision
  // sums must keep the small variance), and a permuted view (strided rows).
  struct Case {
    std::vector<int64_t> ne;
    int groups;
    float lo = -1, hi = 2;
    bool permuted = false;
  };
  for (const Case& c : {Case{{6, 5, 8, 2}, 3}, Case{{16, 4, 1, 1}, 1}, Case{{3, 2, 4, 1}, 4},
                        Case{{512, 128, 4, 1}, 2, 10, 11}, Case{{5, 40, 6, 1}, 3, -1, 2, true}}) {
    Tensor* a = rnd(Type::F32, c.ne, c.lo, c.hi);
    if (c.permuted) a = permute(ctx_, a, 1, 0, 2, 3);
    const int64_t per = (a->ne[2] + c.groups - 1) / c.groups;
    // Mean and 1/sigma of each group (in double), made once per group.
    std::map<std::pair<int64_t, int64_t>, std::pair<double, double>> stats;
    auto group_stats = [&](int64_t i2, int64_t i3) {
      const int64_t c0 = i2 / per * per, c1 = std::min(c0 + per, a->ne[2]);
      auto [it, fresh] = stats.try_emplace({c0, i3});
      if (!fresh) return it->second;
      double sum = 0, sq = 0, n = 0;
      for (int64_t ch = c0; ch < c1; ++ch)
        for (int64_t y = 0; y < a->ne[1]; ++y)
          for (int64_t x = 0; x < a->ne[0]; ++x) sum += val(a, x, y, ch, i3), ++n;
      const double mean = sum / n;
      for (int64_t ch = c0; ch < c1; ++ch)
        for (int64_t y = 0; y < a->ne[1]; ++y)
          for (int64_t x = 0; x < a->ne[0]; ++x) sq += std::pow(val(a, x, y, ch, i3) - mean, 2);
      return it->second = {mean, 1 / std::sqrt(sq / n + 1e-5)};
    };
    check(group_norm(ctx_, a, c.groups, 1e-5f), [&](int64_t i0, int64_t i1, int64_t i2, int64_t i3) {
      const auto [mean, inv_sigma] = group_stats(i2, i3);
      return (val(a, i0, i1, i2, i3) - mean) * inv_sigma;
    }, 1e-4);
  }
}

TEST_F(MathOps, SoftMaxWithMasksScaleAndBias) {
  struct Case {
    std::vector<int64_t> a;
    Type mask_type;  // F32 with no_mask = plain
    std::vector<int64_t> mask;
    float scale, max_bias;
    bool no_mask;
  };
  const Case cases[] = {
      {{10, 4, 3, 2}, Type::F32, {}, 1.0f, 0.0f, true},
      {{10, 4, 3, 2}, Type::F16, {10, 6, 1, 2}, 0.125f, 0.0f, false},
      {{33, 5, 4, 1}, Type::F32, {33, 5, 2, 1}, 0.5f, 0.0f, false},
      {{8, 3, 6, 1}, Type::F32, {8, 3, 1, 1}, 1.0f, 8.0f, false},
  };
  for (const Case& c : cases) {
    Tensor* a = rnd(Type::F32, c.a, -4, 4);
    Tensor* m = c.no_mask ? nullptr : rnd(c.mask_type, c.mask, -2, 2);
    if (m) set_f32_nd(m, -INFINITY, 1, 0, 0, 0);  // a hidden key
    auto score = [&](int64_t j, int64_t i1, int64_t i2, int64_t i3) {
      double s = val(a, j, i1, i2, i3) * c.scale;
      if (m) {
        double slope = 1.0;
        if (c.max_bias > 0) {
          const int64_t nl = int64_t{1} << static_cast<int>(std::floor(std::log2(a->ne[2])));
          const double m0 = std::pow(2.0, -c.max_bias / nl), m1 = std::pow(2.0, -c.max_bias / 2 / nl);
          slope = i2 < nl ? std::pow(m0, i2 + 1) : std::pow(m1, 2 * (i2 - nl) + 1);
        }
        s += slope * val(m, j, i1, i2 % m->ne[2], i3 % m->ne[3]);
      }
      return s;
    };
    auto log_prob = [&](int64_t i0, int64_t i1, int64_t i2, int64_t i3) {
      double mx = -INFINITY, sum = 0;
      for (int64_t j = 0; j < a->ne[0]; ++j) mx = std::max(mx, score(j, i1, i2, i3));
      for (int64_t j = 0; j < a->ne[0]; ++j) sum += std::exp(score(j, i1, i2, i3) - mx);
      return score(i0, i1, i2, i3) - mx - std::log(sum);
    };
    check(soft_max_ext(ctx_, a, m, c.scale, c.max_bias), [&](int64_t i0, int64_t i1, int64_t i2, int64_t i3) {
      return std::exp(log_prob(i0, i1, i2, i3));
    }, 1e-5);
    // The log of a softmax is its log-softmax, with the same scale, mask and bias.
    Tensor* lp = log(ctx_, soft_max_ext(ctx_, a, m, c.scale, c.max_bias));
    ASSERT_NE(lp, nullptr);
    EXPECT_EQ(lp->op, Op::LogSoftMax);
    check(lp, log_prob, 1e-5);
  }
  EXPECT_EQ(soft_max_ext(ctx_, rnd(Type::F32, {8, 4}), rnd(Type::F16, {8, 3}), 1, 0), nullptr);
}

// Log-probabilities far below the largest one: a softmax in single precision rounds them to 0, and
// its logarithm would be -inf; the log-softmax keeps them finite (and exact -inf entries stay -inf).
TEST_F(MathOps, LogSoftMaxIsFiniteWhereTheTrueValueIs) {
  Tensor* a = new_tensor_2d(ctx_, Type::F32, 5, 2);
  const float row[2][5] = {{0.0f, -120.0f, -200.0f, 3.0f, -INFINITY}, {1000.0f, 999.0f, 0.0f, -1000.0f, 1000.0f}};
  for (int r = 0; r < 2; ++r)
    for (int i = 0; i < 5; ++i) set_f32_nd(a, row[r][i], i, r);
  auto want = [&](int64_t i0, int64_t i1, int64_t, int64_t) {
    double mx = -INFINITY, sum = 0;
    for (float v : row[i1]) mx = std::max(mx, double(v));
    for (float v : row[i1]) sum += std::exp(double(v) - mx);
    return double(row[i1][i0]) - mx - std::log(sum);
  };
  check(log_soft_max(ctx_, a), want, 1e-6);
  check(log(ctx_, soft_max(ctx_, a)), want, 1e-6);
  Tensor* hidden = new_tensor_2d(ctx_, Type::F32, 3, 1);
  for (int i = 0; i < 3; ++i) set_f32_nd(hidden, -INFINITY, i);
  check(log_soft_max(ctx_, hidden), [](int64_t, int64_t, int64_t, int64_t) { return -INFINITY; });
  EXPECT_EQ(log_soft_max(ctx_, new_tensor_1d(ctx_, Type::F16, 4)), nullptr);
}

TEST_F(MathOps, SoftMaxOfAFullyMaskedRowIsZero) {
  Tensor* a = rnd(Type::F32, {4, 1});
  Tensor* m = new_tensor_2d(ctx_, Type::F16, 4, 1);
  for (int i = 0; i < 4; ++i) set_f32_nd(m, -INFINITY, i);
  check(soft_max_ext(ctx_, a, m, 1, 0), [](int64_t, int64_t, int64_t, int64_t) { return 0.0; });
}

TEST_F(MathOps, RotaryEncodingModesAndPartialRotation) {
  struct Case {
    int64_t d, h, t;
    int n_dims, mode;
    bool factors;
    float freq_scale, ext_factor, attn_factor;
  };
  const Case cases[] = {{36, 3, 5, 32, kRopeModeNormal, false, 1.0f, 0.0f, 1.0f},
                        {64, 2, 7, 64, kRopeModeNeox, false, 1.0f, 0.0f, 1.0f},
                        {16, 2, 3, 8, kRopeModeNeox, true, 0.5f, 0.0f, 2.0f},
                        {32, 1, 4, 32, kRopeModeNormal, false, 0.25f, 1.0f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d * 100 + c.mode);
    Tensor* a = rnd(Type::F32, {c.d, c.h, c.t, 2});
    Tensor* pos = ids(Type::I32, {c.t}, 0, 500);
    Tensor* ff = c.factors ? rnd(Type::F32, {c.n_dims / 2}, 1.0f, 4.0f) : nullptr;
    const float base = 10000.0f, beta_fast = 32.0f, beta_slow = 1.0f;
    const int n_ctx = 4096;
    Tensor* out = rope_ext(ctx_, a, pos, ff, c.n_dims, c.mode, n_ctx, base, c.freq_scale, c.ext_factor,
                           c.attn_factor, beta_fast, beta_slow);
    check(out, [&](int64_t i0, int64_t i1, int64_t i2, int64_t i3) {
      if (i0 >= c.n_dims) return val(a, i0, i1, i2, i3);
      const int half = c.n_dims / 2;
      const int64_t i = c.mode == kRopeModeNeox ? i0 % half : i0 / 2;
      const int64_t j0 = c.mode == kRopeModeNeox ? i : 2 * i, j1 = c.mode == kRopeModeNeox ? i + half : 2 * i + 1;
      double theta_e = val(pos, i2) * std::pow(base, -2.0 * i / c.n_dims);
      if (ff) theta_e /= val(ff, i);
      double theta = c.freq_scale * theta_e, ms = c.attn_factor;
      if (c.ext_factor != 0) {
        auto corr = [&](double rot) { return c.n_dims * std::log(n_ctx / (rot * 2 * M_PI)) / (2 * std::log(base)); };
        const double lo = std::max(0.0, std::floor(corr(beta_fast)));
        const double hi = std::min(c.n_dims - 1.0, std::ceil(corr(beta_slow)));
        const double ramp = (1 - std::clamp((i - lo) / std::max(0.001, hi - lo), 0.0, 1.0)) * c.ext_factor;
        theta = theta * (1 - ramp) + theta_e * ramp;
        ms *= 1 + 0.1 * std::log(1 / c.freq_scale);
      }
      const double x0 = val(a, j0, i1, i2, i3), x1 = val(a, j1, i1, i2, i3);
      return i0 == j0 ? (x0 * std::cos(theta) - x1 * std::sin(theta)) * ms
                      : (x0 * std::sin(theta) + x1 * std::cos(theta)) * ms;
    }, 2e-3);
  }
}

}  // namespace
}  // namespace vt::test
