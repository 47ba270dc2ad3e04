// Graph building helpers against direct loops.
#include <gtest/gtest.h>

#include "graph_fixture.h"
#include "nn.h"

namespace transcribe {
namespace {

class NnTest : public test::GraphFixture {};

// out[l, o, n] = Σ_c Σ_k w[k, c, o] · x[l·s + k·d − p, c, n]
std::vector<float> conv_ref(const vt::Tensor* w, const vt::Tensor* x, int s, int p, int d, bool depthwise) {
  const int64_t K = w->ne[0], Cin = depthwise ? 1 : w->ne[1], Cout = depthwise ? x->ne[1] : w->ne[2];
  const int64_t L = x->ne[0], N = x->ne[2];
  const int64_t Lout = (L + 2 * p - d * (K - 1) - 1) / s + 1;
  std::vector<float> out(static_cast<size_t>(Lout * Cout * N), 0.0f);
  for (int64_t n = 0; n < N; ++n)
    for (int64_t o = 0; o < Cout; ++o)
      for (int64_t l = 0; l < Lout; ++l) {
        double acc = 0;
        for (int64_t c = 0; c < Cin; ++c)
          for (int64_t k = 0; k < K; ++k) {
            const int64_t pos = l * s + k * d - p;
            if (pos < 0 || pos >= L) continue;
            const float wv = depthwise ? vt::get_f32_nd(w, k, 0, o) : vt::get_f32_nd(w, k, c, o);
            acc += wv * vt::get_f32_nd(x, pos, depthwise ? o : c, n);
          }
        out[static_cast<size_t>((n * Cout + o) * Lout + l)] = static_cast<float>(acc);
      }
  return out;
}

void expect_near(const std::vector<float>& a, const std::vector<float>& b, float tol) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], tol) << i;
}

TEST_F(NnTest, Conv1dBatchOneAndTwoShareTheLayout) {
  for (int64_t N : {1, 2}) {
    vt::Tensor* w = random({3, 4, 5});
    vt::Tensor* x = random({11, 4, N});
    struct P {
      int s, p, d;
    } params[] = {{1, 1, 1}, {2, 0, 1}, {1, 2, 2}};
    for (const auto& q : params) {
      vt::Tensor* y = conv1d(ctx, w, x, q.s, q.p, q.d);
      ASSERT_NE(y, nullptr);
      EXPECT_EQ(y->ne[1], 5);
      EXPECT_EQ(y->ne[2], N);
      expect_near(compute(y), conv_ref(w, x, q.s, q.p, q.d, false), 1e-4f);
    }
  }
}

TEST_F(NnTest, DepthwiseConv1dBothPaths) {
  for (int64_t N : {1, 3}) {
    vt::Tensor* w = random({5, 1, 6});
    vt::Tensor* x = random({9, 6, N});
    vt::Tensor* y = conv1d_depthwise(ctx, w, x, 1, 2, 1);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->ne[0], 9);
    expect_near(compute(y), conv_ref(w, x, 1, 2, 1, true), 1e-4f);
  }
}

TEST_F(NnTest, DepthwiseConv2d) {
  vt::Tensor* w = random({3, 3, 1, 4});
  vt::Tensor* x = random({7, 6, 4, 2});
  vt::Tensor* y = conv2d_depthwise(ctx, w, x, 2, 2, 1, 1, 1, 1);
  ASSERT_NE(y, nullptr);
  ASSERT_EQ(y->ne[0], 4);
  ASSERT_EQ(y->ne[1], 3);
  const auto got = compute(y);
  for (int64_t n = 0; n < 2; ++n)
    for (int64_t c = 0; c < 4; ++c)
      for (int64_t oh = 0; oh < 3; ++oh)
        for (int64_t ow = 0; ow < 4; ++ow) {
          double acc = 0;
          for (int64_t kh = 0; kh < 3; ++kh)
            for (int64_t kw = 0; kw < 3; ++kw) {
              const int64_t ih = oh * 2 + kh - 1, iw = ow * 2 + kw - 1;
              if (ih < 0 || ih >= 6 || iw < 0 || iw >= 7) continue;
              acc += at(w, kw, kh, 0, c) * at(x, iw, ih, c, n);
            }
          ASSERT_NEAR(got[static_cast<size_t>(((n * 4 + c) * 3 + oh) * 4 + ow)], acc, 1e-4);
        }
}

TEST_F(NnTest, LayerNormAndChannelScaleShift) {
  vt::Tensor* x = random({8, 3});
  vt::Tensor* w = random({8});
  vt::Tensor* b = random({8});
  const auto with_bias = compute(layer_norm(ctx, x, w, b));
  const auto without = compute(layer_norm(ctx, x, w, nullptr));
  for (int64_t r = 0; r < 3; ++r) {
    double mean = 0, var = 0;
    for (int64_t i = 0; i < 8; ++i) mean += at(x, i, r) / 8.0;
    for (int64_t i = 0; i < 8; ++i) var += (at(x, i, r) - mean) * (at(x, i, r) - mean) / 8.0;
    for (int64_t i = 0; i < 8; ++i) {
      const double n = (at(x, i, r) - mean) / std::sqrt(var + 1e-5) * at(w, i);
      EXPECT_NEAR(without[static_cast<size_t>(r * 8 + i)], n, 1e-4);
      EXPECT_NEAR(with_bias[static_cast<size_t>(r * 8 + i)], n + at(b, i), 1e-4);
    }
  }
  vt::Tensor* seq = random({5, 3, 2});
  vt::Tensor* scale = random({3});
  vt::Tensor* shift = random({3});
  const auto got = compute(channel_scale_shift(ctx, seq, scale, shift));
  for (int64_t n = 0; n < 2; ++n)
    for (int64_t c = 0; c < 3; ++c)
      for (int64_t l = 0; l < 5; ++l)
        EXPECT_NEAR(got[static_cast<size_t>((n * 3 + c) * 5 + l)], at(seq, l, c, n) * at(scale, c) + at(shift, c), 1e-5);
  EXPECT_EQ(nn_set_name(nullptr, "x"), nullptr);
  EXPECT_STREQ(vt::get_name(nn_set_name(seq, "named")), "named");
}

}  // namespace
}  // namespace transcribe
