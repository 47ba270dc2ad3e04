// Matrix products split over a session's threads, against a plain loop: MatMul on matrices, on
// vectors on either side and batched with broadcasting, and Gemm with its transposes, alpha, beta
// and C (on matrices and on a row vector), each with 1, 3 and 4 threads and large enough to be split;
// and products with constant weights, which read them packed at load, under each kernel cap.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "model_builder.h"
#include "ops/matvec.h"

namespace vonnx {
namespace {

using testing::ModelBuilder;
using testing::random_values;
using testing::set_int;

int64_t count(const Shape& s) {
  int64_t n = 1;
  for (int64_t d : s) n *= d;
  return n;
}

// Runs the model on the inputs with each thread count and compares every element with `want`.
void expect_outputs(const ModelBuilder& m, const std::vector<NamedTensor>& inputs, const std::vector<double>& want,
                    const Shape& want_shape) {
  for (int threads : {1, 3, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    auto s = m.session(threads);
    ASSERT_TRUE(s) << s.error().message;
    auto r = s->run(inputs);
    ASSERT_TRUE(r) << r.error().message;
    const Tensor& out = r->at(0).value;
    ASSERT_EQ(out.shape(), want_shape);
    const auto got = out.values<float>();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_NEAR(got[i], want[i], 1e-4 * (1 + std::abs(want[i]))) << "element " << i;
  }
}

void expect_product(const ModelBuilder& m, const Tensor& x, const Tensor& y, const std::vector<double>& want,
                    const Shape& want_shape) {
  expect_outputs(m, {{"x", x}, {"y", y}}, want, want_shape);
}

// Gemm's scale of the product and of C.
void set_alpha_beta(onnx::NodeProto& node, float alpha, float beta) {
  for (auto [name, value] : {std::pair{"alpha", alpha}, {"beta", beta}}) {
    auto* attr = node.add_attribute();
    attr->set_name(name);
    attr->set_type(onnx::AttributeProto::FLOAT);
    attr->set_f(value);
  }
}

ModelBuilder two_inputs(const std::string& op) {
  ModelBuilder m;
  m.input("x", ElementType::Float, {}).input("y", ElementType::Float, {}).output("z", ElementType::Float, {});
  for (int i = 0; i < 2; ++i) m.graph().mutable_input(i)->mutable_type()->mutable_tensor_type()->clear_shape();
  m.graph().mutable_output(0)->mutable_type()->mutable_tensor_type()->clear_shape();
  m.node(op, {"x", "y"}, {"z"});
  return m;
}

TEST(Products, MatMulSplitOverThreads) {
  struct Case {
    std::string label;
    Shape a, b, out;
  };
  const Case cases[] = {
      {"wider than tall", {257, 130}, {130, 301}, {257, 301}},
      {"taller than wide", {301, 130}, {130, 97}, {301, 97}},
      {"matrix times vector", {2000, 300}, {300}, {2000}},
      {"vector times matrix", {300}, {300, 1500}, {1500}},
      {"many batches, broadcast", {2, 6, 100, 64}, {6, 64, 120}, {2, 6, 100, 120}},
      {"fewer batches than threads", {2, 200, 128}, {128, 300}, {2, 200, 300}},
  };
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<float> a = random_values(count(c.a), rng), b = random_values(count(c.b), rng);
    // As matrices: a [batch..., m, k], b [batch..., k, n]; 1-D operands are a row or a column.
    const int64_t k = c.a.back();
    const int64_t m = c.a.size() == 1 ? 1 : c.a[c.a.size() - 2];
    const int64_t n = c.b.size() == 1 ? 1 : c.b.back();
    const int64_t a_batches = count(c.a) / (m * k), b_batches = count(c.b) / (k * n);
    const int64_t batches = count(c.out) / (m * n);
    std::vector<double> want(static_cast<size_t>(count(c.out)));
    for (int64_t bt = 0; bt < batches; ++bt) {
      // The cases broadcast by repeating the smaller operand's batches.
      const float* pa = a.data() + (bt % a_batches) * m * k;
      const float* pb = b.data() + (bt % b_batches) * k * n;
      for (int64_t i = 0; i < m; ++i)
        for (int64_t j = 0; j < n; ++j) {
          double acc = 0;
          for (int64_t p = 0; p < k; ++p) acc += static_cast<double>(pa[i * k + p]) * pb[p * n + j];
          want[static_cast<size_t>((bt * m + i) * n + j)] = acc;
        }
    }
    expect_product(two_inputs("MatMul"), Tensor::from(a, c.a), Tensor::from(b, c.b), want, c.out);
  }
}

TEST(Products, GemmSplitOverThreads) {
  struct Case {
    bool trans_a, trans_b;
    int64_t m, n, k;
    float alpha, beta;
  };
  const Case cases[] = {{false, false, 250, 300, 200, 1.0f, 1.0f},
                        {true, false, 300, 170, 200, 0.5f, 2.0f},
                        {false, true, 170, 300, 200, 1.0f, -1.0f},
                        {true, true, 260, 260, 150, -2.0f, 0.25f},
                        {false, true, 1, 3000, 200, 1.0f, 1.0f},    // a row vector: matrix-vector products
                        {false, false, 1, 3000, 200, 1.0f, 1.0f},
                        {false, true, 1, 300, 200, 0.5f, 2.0f},    // scaled: the general product
                        {false, false, 300, 3, 200, 0.5f, 2.0f},   // a few columns: each row of A once
                        {false, true, 333, 4, 150, 1.0f, -1.0f}};
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.trans_a) + std::to_string(c.trans_b));
    ModelBuilder m;
    m.input("x", ElementType::Float, {}).input("y", ElementType::Float, {}).output("z", ElementType::Float, {});
    for (int i = 0; i < 2; ++i) m.graph().mutable_input(i)->mutable_type()->mutable_tensor_type()->clear_shape();
    m.graph().mutable_output(0)->mutable_type()->mutable_tensor_type()->clear_shape();
    const std::vector<float> bias = random_values(c.n, rng);
    m.initializer("c", bias, {c.n});  // one row, broadcast over the rows of the product
    auto& node = m.node("Gemm", {"x", "y", "c"}, {"z"});
    set_int(node, "transA", c.trans_a);
    set_int(node, "transB", c.trans_b);
    set_alpha_beta(node, c.alpha, c.beta);
    const Shape sa = c.trans_a ? Shape{c.k, c.m} : Shape{c.m, c.k};
    const Shape sb = c.trans_b ? Shape{c.n, c.k} : Shape{c.k, c.n};
    const std::vector<float> a = random_values(c.m * c.k, rng), b = random_values(c.k * c.n, rng);
    std::vector<double> want(static_cast<size_t>(c.m * c.n));
    for (int64_t i = 0; i < c.m; ++i)
      for (int64_t j = 0; j < c.n; ++j) {
        double acc = 0;
        for (int64_t p = 0; p < c.k; ++p) {
          const double av = c.trans_a ? a[p * c.m + i] : a[i * c.k + p];
          const double bv = c.trans_b ? b[j * c.k + p] : b[p * c.n + j];
          acc += av * bv;
        }
        want[static_cast<size_t>(i * c.n + j)] = c.alpha * acc + c.beta * bias[j];
      }
    expect_product(m, Tensor::from(a, sa), Tensor::from(b, sb), want, {c.m, c.n});
  }
}

// Products whose weights are an initializer, which the session packs once for its register tile:
// across the tile's edges (4 rows, 24 columns; rows short of whole tiles shared out over them) and
// its passes over the depth (384), on one row and on many, with a bias and a fused activation, and
// Gemm with B transposed, alpha, beta and C as a row; each under every kernel cap (the portable
// loops too) and thread count.
TEST(Products, ConstantWeightsPackedAtLoad) {
  enum class Form { MatMul, Biased, BiasedRelu, Gemm };
  struct Case {
    std::string label;
    Form form;
    Shape a;
    int64_t n;
    bool trans_b = false;
    float alpha = 1.0f, beta = 1.0f;
    bool c_row = false;  // Gemm's C given as [1, n]
  };
  const Case cases[] = {
      {"one tile, one pass", Form::MatMul, {4, 384}, 24},
      {"one past every edge", Form::Biased, {5, 385}, 25},
      {"depth of three passes, short of a tile", Form::Biased, {3, 800}, 47},
      {"one row", Form::Biased, {1, 200}, 300},
      {"a vector operand", Form::MatMul, {200}, 70},
      {"a decoder's rows over many columns", Form::Biased, {9, 64}, 2000},
      {"many rows, batched, activated", Form::BiasedRelu, {2, 150, 96}, 70},
      {"depth 1", Form::MatMul, {7, 1}, 20},
      {"the threads share the columns", Form::Biased, {30, 300}, 500},
      {"the threads share the rows", Form::Biased, {400, 300}, 40},
      {"two blocks of rows, more columns than rows", Form::Biased, {100, 40}, 130},
      {"blocks of rows short of whole tiles, depth past the packing's steps of 8", Form::Biased, {103, 45}, 30},
      {"Gemm, B transposed", Form::Gemm, {50, 130}, 90, true},
      {"Gemm, scaled, C a row", Form::Gemm, {40, 70}, 24, false, 0.5f, 2.0f, true},
  };
  std::mt19937 rng(13);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const int64_t k = c.a.back(), m = count(c.a) / k;
    const std::vector<float> a = random_values(count(c.a), rng), w = random_values(k * c.n, rng);
    const std::vector<float> bias = random_values(c.n, rng);
    ModelBuilder model;
    model.input("x", ElementType::Float, {}).output("z", ElementType::Float, {});
    model.graph().mutable_input(0)->mutable_type()->mutable_tensor_type()->clear_shape();
    model.graph().mutable_output(0)->mutable_type()->mutable_tensor_type()->clear_shape();
    model.initializer("w", w, c.trans_b ? Shape{c.n, k} : Shape{k, c.n});
    model.initializer("b", bias, c.c_row ? Shape{1, c.n} : Shape{c.n});
    switch (c.form) {
      case Form::MatMul: model.node("MatMul", {"x", "w"}, {"z"}); break;
      case Form::Biased: model.node("MatMul", {"x", "w"}, {"p"}), model.node("Add", {"p", "b"}, {"z"}); break;
      case Form::BiasedRelu:
        model.node("MatMul", {"x", "w"}, {"p"}), model.node("Add", {"b", "p"}, {"q"}), model.node("Relu", {"q"}, {"z"});
        break;
      case Form::Gemm: {
        auto& node = model.node("Gemm", {"x", "w", "b"}, {"z"});
        set_int(node, "transB", c.trans_b);
        set_alpha_beta(node, c.alpha, c.beta);
        break;
      }
    }
    const bool biased = c.form != Form::MatMul;
    std::vector<double> want(static_cast<size_t>(m * c.n));
    for (int64_t i = 0; i < m; ++i)
      for (int64_t j = 0; j < c.n; ++j) {
        double acc = 0;
        for (int64_t p = 0; p < k; ++p) acc += static_cast<double>(a[i * k + p]) * (c.trans_b ? w[j * k + p] : w[p * c.n + j]);
        double v = c.alpha * acc + (biased ? c.beta * bias[j] : 0.0);
        if (c.form == Form::BiasedRelu) v = std::max(v, 0.0);
        want[static_cast<size_t>(i * c.n + j)] = v;
      }
    Shape out = c.a;
    out.back() = c.n;
    for (auto cap : {detail::MatvecKernels::Widest, detail::MatvecKernels::Avx2, detail::MatvecKernels::Portable}) {
      SCOPED_TRACE("kernel cap " + std::to_string(static_cast<int>(cap)));
      const auto before = detail::set_matvec_kernels(cap);
      expect_outputs(model, {{"x", Tensor::from(a, c.a)}}, want, out);  // returns on a failure too
      detail::set_matvec_kernels(before);
    }
  }
}

}  // namespace
}  // namespace vonnx
