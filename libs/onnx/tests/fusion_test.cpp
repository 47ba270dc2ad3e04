// Fused node chains and split kernels give what the primitive nodes give on one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "compile.h"
#include "kernel_cap_scope.h"
#include "model_builder.h"
#include "ops/matvec.h"

namespace vonnx {
namespace {

using testing::ModelBuilder;

struct Graph {
  std::string label;
  std::function<void(ModelBuilder&)> build;  // from input x [rows, 64] to output y (and maybe more)
  std::function<double(double)> expected;    // y as a function of x, elementwise; null to skip
  size_t fused_nodes = 0;                    // nodes left once fused; 0 to skip
  double tol = 1e-6;  // relative (to at least 1); sums of 64 products of x ~ 9 each, split into blocks, need 1e-4
};

constexpr double kSqrt2 = 1.4142135623730951;

using testing::set_ints;

// The operators of the model's plan with every optimisation.
std::vector<std::string> plan_ops(ModelBuilder& m) {
  detail::CompileOptions options;
  options.opsets[""] = 17;
  std::vector<ValueInfo> inputs, outputs;
  auto plan = detail::compile_main_graph(m.model().graph(), options, inputs, outputs);
  std::vector<std::string> ops;
  if (plan) {
    for (const auto& n : (*plan)->nodes) ops.push_back(n.op_type);
  }
  return ops;
}

size_t plan_nodes(ModelBuilder& m) { return plan_ops(m).size(); }

// `out` = Softmax(x x^T / 8), attention's weights as exported (the keys transposed, the scores
// divided by the square root of the depth).
void attention_weights_nodes(ModelBuilder& m, const std::string& out) {
  m.initializer("eight", {8.0f}, {});
  set_ints(m.node("Transpose", {"x"}, {"t"}), "perm", {1, 0});
  m.node("MatMul", {"x", "t"}, {"p"});
  m.node("Div", {"p", "eight"}, {"s"});
  m.node("Softmax", {"s"}, {out});
}

// y (or `out`) = 0.5 v (1 + erf(v / sqrt 2)) as exported, v the value named `v`.
void gelu_erf_nodes(ModelBuilder& m, const std::string& v, const std::string& out = "y") {
  m.initializer("r", {1.4142135f}, {}).initializer("one", {1.0f}, {}).initializer("half", {0.5f}, {});
  m.node("Div", {v, "r"}, {"d"});
  m.node("Erf", {"d"}, {"e"});
  m.node("Add", {"e", "one"}, {"f"});
  m.node("Mul", {v, "f"}, {"g"});
  m.node("Mul", {"g", "half"}, {out});
}

// 0.5 x (1 + tanh(sqrt(2 / pi) (x + 0.044715 x^3))) as exported, the cube as x * (x * x) or Pow(x, 3).
void gelu_tanh_nodes(ModelBuilder& m, bool pow) {
  m.initializer("k", {0.7978846f}, {}).initializer("c", {0.044715f}, {}).initializer("one", {1.0f}, {});
  m.initializer("half", {0.5f}, {}).initializer("three", {3.0f}, {});
  if (pow) {
    m.node("Pow", {"x", "three"}, {"cube"});
  } else {
    m.node("Mul", {"x", "x"}, {"sq"});
    m.node("Mul", {"x", "sq"}, {"cube"});
  }
  m.node("Mul", {"c", "cube"}, {"cc"});
  m.node("Add", {"x", "cc"}, {"inner"});
  m.node("Mul", {"k", "inner"}, {"arg"});
  m.node("Tanh", {"arg"}, {"t"});
  m.node("Add", {"one", "t"}, {"f"});
  m.node("Mul", {"x", "f"}, {"g"});
  m.node("Mul", {"half", "g"}, {"y"});
}

// y = Slice(x, a)^2 + Slice(x, b)^2 along `axis`, each bound pair [start, end), the squares as
// Pow(s, 2) or s * s.
void slice_squares_nodes(ModelBuilder& m, std::array<int64_t, 2> a, std::array<int64_t, 2> b, int64_t axis, bool pow) {
  m.initializer("two", {2.0f}, {}).initializer_i64("axis", {axis}, {1}).initializer_i64("step", {1}, {1});
  for (int k = 0; k < 2; ++k) {
    const auto& r = k == 0 ? a : b;
    const std::string n = k == 0 ? "a" : "b";
    m.initializer_i64("start" + n, {r[0]}, {1}).initializer_i64("end" + n, {r[1]}, {1});
    m.node("Slice", {"x", "start" + n, "end" + n, "axis", "step"}, {"s" + n});
    if (pow) m.node("Pow", {"s" + n, "two"}, {"q" + n});
    else m.node("Mul", {"s" + n, "s" + n}, {"q" + n});
  }
  m.node("Add", {"qb", "qa"}, {"y"});
}

double gelu_tanh(double x) { return 0.5 * x * (1 + std::tanh(0.7978845608028654 * (x + 0.044715 * x * x * x))); }

// Layer normalisation over rows of x as reductions, the square as d * d or Pow(d, 2), with a
// constant scale and bias or neither.
void layer_norm_nodes(ModelBuilder& m, bool pow, bool affine) {
  m.initializer("eps", {1e-5f}, {}).initializer("two", {2.0f}, {});
  set_ints(m.node("ReduceMean", {"x"}, {"mean"}), "axes", {-1});
  m.node("Sub", {"x", "mean"}, {"d"});
  if (pow) m.node("Pow", {"d", "two"}, {"sq"});
  else m.node("Mul", {"d", "d"}, {"sq"});
  set_ints(m.node("ReduceMean", {"sq"}, {"var"}), "axes", {-1});
  m.node("Add", {"var", "eps"}, {"ve"});
  m.node("Sqrt", {"ve"}, {"sd"});
  if (!affine) {
    m.node("Div", {"d", "sd"}, {"y"});
    return;
  }
  std::vector<float> g(64), b(64);
  for (int i = 0; i < 64; ++i) {
    g[static_cast<size_t>(i)] = 0.5f + 0.01f * static_cast<float>(i);
    b[static_cast<size_t>(i)] = 0.1f * static_cast<float>(i % 7) - 0.3f;
  }
  m.initializer("gamma", g, {64}).initializer("beta", b, {64});
  m.node("Div", {"d", "sd"}, {"n"});
  m.node("Mul", {"n", "gamma"}, {"s"});
  m.node("Add", {"beta", "s"}, {"y"});
}

// x [rows, 64] as [rows, channels, 64 / channels], convolved (kernel 3, same padding, a bias)
// into c with as many channels (or `filters`), `groups` groups, then into y by `activation` (one
// node, or the SiLU pair; none when empty). With `leaky`, the convolution reads l, a leaky ReLU
// (alpha 0.2) of the image.
void conv_nodes(ModelBuilder& m, int64_t channels, int64_t groups, const std::string& activation, int64_t filters = 0,
                bool leaky = false) {
  const int64_t cg = channels / groups;
  if (filters == 0) filters = channels;
  std::vector<float> w(static_cast<size_t>(filters * cg * 3)), b(static_cast<size_t>(filters));
  for (size_t i = 0; i < w.size(); ++i) w[i] = 0.3f * std::sin(static_cast<float>(i) + 1.0f);
  for (size_t i = 0; i < b.size(); ++i) b[i] = 0.05f * static_cast<float>(i) - 0.1f;
  m.initializer("w", w, {filters, cg, 3}).initializer("b", b, {filters});
  m.initializer_i64("shape", {0, channels, 64 / channels}, {3});
  m.node("Reshape", {"x", "shape"}, {"image"});
  if (leaky) {
    auto* alpha = m.node("LeakyRelu", {"image"}, {"l"}).add_attribute();
    alpha->set_name("alpha");
    alpha->set_type(onnx::AttributeProto::FLOAT);
    alpha->set_f(0.2f);
  }
  auto& conv = m.node("Conv", {leaky ? "l" : "image", "w", "b"}, {"c"}, "conv");
  set_ints(conv, "pads", {1, 1});
  testing::set_int(conv, "group", groups);
  if (activation.empty()) return;  // the caller reads c
  if (activation == "Silu") {
    m.node("Sigmoid", {"c"}, {"s"});
    m.node("Mul", {"c", "s"}, {"y"});
  } else {
    m.node(activation, {"c"}, {"y"});
  }
}

// c = a convolution of 16 filters (k 3, pad 1) over x as [rows, 2, 32]: enough filters and
// positions for the packed product.
void wide_conv_nodes(ModelBuilder& m, bool bias) {
  std::vector<float> w(16 * 2 * 3), b(16);
  for (size_t i = 0; i < w.size(); ++i) w[i] = 0.3f * std::cos(static_cast<float>(i));
  for (size_t i = 0; i < b.size(); ++i) b[i] = 0.1f - 0.02f * static_cast<float>(i);
  m.initializer("w", w, {16, 2, 3}).initializer("b", b, {16});
  m.initializer_i64("shape", {0, 2, 32}, {3});
  m.node("Reshape", {"x", "shape"}, {"image"});
  std::vector<std::string> inputs{"image", "w"};
  if (bias) inputs.push_back("b");
  set_ints(m.node("Conv", inputs, {"c"}, "conv"), "pads", {1, 1});
}

// y = Transpose(v, perm 0 2 1) + a constant of `shape` (the constant the first operand when
// `swapped`).
void transposed_sum_nodes(ModelBuilder& m, const std::string& v, const std::vector<int64_t>& shape, bool swapped) {
  int64_t count = 1;
  for (int64_t d : shape) count *= d;
  std::vector<float> a(static_cast<size_t>(count));
  for (size_t i = 0; i < a.size(); ++i) a[i] = 0.01f * static_cast<float>(i % 97) - 0.3f;
  m.initializer("addend", a, shape);
  set_ints(m.node("Transpose", {v}, {"t"}), "perm", {0, 2, 1});
  m.node("Add", swapped ? std::vector<std::string>{"addend", "t"} : std::vector<std::string>{"t", "addend"}, {"y"});
}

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
      {"gelu, divided by sqrt 2", [](ModelBuilder& m) { gelu_erf_nodes(m, "x"); },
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
      {"matmul of one column + its bias, on every row",
       [](ModelBuilder& m) {
         std::vector<float> w(64);
         for (int i = 0; i < 64; ++i) w[static_cast<size_t>(i)] = 0.01f * static_cast<float>(i % 7) - 0.02f;
         m.initializer("w", w, {64, 1}).initializer("b", {0.75f}, {1});
         m.node("MatMul", {"x", "w"}, {"p"});
         m.node("Add", {"p", "b"}, {"y"});
       },
       nullptr, 1},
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
      {"gelu, tanh form", [](ModelBuilder& m) { gelu_tanh_nodes(m, false); }, gelu_tanh, 1},
      {"gelu, tanh form with the cube a power", [](ModelBuilder& m) { gelu_tanh_nodes(m, true); }, gelu_tanh, 1},
      {"gelu, tanh form whose cube is also an output",
       [](ModelBuilder& m) {
         gelu_tanh_nodes(m, false);
         m.output("cube", ElementType::Float, {"rows", 64});
       },
       gelu_tanh, 9},
      {"matmul of a transposed operand",
       [](ModelBuilder& m) {
         set_ints(m.node("Transpose", {"x"}, {"t"}), "perm", {1, 0});
         m.node("MatMul", {"x", "t"}, {"y"});
       },
       nullptr, 1, 1e-4},
      {"batched matmul of two transposed operands",
       [](ModelBuilder& m) {
         m.initializer_i64("shape", {0, 8, 8}, {3});
         m.node("Reshape", {"x", "shape"}, {"v"});
         set_ints(m.node("Transpose", {"v"}, {"a"}), "perm", {0, 2, 1});
         set_ints(m.node("Transpose", {"v"}, {"b"}), "perm", {0, 2, 1});
         m.node("MatMul", {"a", "b"}, {"y"});
       },
       nullptr, 2, 1e-4},
      {"transposed product divided by a constant (attention scores)",
       [](ModelBuilder& m) {
         m.initializer("eight", {8.0f}, {});
         set_ints(m.node("Transpose", {"x"}, {"t"}), "perm", {1, 0});
         m.node("MatMul", {"x", "t"}, {"p"});
         m.node("Div", {"p", "eight"}, {"y"});
       },
       nullptr, 1, 1e-4},
      {"softmax of transposed product divided by a constant (attention weights)",
       [](ModelBuilder& m) { attention_weights_nodes(m, "y"); }, nullptr, 1, 1e-5},
      {"attention: the softmax of scaled scores times the values",
       [](ModelBuilder& m) {
         attention_weights_nodes(m, "w");
         m.node("MatMul", {"w", "x"}, {"y"});
       },
       nullptr, 1, 1e-5},
      {"attention whose values have a batch of their own (the weights made whole)",
       [](ModelBuilder& m) {
         attention_weights_nodes(m, "w");
         m.initializer_i64("axes", {0}, {1});
         m.node("Unsqueeze", {"x", "axes"}, {"u"});
         testing::set_int(m.node("Concat", {"u", "u"}, {"v"}), "axis", 0);
         m.node("MatMul", {"w", "v"}, {"y"});
       },
       nullptr, 3, 1e-5},
      {"softmax of a product over its first axis stays",
       [](ModelBuilder& m) {
         set_ints(m.node("Transpose", {"x"}, {"t"}), "perm", {1, 0});
         m.node("MatMul", {"x", "t"}, {"p"});
         testing::set_int(m.node("Softmax", {"p"}, {"y"}), "axis", 0);
       },
       nullptr, 2, 1e-5},
      {"softmax of a product that is also an output",
       [](ModelBuilder& m) {
         set_ints(m.node("Transpose", {"x"}, {"t"}), "perm", {1, 0});
         m.node("MatMul", {"x", "t"}, {"p"});
         m.node("Softmax", {"p"}, {"y"});
         m.output("p", ElementType::Float, {"rows", "rows"});
       },
       nullptr, 2, 1e-5},
      {"constant times a product",
       [w_and_bias](ModelBuilder& m) {
         w_and_bias(m);
         m.initializer("c", {0.375f}, {});
         m.node("MatMul", {"x", "w"}, {"p"});
         m.node("Mul", {"c", "p"}, {"y"});
       },
       [](double x) { return 0.75 * x; }, 1},
      {"a product divided by a one-element vector stays",
       [w_and_bias](ModelBuilder& m) {
         w_and_bias(m);
         m.initializer("c", {4.0f}, {1});
         m.node("MatMul", {"x", "w"}, {"p"});
         m.node("Div", {"p", "c"}, {"y"});
       },
       [](double x) { return 0.5 * x; }, 2},
      {"matmul + bias, halved: the weights and bias are scaled",
       [w_and_bias](ModelBuilder& m) {
         w_and_bias(m);
         m.initializer("half", {0.5f}, {});
         m.node("MatMul", {"x", "w"}, {"p"});
         m.node("Add", {"p", "b"}, {"q"});
         m.node("Mul", {"q", "half"}, {"y"});
       },
       [](double x) { return x + 0.125; }, 1},
      {"matmul + bias + silu",
       [w_and_bias](ModelBuilder& m) {
         w_and_bias(m);
         m.node("MatMul", {"x", "w"}, {"p"});
         m.node("Add", {"p", "b"}, {"q"});
         m.node("Sigmoid", {"q"}, {"s"});
         m.node("Mul", {"q", "s"}, {"y"});
       },
       [](double x) { return (2 * x + 0.25) / (1 + std::exp(-(2 * x + 0.25))); }, 1},
      {"matmul + bias read twice keeps its own value past an activation",
       [w_and_bias](ModelBuilder& m) {
         w_and_bias(m);
         m.node("MatMul", {"x", "w"}, {"p"});
         m.node("Add", {"p", "b"}, {"q"});
         m.node("Relu", {"q"}, {"r"});
         m.node("Add", {"r", "q"}, {"y"});
       },
       [](double x) { return std::max(2 * x + 0.25, 0.0) + 2 * x + 0.25; }, 3},
      {"a transpose of other axes stays",
       [](ModelBuilder& m) {
         std::vector<float> w(64 * 8);
         for (size_t i = 0; i < w.size(); ++i) w[i] = 0.01f * static_cast<float>(i % 13) - 0.05f;
         m.initializer("w", w, {64, 8}).initializer_i64("axes", {0}, {1});
         m.node("Unsqueeze", {"x", "axes"}, {"u"});
         set_ints(m.node("Transpose", {"u"}, {"t"}), "perm", {1, 0, 2});
         m.node("MatMul", {"t", "w"}, {"y"});
       },
       nullptr, 3},
      {"layer normalisation as reductions, scale and bias", [](ModelBuilder& m) { layer_norm_nodes(m, false, true); }, nullptr, 1},
      {"layer normalisation as reductions, square as a power", [](ModelBuilder& m) { layer_norm_nodes(m, true, false); }, nullptr, 1},
      {"layer normalisation whose deviations are also an output",
       [](ModelBuilder& m) {
         layer_norm_nodes(m, false, true);
         m.output("d", ElementType::Float, {"rows", 64});
       },
       nullptr, 9},
      {"conv + relu", [](ModelBuilder& m) { conv_nodes(m, 4, 1, "Relu"); }, nullptr, 2},
      {"conv + silu", [](ModelBuilder& m) { conv_nodes(m, 2, 1, "Silu"); }, nullptr, 2},
      {"depthwise conv + tanh", [](ModelBuilder& m) { conv_nodes(m, 8, 8, "Tanh"); }, nullptr, 2},
      {"grouped conv + sigmoid", [](ModelBuilder& m) { conv_nodes(m, 4, 2, "Sigmoid"); }, nullptr, 2},
      {"conv + gelu, erf form",
       [](ModelBuilder& m) {
         conv_nodes(m, 4, 1, "");
         gelu_erf_nodes(m, "c");
       },
       nullptr, 2},
      {"conv + gelu, transposed, plus a constant of positions by filters",
       [](ModelBuilder& m) {
         wide_conv_nodes(m, true);
         gelu_erf_nodes(m, "c", "a");
         transposed_sum_nodes(m, "a", {32, 16}, false);
       },
       nullptr, 2},
      {"conv without bias, transposed, plus one value per filter, operands swapped",
       [](ModelBuilder& m) {
         wide_conv_nodes(m, false);
         transposed_sum_nodes(m, "c", {1, 1, 16}, true);
       },
       nullptr, 2},
      {"conv, transposed, plus one value per position",
       [](ModelBuilder& m) {
         wide_conv_nodes(m, true);
         transposed_sum_nodes(m, "c", {32, 1}, false);
       },
       nullptr, 2},
      {"conv + relu too small for the packed product, transposed, plus a constant",
       [](ModelBuilder& m) {
         conv_nodes(m, 4, 1, "");
         m.node("Relu", {"c"}, {"r"});
         transposed_sum_nodes(m, "r", {16, 4}, false);
       },
       nullptr, 2},
      {"conv transposed, the transposition also an output",
       [](ModelBuilder& m) {
         wide_conv_nodes(m, true);
         transposed_sum_nodes(m, "c", {32, 16}, false);
         m.output("t", ElementType::Float, {"rows", 32, 16});
       },
       nullptr, 4},
      {"squares of two slices added, as powers",
       [](ModelBuilder& m) { slice_squares_nodes(m, {0, 32}, {32, std::numeric_limits<int64_t>::max()}, 1, true); },
       nullptr, 1},
      {"squares of two slices added, as products, bounds from the end, one of length one broadcast",
       [](ModelBuilder& m) { slice_squares_nodes(m, {-64, -32}, {5, 6}, -1, false); }, nullptr, 1},
      {"squares of the first row and the others added",
       [](ModelBuilder& m) { slice_squares_nodes(m, {0, 1}, {1, std::numeric_limits<int64_t>::max()}, 0, true); },
       nullptr, 1},
      {"a square that is also an output stays",
       [](ModelBuilder& m) {
         slice_squares_nodes(m, {0, 32}, {32, 64}, 1, true);
         m.output("qa", ElementType::Float, {"rows", 32});
       },
       nullptr, 5},
      // The leaky ReLU of the image goes into the convolution: applied as the padded copy is
      // made (one channel of 64 positions, 8 filters) or to a copy of the image.
      {"leaky relu + conv + tanh, taps read in place", [](ModelBuilder& m) { conv_nodes(m, 1, 1, "Tanh", 8, true); },
       nullptr, 2, 1e-5},
      {"leaky relu + conv + relu", [](ModelBuilder& m) { conv_nodes(m, 4, 1, "Relu", 4, true); }, nullptr, 2, 1e-5},
      {"leaky relu read twice keeps its own value",
       [](ModelBuilder& m) {
         conv_nodes(m, 4, 1, "Relu", 4, true);
         m.graph().mutable_node(m.graph().node_size() - 1)->set_output(0, "r");
         m.node("Add", {"l", "r"}, {"y"});
       },
       nullptr, 3, 1e-5},  // Reshape, LeakyRelu, the convolution with its ReLU and the sum
      // A convolution's result plus another value: the convolution adds it, block by block
      // (a residual of the result's shape over 64 positions) or after it (a short output, a
      // constant broadcast over the positions).
      {"conv plus a residual, added block by block",
       [](ModelBuilder& m) {
         conv_nodes(m, 1, 1, "Relu", 8, true);
         m.graph().mutable_node(m.graph().node_size() - 1)->set_output(0, "r");
         std::vector<float> w2(8 * 8 * 3);
         for (size_t i = 0; i < w2.size(); ++i) w2[i] = 0.1f * std::cos(0.7f * static_cast<float>(i));
         m.initializer("w2", w2, {8, 8, 3});
         set_ints(m.node("Conv", {"r", "w2"}, {"c2"}, "conv2"), "pads", {1, 1});
         m.node("Add", {"c2", "r"}, {"y"});
       },
       nullptr, 3, 1e-5},
      {"conv plus its image, a short output",
       [](ModelBuilder& m) {
         conv_nodes(m, 4, 1, "");
         m.node("Add", {"image", "c"}, {"y"});
       },
       nullptr, 2, 1e-5},
      {"conv plus a constant broadcast over the positions",
       [](ModelBuilder& m) {
         conv_nodes(m, 4, 1, "");
         m.initializer("per_filter", {0.5f, -1.0f, 2.0f, 0.25f}, {4, 1});
         m.node("Add", {"c", "per_filter"}, {"y"});
       },
       nullptr, 2, 1e-5},
      {"conv read twice keeps its own value",
       [](ModelBuilder& m) {
         conv_nodes(m, 4, 1, "");
         m.node("Relu", {"c"}, {"r"});
         m.node("Add", {"r", "c"}, {"y"});
       },
       nullptr, 4},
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
        auto s = m.session(threads, level);
        ASSERT_TRUE(s) << s.error().message;
        auto r = s->run({{"x", input}});
        ASSERT_TRUE(r) << r.error().message;
        const auto y = r->at(0).value.values<float>();
        results.emplace_back(y.begin(), y.end());
      }
      if (g.fused_nodes > 0) {
        EXPECT_EQ(plan_nodes(m), g.fused_nodes);
      }
      const auto& plain = results[0];
      for (size_t k = 1; k < results.size(); ++k) {
        ASSERT_EQ(results[k].size(), plain.size());
        for (size_t i = 0; i < plain.size(); ++i) {
          ASSERT_NEAR(results[k][i], plain[i], g.tol * std::max(1.0f, std::abs(plain[i]))) << "element " << i << ", run " << k;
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

// The fused GELU of a convolution big enough for the packed product (16 filters, each a copy of
// the one channel) across the whole float range: the tails, zeros, infinities and NaN.
TEST(Fusion, ConvolutionGeluFollowsTheErfForm) {
  constexpr int64_t kLength = 1024;
  ModelBuilder m;
  m.input("x", ElementType::Float, {1, 1, kLength}).output("y", ElementType::Float, {1, 16, kLength});
  m.initializer("w", std::vector<float>(16, 1.0f), {16, 1, 1});
  m.node("Conv", {"x", "w"}, {"c"});
  gelu_erf_nodes(m, "c");
  std::vector<float> x(kLength);
  for (size_t i = 0; i < x.size(); ++i) x[i] = -12.0f + 24.0f * static_cast<float>(i) / static_cast<float>(x.size());
  const float inf = std::numeric_limits<float>::infinity();
  for (auto [i, v] : {std::pair{0, inf}, {1, -inf}, {2, NAN}, {3, 0.0f}, {4, -0.0f}, {5, 9.0f}, {6, -9.0f}, {7, 1e-30f}}) {
    x[static_cast<size_t>(i)] = v;
  }
  EXPECT_EQ(plan_nodes(m), 1u);
  auto s = m.session();
  ASSERT_TRUE(s) << s.error().message;
  auto r = s->run({{"x", Tensor::from(x, {1, 1, kLength})}});
  ASSERT_TRUE(r) << r.error().message;
  const auto y = r->at(0).value.values<float>();
  ASSERT_EQ(y.size(), 16 * x.size());
  for (size_t i = 0; i < y.size(); ++i) {
    const double v = x[i % x.size()];
    const double want = 0.5 * v * (1.0 + std::erf(v / kSqrt2));  // NaN for -infinity, as the nodes give
    if (std::isnan(want) || std::isinf(want)) {
      EXPECT_TRUE(std::isnan(want) ? std::isnan(y[i]) : y[i] == want) << "x = " << v << ", y = " << y[i];
    } else {
      EXPECT_NEAR(y[i], want, 3e-7 * std::max(1.0, std::abs(want))) << "x = " << v;
    }
  }
}

// A convolution whose filters are a windowed Fourier basis, as front ends export their short-time
// transforms.
struct FourierCase {
  std::string label;
  int64_t n = 0, hop = 0, pad_begin = 0, pad_end = 0, batch = 1, length = 0;
  char window = 'h';           // 'h' periodic Hann, 'r' rectangular, 'x' arbitrary positive
  double sine = -1.0;          // the sign the sine filters carry
  bool perturbed = false;      // one filter value off by 1e-3 of the window's peak: a learned filter
  bool bias = false;
  bool fused = true;
};

TEST(Fusion, FourierBasisConvolutionIsTheTransformOfEachFrame) {
  const std::vector<FourierCase> cases = {
      {"400-point Hann frames, hop 160, centred", 400, 160, 200, 200, 1, 3200, 'h'},
      {"64-point rectangular frames, the sines positive, two signals", 64, 16, 0, 0, 2, 1000, 'r', 1.0},
      {"odd length, an arbitrary window, uneven pads", 63, 7, 31, 5, 1, 500, 'x'},
      {"one filter value off: a learned filter stays a convolution", 64, 16, 0, 0, 1, 1000, 'h', -1.0, true, false, false},
      {"a bias stays a convolution", 64, 16, 0, 0, 1, 1000, 'h', -1.0, false, true, false},
  };
  std::mt19937 rng(11);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::uniform_real_distribution<float> uniform(0.2f, 1.0f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const int64_t bins = c.n / 2 + 1, rows = 2 * bins;
    std::vector<double> window(static_cast<size_t>(c.n));
    for (int64_t t = 0; t < c.n; ++t) {
      const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(t) / static_cast<double>(c.n));
      window[static_cast<size_t>(t)] = static_cast<float>(c.window == 'h' ? hann : c.window == 'r' ? 1.0 : uniform(rng));
    }
    // Each filter value rounded once to float from the exact product.
    std::vector<float> w(static_cast<size_t>(rows * c.n));
    for (int64_t k = 0; k < bins; ++k) {
      for (int64_t t = 0; t < c.n; ++t) {
        const double angle = 2 * M_PI * static_cast<double>(k * t) / static_cast<double>(c.n);
        w[static_cast<size_t>(k * c.n + t)] = static_cast<float>(window[static_cast<size_t>(t)] * std::cos(angle));
        w[static_cast<size_t>((bins + k) * c.n + t)] = static_cast<float>(c.sine * window[static_cast<size_t>(t)] * std::sin(angle));
      }
    }
    if (c.perturbed) w[static_cast<size_t>(5 * c.n + 9)] += 1e-3f;
    ModelBuilder m;
    m.input("x", ElementType::Float, {c.batch, 1, c.length}).output("y", ElementType::Float, {});
    m.graph().mutable_output(0)->mutable_type()->mutable_tensor_type()->clear_shape();
    m.initializer("w", w, {rows, 1, c.n});
    std::vector<std::string> inputs{"x", "w"};
    if (c.bias) {
      m.initializer("b", std::vector<float>(static_cast<size_t>(rows), 0.5f), {rows});
      inputs.push_back("b");
    }
    auto& conv = m.node("Conv", inputs, {"y"});
    set_ints(conv, "strides", {c.hop});
    set_ints(conv, "pads", {c.pad_begin, c.pad_end});
    EXPECT_EQ(plan_ops(m), std::vector<std::string>{c.fused ? "FourierConv" : "Conv"});
    // A large constant part: the sums of most bins cancel, which a float product over the long
    // filters rounds at some 1e-7 of the products' magnitudes.
    std::vector<float> x(static_cast<size_t>(c.batch * c.length));
    for (float& v : x) v = 100.0f + normal(rng);
    const int64_t positions = (c.length + c.pad_begin + c.pad_end - c.n) / c.hop + 1;
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      auto s = m.session(threads);
      ASSERT_TRUE(s) << s.error().message;
      auto r = s->run({{"x", Tensor::from(x, {c.batch, 1, c.length})}});
      ASSERT_TRUE(r) << r.error().message;
      ASSERT_EQ(r->at(0).value.shape(), (Shape{c.batch, rows, positions}));
      const auto y = r->at(0).value.values<float>();
      for (int64_t b = 0; b < c.batch; ++b) {
        for (int64_t row = 0; row < rows; ++row) {
          const int64_t k = row % bins;
          for (int64_t p = 0; p < positions; ++p) {
            // The exact transform of the windowed frame when fused (the float filters' own
            // rounding set aside), else the convolution by the filters as they are.
            double want = c.bias ? 0.5 : 0.0, magnitude = 0.0;  // of the windowed frame, or of the products
            for (int64_t t = 0; t < c.n; ++t) {
              const int64_t at = p * c.hop - c.pad_begin + t;
              if (at < 0 || at >= c.length) continue;
              const double v = x[static_cast<size_t>(b * c.length + at)];
              const double angle = 2 * M_PI * static_cast<double>(k * t % c.n) / static_cast<double>(c.n);
              const double basis = row < bins ? std::cos(angle) : c.sine * std::sin(angle);
              const double f = c.fused ? window[static_cast<size_t>(t)] * basis : w[static_cast<size_t>(row * c.n + t)];
              want += v * f;
              magnitude += std::abs(v * (c.fused ? window[static_cast<size_t>(t)] : f));
            }
            const double got = y[static_cast<size_t>((b * rows + row) * positions + p)];
            const double tol = 1e-7 * std::abs(want) + (c.fused ? 1e-12 : 1e-6) * magnitude;
            ASSERT_NEAR(got, want, tol) << "signal " << b << ", filter " << row << ", position " << p;
          }
        }
      }
    }
  }
}

// Multi-head attention as exported: the projections' rows [B, T, H * D] split into heads, the keys
// transposed by depth, the scores scaled, their softmax times the values, the heads put back side
// by side. Fused, one node reads the rows in place; its register tiles are 6 rows by 16 keys or
// value columns, and blocks of rows share out long score rows.
struct AttentionCase {
  std::string label;
  int64_t batch = 1, heads = 1, queries = 1, keys = 1, depth = 64, value_depth = 64;
  bool shared_keys = false;  // keys and values of one batch entry, met by every entry's queries
  bool fused = true;
};

TEST(Fusion, AttentionMatchesPlainLoopsAcrossItsTileEdges) {
  const std::vector<AttentionCase> cases = {
      {"one query, one key", 1, 2, 1, 1},
      {"five queries, a key short of a panel", 1, 3, 5, 15},
      {"one tile of queries, one panel of keys", 1, 2, 6, 16},
      {"a query past a tile, a key past a panel", 2, 2, 7, 17},
      {"odd depth and value depth", 1, 3, 17, 33, 7, 20},
      {"three tiles of rows, value depth one past a panel", 1, 2, 33, 5, 64, 17},
      {"long keys: the rows in three blocks", 1, 2, 40, 3000, 9, 16},
      {"keys and values of one batch entry for two", 2, 2, 7, 17, 64, 64, true},
      {"scores that are also an output stay as they are", 1, 2, 7, 17, 64, 64, false, false},
  };
  std::mt19937 rng(7);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const int64_t h = c.heads, d = c.depth, dv = c.value_depth, kv_batch = c.shared_keys ? 1 : c.batch;
    const float scale = 1.0f / std::sqrt(static_cast<float>(d));
    ModelBuilder m;
    m.input("q", ElementType::Float, {"batch", "queries", h * d}).input("k", ElementType::Float, {"kv", "keys", h * d});
    m.input("v", ElementType::Float, {"kv", "keys", h * dv}).output("y", ElementType::Float, {});
    m.graph().mutable_output(0)->mutable_type()->mutable_tensor_type()->clear_shape();
    m.initializer_i64("heads", {0, 0, h, d}, {4}).initializer_i64("value_heads", {0, 0, h, dv}, {4});
    m.initializer_i64("joined", {0, 0, h * dv}, {3}).initializer("scale", {scale}, {});
    m.node("Reshape", {"q", "heads"}, {"qh"});
    m.node("Reshape", {"k", "heads"}, {"kh"});
    m.node("Reshape", {"v", "value_heads"}, {"vh"});
    set_ints(m.node("Transpose", {"qh"}, {"qt"}), "perm", {0, 2, 1, 3});
    set_ints(m.node("Transpose", {"kh"}, {"kt"}), "perm", {0, 2, 3, 1});
    set_ints(m.node("Transpose", {"vh"}, {"vt"}), "perm", {0, 2, 1, 3});
    m.node("MatMul", {"qt", "kt"}, {"p"});
    m.node("Mul", {"p", "scale"}, {"s"});
    m.node("Softmax", {"s"}, {"w"});
    m.node("MatMul", {"w", "vt"}, {"o"});
    set_ints(m.node("Transpose", {"o"}, {"ot"}), "perm", {0, 2, 1, 3});
    m.node("Reshape", {"ot", "joined"}, {"y"});
    if (!c.fused) m.output("s", ElementType::Float, {});
    const auto ops = plan_ops(m);
    EXPECT_EQ(std::ranges::count(ops, "Attention"), c.fused ? 1 : 0);
    EXPECT_EQ(std::ranges::count(ops, "Transpose"), c.fused ? 0 : 4);
    auto fill = [&](int64_t n) {
      std::vector<float> x(static_cast<size_t>(n));
      for (float& e : x) e = normal(rng);
      return x;
    };
    const auto q = fill(c.batch * c.queries * h * d), k = fill(kv_batch * c.keys * h * d);
    const auto v = fill(kv_batch * c.keys * h * dv);
    // The plain loops, in double.
    std::vector<double> want(static_cast<size_t>(c.batch * c.queries * h * dv)), w(static_cast<size_t>(c.keys));
    for (int64_t b = 0; b < c.batch; ++b) {
      const int64_t kb = c.shared_keys ? 0 : b;
      for (int64_t head = 0; head < h; ++head) {
        for (int64_t t = 0; t < c.queries; ++t) {
          double top = -INFINITY, sum = 0.0;
          for (int64_t j = 0; j < c.keys; ++j) {
            double dot = 0.0;
            for (int64_t e = 0; e < d; ++e) {
              dot += static_cast<double>(q[static_cast<size_t>(((b * c.queries + t) * h + head) * d + e)]) *
                     k[static_cast<size_t>(((kb * c.keys + j) * h + head) * d + e)];
            }
            w[static_cast<size_t>(j)] = scale * dot;
            top = std::max(top, w[static_cast<size_t>(j)]);
          }
          for (double& e : w) sum += e = std::exp(e - top);
          for (int64_t e = 0; e < dv; ++e) {
            double acc = 0.0;
            for (int64_t j = 0; j < c.keys; ++j) {
              acc += w[static_cast<size_t>(j)] * v[static_cast<size_t>(((kb * c.keys + j) * h + head) * dv + e)];
            }
            want[static_cast<size_t>(((b * c.queries + t) * h + head) * dv + e)] = acc / sum;
          }
        }
      }
    }
    for (auto cap : {detail::MatvecKernels::Avx2, detail::MatvecKernels::Portable}) {
      for (int threads : {1, 4}) {
        SCOPED_TRACE(std::string(cap == detail::MatvecKernels::Portable ? "portable" : "avx2") + " cap, " +
                     std::to_string(threads) + " threads");
        const testing::KernelCapScope restore{cap};
        auto s = m.session(threads);
        ASSERT_TRUE(s) << s.error().message;
        auto r = s->run({{"q", Tensor::from(q, {c.batch, c.queries, h * d})},
                         {"k", Tensor::from(k, {kv_batch, c.keys, h * d})},
                         {"v", Tensor::from(v, {kv_batch, c.keys, h * dv})}});
        ASSERT_TRUE(r) << r.error().message;
        ASSERT_EQ(r->at(0).value.shape(), (Shape{c.batch, c.queries, h * dv}));
        const auto y = r->at(0).value.values<float>();
        for (size_t i = 0; i < want.size(); ++i) {
          ASSERT_NEAR(y[i], want[i], 2e-6 * std::max(1.0, std::abs(want[i]))) << "element " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vonnx
