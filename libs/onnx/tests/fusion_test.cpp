// Fused node chains and split kernels give what the primitive nodes give on one thread.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "model_builder.h"

namespace vonnx {
namespace {

using testing::ModelBuilder;

struct Graph {
  std::string label;
  std::function<void(ModelBuilder&)> build;  // from input x [rows, 64] to output y (and maybe more)
  std::function<double(double)> expected;    // y as a function of x, elementwise; null to skip
};

constexpr double kSqrt2 = 1.4142135623730951;

std::vector<Graph> graphs() {
  auto w_and_bias = [](ModelBuilder& m) {
    std::vector<float> w(64 * 64, 0.0f), b(64);
    for (int i = 0; i < 64; ++i) {
      w[static_cast<size_t>(i * 64 + i)] = 2.0f;  // y = 2x + bias
      b[static_cast<size_t>(i)] = 0.25f;
    }
    m.initializer("w", w, {64, 64}).initializer("b", b, {64});
  };
  return {
      {"silu", [](ModelBuilder& m) { m.node("Sigmoid", {"x"}, {"s"}); m.node("Mul", {"x", "s"}, {"y"}); },
       [](double x) { return x / (1 + std::exp(-x)); }},
      {"silu, operands swapped", [](ModelBuilder& m) { m.node("Sigmoid", {"x"}, {"s"}); m.node("Mul", {"s", "x"}, {"y"}); },
       [](double x) { return x / (1 + std::exp(-x)); }},
      {"sigmoid times another value is no silu",
       [](ModelBuilder& m) {
         m.node("Sigmoid", {"x"}, {"s"});
         m.node("Neg", {"x"}, {"n"});
         m.node("Mul", {"n", "s"}, {"y"});
       },
       [](double x) { return -x / (1 + std::exp(-x)); }},
      {"gelu, divided by sqrt 2",
       [](ModelBuilder& m) {
         m.initializer("r", {1.4142135f}, {}).initializer("one", {1.0f}, {}).initializer("half", {0.5f}, {});
         m.node("Div", {"x", "r"}, {"d"});
         m.node("Erf", {"d"}, {"e"});
         m.node("Add", {"e", "one"}, {"f"});
         m.node("Mul", {"x", "f"}, {"g"});
         m.node("Mul", {"g", "half"}, {"y"});
       },
       [](double x) { return 0.5 * x * (1 + std::erf(x / kSqrt2)); }},
      {"gelu, multiplied by 1 / sqrt 2, operands swapped",
       [](ModelBuilder& m) {
         m.initializer("r", {0.70710678f}, {}).initializer("one", {1.0f}, {}).initializer("half", {0.5f}, {});
         m.node("Mul", {"x", "r"}, {"d"});
         m.node("Erf", {"d"}, {"e"});
         m.node("Add", {"one", "e"}, {"f"});
         m.node("Mul", {"f", "x"}, {"g"});
         m.node("Mul", {"half", "g"}, {"y"});
       },
       [](double x) { return 0.5 * x * (1 + std::erf(x / kSqrt2)); }},
      {"gelu chain whose erf is also an output",
       [](ModelBuilder& m) {
         m.initializer("r", {1.4142135f}, {}).initializer("one", {1.0f}, {}).initializer("half", {0.5f}, {});
         m.node("Div", {"x", "r"}, {"d"});
         m.node("Erf", {"d"}, {"e"});
         m.node("Add", {"e", "one"}, {"f"});
         m.node("Mul", {"x", "f"}, {"g"});
         m.node("Mul", {"g", "half"}, {"y"});
         m.output("e", ElementType::Float, {"rows", 64});
       },
       [](double x) { return 0.5 * x * (1 + std::erf(x / kSqrt2)); }},
      {"matmul + bias",
       [w_and_bias](ModelBuilder& m) {
         w_and_bias(m);
         m.node("MatMul", {"x", "w"}, {"p"});
         m.node("Add", {"p", "b"}, {"y"});
       },
       [](double x) { return 2 * x + 0.25; }},
      {"bias + matmul",
       [w_and_bias](ModelBuilder& m) {
         w_and_bias(m);
         m.node("MatMul", {"x", "w"}, {"p"});
         m.node("Add", {"b", "p"}, {"y"});
       },
       [](double x) { return 2 * x + 0.25; }},
      {"matmul read twice keeps its own value",
       [w_and_bias](ModelBuilder& m) {
         w_and_bias(m);
         m.node("MatMul", {"x", "w"}, {"p"});
         m.node("Add", {"p", "b"}, {"q"});
         m.node("Add", {"q", "p"}, {"y"});
       },
       [](double x) { return 4 * x + 0.25; }},
      {"softmax, log-softmax and layer normalisation of rows",
       [](ModelBuilder& m) {
         std::vector<float> ones(64, 1.0f), zeros(64, 0.0f);
         m.initializer("g", ones, {64}).initializer("z", zeros, {64});
         m.node("Softmax", {"x"}, {"s"});
         m.node("LogSoftmax", {"x"}, {"l"});
         m.node("LayerNormalization", {"x", "g", "z"}, {"n"});
         m.node("Concat", {"s", "l", "n"}, {"y"}).add_attribute()->CopyFrom([] {
           onnx::AttributeProto a;
           a.set_name("axis");
           a.set_type(onnx::AttributeProto::INT);
           a.set_i(-1);
           return a;
         }());
       },
       nullptr},
  };
}

TEST(Fusion, FusedAndSplitKernelsMatchThePrimitiveNodesOnOneThread) {
  std::mt19937 rng(5);
  std::normal_distribution<float> normal(0.0f, 3.0f);
  for (const Graph& g : graphs()) {
    for (int64_t rows : {3, 2048}) {  // 2048 rows of 64 are enough work to be split over threads
      SCOPED_TRACE(g.label + ", " + std::to_string(rows) + " rows");
      ModelBuilder m;
      m.input("x", ElementType::Float, {"rows", 64}).output("y", ElementType::Float, {});
      m.graph().mutable_output(0)->mutable_type()->mutable_tensor_type()->clear_shape();
      g.build(m);
      std::vector<float> x(static_cast<size_t>(rows * 64));
      for (float& v : x) v = normal(rng);
      const Tensor input = Tensor::from(x, {rows, 64});
      std::vector<std::vector<float>> results;
      for (auto [level, threads] : {std::pair{OptimizationLevel::None, 1}, {OptimizationLevel::All, 1}, {OptimizationLevel::All, 4}}) {
        SessionOptions options;
        options.optimization = level;
        options.intra_op_threads = threads;
        auto s = m.session(options);
        ASSERT_TRUE(s) << s.error().message;
        auto r = s->run({{"x", input}});
        ASSERT_TRUE(r) << r.error().message;
        const auto y = r->at(0).value.values<float>();
        results.emplace_back(y.begin(), y.end());
      }
      const auto& plain = results[0];
      for (size_t k = 1; k < results.size(); ++k) {
        ASSERT_EQ(results[k].size(), plain.size());
        for (size_t i = 0; i < plain.size(); ++i) {
          ASSERT_NEAR(results[k][i], plain[i], 1e-6 * std::max(1.0f, std::abs(plain[i]))) << "element " << i << ", run " << k;
        }
      }
      if (!g.expected) continue;
      for (size_t i = 0; i < x.size(); ++i) {
        const double want = g.expected(x[i]);
        ASSERT_NEAR(results[1][i], want, 1e-6 * std::max(1.0, std::abs(want))) << "x = " << x[i];
      }
    }
  }
}

}  // namespace
}  // namespace vonnx
