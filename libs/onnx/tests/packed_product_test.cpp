// The packed product of 512-bit processors against plain loops: matrix products across its tile
// and block edges (rows, columns, depth passes), transposes, alpha, beta and a wider C; and 1-D
// convolutions that unfold their columns inside it, with strides, pads, dilations, groups, bias
// and a fused activation, on 1 and 4 threads and under each kernel cap, depthwise ones included
// (the 512- and 256-bit filters of one row); and MatMul + bias on weights packed at load. The plain matrix products are skipped where
// the processor lacks the vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "kernel_cap_scope.h"
#include "model_builder.h"
#include "ops/gemm.h"
#include "ops/matvec.h"

namespace vonnx {
namespace {

using testing::ModelBuilder;
using testing::random_values;
using testing::set_int;

TEST(PackedProduct, MatchesPlainProductAcrossEdges) {
  if (!detail::packed_sgemm_available()) GTEST_SKIP() << "no 512-bit vectors";
  struct Case {
    int64_t m, n, k;
    bool trans_a, trans_b;
    float alpha, beta;
    int64_t ldc_extra;  // C rows wider than the product
  };
  const Case cases[] = {
      {12, 32, 256, false, false, 1.0f, 0.0f, 0},     // exactly one tile, one pass
      {13, 33, 257, false, false, 1.0f, 0.0f, 0},     // one past every edge
      {11, 31, 1, false, false, 1.0f, 0.0f, 0},       // short of every edge, depth 1
      {250, 2100, 70, false, false, 1.0f, 0.0f, 0},   // two blocks of columns, three of rows
      {130, 90, 600, true, false, 0.5f, 2.0f, 5},     // three passes adding onto a scaled C
      {70, 45, 300, false, true, -1.0f, 1.0f, 0},
      {37, 77, 129, true, true, 2.0f, -0.5f, 3},
      {8, 16, 5, false, false, 1.0f, 0.0f, 1},        // the smallest product sgemm sends here
  };
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.m) + "x" + std::to_string(c.n) + "x" + std::to_string(c.k) + " ta " +
                 std::to_string(c.trans_a) + " tb " + std::to_string(c.trans_b));
    const std::vector<float> a = random_values(c.m * c.k, rng), b = random_values(c.k * c.n, rng);
    const int64_t ldc = c.n + c.ldc_extra;
    std::vector<float> out = random_values(c.m * ldc, rng);
    const std::vector<float> before = out;
    const int64_t lda = c.trans_a ? c.m : c.k, ldb = c.trans_b ? c.k : c.n;
    detail::packed_sgemm(c.trans_a, c.trans_b, c.m, c.n, c.k, c.alpha, a.data(), lda, b.data(), ldb, c.beta, out.data(), ldc);
    for (int64_t i = 0; i < c.m; ++i) {
      for (int64_t j = 0; j < ldc; ++j) {
        const float got = out[static_cast<size_t>(i * ldc + j)];
        if (j >= c.n) {  // past the product: untouched
          ASSERT_EQ(got, before[static_cast<size_t>(i * ldc + j)]) << i << ", " << j;
          continue;
        }
        double acc = 0;
        for (int64_t p = 0; p < c.k; ++p) {
          acc += static_cast<double>(c.trans_a ? a[p * c.m + i] : a[i * c.k + p]) * (c.trans_b ? b[j * c.k + p] : b[p * c.n + j]);
        }
        const double want = c.alpha * acc + (c.beta == 0.0f ? 0.0 : c.beta * before[static_cast<size_t>(i * ldc + j)]);
        ASSERT_NEAR(got, want, 1e-5 * (std::sqrt(static_cast<double>(c.k)) + std::abs(want))) << i << ", " << j;
      }
    }
  }
}

// MatMul + Add of constant weights and bias is fused with the weights packed at load: rows of x,
// depth passes and columns across the panels' edges, batches of x, few panels (split by rows on
// 4 threads) and a single row (the matrix-vector product, which reads the weights unpacked).
TEST(PackedProduct, MatMulBiasOnWeightsPackedAtLoad) {
  struct Case {
    Shape x;  // [..., m, k]
    int64_t n;
  };
  const Case cases[] = {{{1, 200, 256}, 1024}, {{13, 700}, 45}, {{2, 50, 96}, 70}, {{30, 40}, 33}, {{1, 64}, 100}};
  std::mt19937 rng(13);
  for (const Case& c : cases) {
    const int64_t k = c.x.back(), rows = [&] {
      int64_t r = 1;
      for (size_t d = 0; d + 1 < c.x.size(); ++d) r *= c.x[d];
      return r;
    }();
    SCOPED_TRACE(std::to_string(rows) + " rows, " + std::to_string(k) + " deep, " + std::to_string(c.n) + " columns");
    const std::vector<float> x = random_values(rows * k, rng), w = random_values(k * c.n, rng), bias = random_values(c.n, rng);
    std::vector<double> want(static_cast<size_t>(rows * c.n));
    for (int64_t i = 0; i < rows; ++i)
      for (int64_t j = 0; j < c.n; ++j) {
        double acc = bias[static_cast<size_t>(j)];
        for (int64_t p = 0; p < k; ++p) acc += static_cast<double>(x[static_cast<size_t>(i * k + p)]) * w[static_cast<size_t>(p * c.n + j)];
        want[static_cast<size_t>(i * c.n + j)] = acc;
      }
    ModelBuilder m;
    std::vector<testing::Dim> dims(c.x.begin(), c.x.end());
    m.input("x", ElementType::Float, dims).output("y", ElementType::Float, {});
    m.graph().mutable_output(0)->mutable_type()->mutable_tensor_type()->clear_shape();
    m.initializer("w", w, {k, c.n}).initializer("b", bias, {c.n});
    m.node("MatMul", {"x", "w"}, {"p"});
    m.node("Add", {"p", "b"}, {"y"});
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      auto s = m.session(threads);
      ASSERT_TRUE(s) << s.error().message;
      auto r = s->run({{"x", Tensor::from(x, c.x)}});
      ASSERT_TRUE(r) << r.error().message;
      const auto got = r->at(0).value.values<float>();
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i)
        ASSERT_NEAR(got[i], want[i], 1e-5 * (std::sqrt(static_cast<double>(k)) + std::abs(want[i]))) << "element " << i;
    }
  }
}

// A plain 1-D convolution in double: x [N, C, L], w [M, C / group, K].
std::vector<double> plain_conv(const std::vector<float>& x, const std::vector<float>& w, const std::vector<float>& bias,
                               int64_t batch, int64_t channels, int64_t length, int64_t filters, int64_t kernel,
                               int64_t group, int64_t stride, int64_t pad_begin, int64_t dilation, int64_t out_length) {
  const int64_t cg = channels / group, mg = filters / group;
  std::vector<double> y(static_cast<size_t>(batch * filters * out_length));
  for (int64_t n = 0; n < batch; ++n)
    for (int64_t m = 0; m < filters; ++m)
      for (int64_t o = 0; o < out_length; ++o) {
        double acc = bias.empty() ? 0.0 : bias[static_cast<size_t>(m)];
        const int64_t grp = m / mg;
        for (int64_t c = 0; c < cg; ++c)
          for (int64_t t = 0; t < kernel; ++t) {
            const int64_t at = o * stride - pad_begin + t * dilation;
            if (at < 0 || at >= length) continue;
            acc += static_cast<double>(w[static_cast<size_t>((m * cg + c) * kernel + t)]) *
                   x[static_cast<size_t>((n * channels + grp * cg + c) * length + at)];
          }
        y[static_cast<size_t>((n * filters + m) * out_length + o)] = acc;
      }
  return y;
}

TEST(PackedProduct, OneDimensionalConvolutionMatchesPlainLoops) {
  struct Case {
    std::string label;
    int64_t batch, channels, length, filters, kernel, group, stride, pad_begin, pad_end, dilation;
    bool bias, relu;
  };
  const Case cases[] = {
      {"pointwise", 1, 64, 200, 96, 1, 1, 1, 0, 0, 1, true, false},
      // 7 column panels for 4 threads: the filters in groups too, the last ending in a partial tile.
      {"pointwise, filter groups", 1, 256, 200, 260, 1, 1, 1, 0, 0, 1, true, true},
      {"kernel 3, padded", 1, 20, 301, 40, 3, 1, 1, 1, 1, 1, true, true},
      {"stride 2, padded", 2, 24, 257, 36, 3, 1, 2, 1, 1, 1, false, false},
      {"stride 2, odd pads", 1, 8, 100, 16, 5, 1, 2, 3, 0, 1, true, false},
      // 61 columns: the last reads the right pad from the middle of a vector.
      {"stride 2, the last window in the right pad", 1, 8, 120, 16, 5, 1, 2, 3, 2, 1, false, false},
      {"stride 3, dilation 2", 1, 6, 150, 12, 4, 1, 3, 2, 5, 2, true, true},
      {"frames: one channel, long stride", 1, 1, 4000, 50, 400, 1, 160, 0, 0, 1, false, false},
      {"two groups", 1, 32, 120, 48, 3, 2, 1, 1, 1, 1, true, false},
      {"more channels than one depth pass", 1, 100, 90, 20, 3, 1, 1, 0, 2, 1, true, false},
      {"kernel wider than the input's far edge", 1, 4, 10, 9, 7, 1, 1, 6, 6, 1, false, false},
      {"depthwise, kernel 31", 2, 16, 200, 16, 31, 16, 1, 15, 15, 1, true, true},
      {"depthwise, dilation 2, taps past both ends", 1, 4, 20, 4, 9, 4, 1, 9, 3, 2, true, false},
      {"depthwise, stride 2", 1, 8, 77, 8, 5, 8, 2, 2, 2, 1, false, false},
      // 44 outputs: the last block of the filter row is partial, its taps masked at both ends.
      {"depthwise, a partial last block", 1, 8, 45, 8, 5, 8, 1, 2, 1, 1, true, false},
  };
  std::mt19937 rng(9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const int64_t extent = (c.kernel - 1) * c.dilation + 1;
    const int64_t out_length = (c.length + c.pad_begin + c.pad_end - extent) / c.stride + 1;
    const std::vector<float> x = random_values(c.batch * c.channels * c.length, rng);
    const std::vector<float> w = random_values(c.filters * c.channels / c.group * c.kernel, rng);
    const std::vector<float> bias = c.bias ? random_values(c.filters, rng) : std::vector<float>{};
    std::vector<double> want = plain_conv(x, w, bias, c.batch, c.channels, c.length, c.filters, c.kernel, c.group, c.stride,
                                          c.pad_begin, c.dilation, out_length);
    if (c.relu) {
      for (double& v : want) v = std::max(v, 0.0);
    }
    ModelBuilder m;
    m.input("x", ElementType::Float, {c.batch, c.channels, c.length});
    m.output("y", ElementType::Float, {c.batch, c.filters, out_length});
    m.initializer("w", w, {c.filters, c.channels / c.group, c.kernel});
    std::vector<std::string> inputs{"x", "w"};
    if (c.bias) {
      m.initializer("b", bias, {c.filters});
      inputs.push_back("b");
    }
    auto& conv = m.node("Conv", inputs, {c.relu ? "c" : "y"});
    set_int(conv, "group", c.group);
    for (auto [key, values] : {std::pair<const char*, std::vector<int64_t>>{"strides", {c.stride}},
                               {"pads", {c.pad_begin, c.pad_end}},
                               {"dilations", {c.dilation}}}) {
      auto* a = conv.add_attribute();
      a->set_name(key);
      a->set_type(onnx::AttributeProto::INTS);
      for (int64_t v : values) a->add_ints(v);
    }
    if (c.relu) m.node("Relu", {"c"}, {"y"});
    // Every kernel cap: the 256-bit filter row and the plain loops as well as the widest forms.
    for (auto [threads, cap] : {std::pair{1, detail::MatvecKernels::Widest}, {4, detail::MatvecKernels::Widest},
                                {1, detail::MatvecKernels::Avx2}, {1, detail::MatvecKernels::Portable}}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, cap " + std::to_string(static_cast<int>(cap)));
      const testing::KernelCapScope restore{cap};
      auto s = m.session(threads);
      ASSERT_TRUE(s) << s.error().message;
      auto r = s->run({{"x", Tensor::from(x, {c.batch, c.channels, c.length})}});
      ASSERT_TRUE(r) << r.error().message;
      const auto got = r->at(0).value.values<float>();
      ASSERT_EQ(got.size(), want.size());
      const double scale = std::sqrt(static_cast<double>(c.channels / c.group * c.kernel));
      for (size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-5 * (scale + std::abs(want[i]))) << "element " << i;
    }
  }
}

}  // namespace
}  // namespace vonnx
