// The com.microsoft operators that exported transformer and quantised models use (FastGelu,
// FusedMatMul, SkipLayerNormalization, DynamicQuantizeLSTM), checked against their formulas in
// double precision, the quantised LSTM against the float LSTM on its dequantised weights; and what
// operator sets 18 to 20 changed of the operators such a model uses (a real STFT signal without
// its last axis, DFT's axis as an input).
#include <cmath>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "model_builder.h"

namespace vonnx {
namespace contrib_ops_test {
namespace {

using testing::ModelBuilder;

ModelBuilder contrib_model(int64_t opset = 17) {
  ModelBuilder m(opset);
  auto* o = m.model().add_opset_import();
  o->set_domain("com.microsoft");
  o->set_version(1);
  return m;
}

void set_float(onnx::NodeProto& n, const std::string& key, float v) {
  auto* a = n.add_attribute();
  a->set_name(key);
  a->set_type(onnx::AttributeProto::FLOAT);
  a->set_f(v);
}

void set_string(onnx::NodeProto& n, const std::string& key, const std::string& v) {
  auto* a = n.add_attribute();
  a->set_name(key);
  a->set_type(onnx::AttributeProto::STRING);
  a->set_s(v);
}

std::vector<float> values(const Tensor& t) { return {t.values<float>().begin(), t.values<float>().end()}; }

std::vector<float> random_values(int64_t n, unsigned seed, float scale = 1.0f) {
  std::mt19937 rng(seed);
  auto v = testing::random_values(n, rng);
  for (float& x : v) x *= scale;
  return v;
}

double gelu_tanh(double x) { return 0.5 * x * (1.0 + std::tanh(std::sqrt(2.0 / M_PI) * (x + 0.044715 * x * x * x))); }

// One single-node model of a contrib operator: its float inputs (constant ones as initialisers),
// the attributes, and the expected outputs computed from the inputs.
struct ContribCase {
  std::string name, op;
  std::vector<std::pair<std::string, std::vector<int64_t>>> inputs;  // the first is the graph input
  std::vector<std::string> outputs;
  std::function<void(onnx::NodeProto&)> attributes;
  // Expected outputs from the input values, in the order of `outputs`.
  std::function<std::vector<std::vector<double>>(const std::vector<std::vector<float>>&)> expected;
};

TEST(ContribOperators, MatchTheirFormulas) {
  const std::vector<ContribCase> cases = {
      {"FastGelu with a bias over the last axis", "FastGelu", {{"x", {2, 3, 5}}, {"bias", {5}}}, {"y"}, nullptr,
       [](const auto& in) {
         std::vector<double> y;
         for (size_t i = 0; i < in[0].size(); ++i) y.push_back(gelu_tanh(in[0][i] + in[1][i % 5]));
         return std::vector<std::vector<double>>{y};
       }},
      {"FastGelu without a bias", "FastGelu", {{"x", {4, 7}}}, {"y"}, nullptr,
       [](const auto& in) {
         std::vector<double> y;
         for (float v : in[0]) y.push_back(gelu_tanh(v));
         return std::vector<std::vector<double>>{y};
       }},
      {"FusedMatMul of a transposed batch of a by b, scaled", "FusedMatMul", {{"a", {2, 4, 3}}, {"b", {4, 5}}}, {"y"},
       [](onnx::NodeProto& n) {
         testing::set_int(n, "transA", 1);
         set_float(n, "alpha", 0.5f);
       },
       [](const auto& in) {
         std::vector<double> y;  // [2, 3, 5] = 0.5 * a[i]^T b
         for (int b = 0; b < 2; ++b)
           for (int i = 0; i < 3; ++i)
             for (int j = 0; j < 5; ++j) {
               double acc = 0;
               for (int p = 0; p < 4; ++p) acc += static_cast<double>(in[0][(b * 4 + p) * 3 + i]) * in[1][p * 5 + j];
               y.push_back(0.5 * acc);
             }
         return std::vector<std::vector<double>>{y};
       }},
      {"FusedMatMul by a transposed b", "FusedMatMul", {{"a", {3, 4}}, {"b", {5, 4}}}, {"y"},
       [](onnx::NodeProto& n) { testing::set_int(n, "transB", 1); },
       [](const auto& in) {
         std::vector<double> y;
         for (int i = 0; i < 3; ++i)
           for (int j = 0; j < 5; ++j) {
             double acc = 0;
             for (int p = 0; p < 4; ++p) acc += static_cast<double>(in[0][i * 4 + p]) * in[1][j * 4 + p];
             y.push_back(acc);
           }
         return std::vector<std::vector<double>>{y};
       }},
      {"SkipLayerNormalization with beta and bias, its statistics and its sum", "SkipLayerNormalization",
       {{"x", {2, 3, 8}}, {"skip", {3, 8}}, {"gamma", {8}}, {"beta", {8}}, {"bias", {8}}},
       {"y", "mean", "inv_std", "sum"}, [](onnx::NodeProto& n) { set_float(n, "epsilon", 1e-5f); },
       [](const auto& in) {
         std::vector<double> y, mean, inv, sum;
         for (int r = 0; r < 6; ++r) {
           std::vector<double> row;
           for (int i = 0; i < 8; ++i) row.push_back(static_cast<double>(in[0][r * 8 + i]) + in[1][(r % 3) * 8 + i] + in[4][i]);
           double m = 0, v = 0;
           for (double x : row) m += x / 8;
           for (double x : row) v += (x - m) * (x - m) / 8;
           const double k = 1.0 / std::sqrt(v + 1e-5);
           for (int i = 0; i < 8; ++i) y.push_back((row[static_cast<size_t>(i)] - m) * k * in[2][i] + in[3][i]);
           mean.push_back(m);
           inv.push_back(k);
           sum.insert(sum.end(), row.begin(), row.end());
         }
         return std::vector<std::vector<double>>{y, mean, inv, sum};
       }},
  };
  unsigned seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder m = contrib_model();
    std::vector<std::vector<float>> in;
    std::vector<std::string> names;
    for (size_t k = 0; k < c.inputs.size(); ++k) {
      const auto& [name, dims] = c.inputs[k];
      int64_t n = 1;
      for (int64_t d : dims) n *= d;
      in.push_back(random_values(n, seed++, 2.0f));
      names.push_back(name);
      if (k == 0) {
        std::vector<testing::Dim> shape(dims.begin(), dims.end());
        m.input(name, ElementType::Float, shape);
      } else {
        m.initializer(name, in.back(), dims);
      }
    }
    for (const auto& o : c.outputs) m.output(o, ElementType::Float, {});
    auto& node = m.node(c.op, names, c.outputs);
    node.set_domain("com.microsoft");
    if (c.attributes) c.attributes(node);
    auto s = m.session();
    ASSERT_TRUE(s) << s.error().message;
    auto r = s->run({{names[0], Tensor::from(in[0], Shape(c.inputs[0].second.begin(), c.inputs[0].second.end()))}});
    ASSERT_TRUE(r) << r.error().message;
    const auto want = c.expected(in);
    ASSERT_EQ(r->size(), want.size());
    for (size_t o = 0; o < want.size(); ++o) {
      const auto got = values(r->at(o).value);
      ASSERT_EQ(got.size(), want[o].size()) << c.outputs[o];
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i], want[o][i], 2e-5 * (1 + std::fabs(want[o][i]))) << c.outputs[o] << " " << i;
      }
    }
  }
}

constexpr int64_t kIn = 6, kHidden = 5, kDirs = 2, kSeq = 7;

// int8 weights [dirs, depth, 4 * hidden] with one scale per direction.
struct Quantized {
  std::vector<int8_t> q;
  std::vector<float> scale;
};

Quantized quantize(const std::vector<float>& w, int64_t depth) {
  Quantized out;
  const auto per_dir = static_cast<size_t>(depth * 4 * kHidden);
  for (int64_t d = 0; d < kDirs; ++d) {
    float hi = 0;
    for (size_t i = 0; i < per_dir; ++i) hi = std::max(hi, std::fabs(w[d * per_dir + i]));
    const float scale = hi / 127.0f;
    out.scale.push_back(scale);
    for (size_t i = 0; i < per_dir; ++i) out.q.push_back(static_cast<int8_t>(std::nearbyint(w[d * per_dir + i] / scale)));
  }
  return out;
}

void int8_initializer(ModelBuilder& m, const std::string& name, const std::vector<int8_t>& v, const std::vector<int64_t>& dims) {
  auto* t = m.graph().add_initializer();
  t->set_name(name);
  t->set_data_type(onnx::TensorProto::INT8);
  for (int64_t d : dims) t->add_dims(d);
  t->set_raw_data(std::string(reinterpret_cast<const char*>(v.data()), v.size()));
}

// W or R of the float LSTM [dirs, 4 * hidden, depth] from the 8-bit form [dirs, depth, 4 * hidden].
std::vector<float> dequantized(const Quantized& q, int64_t depth) {
  const int64_t g4 = 4 * kHidden;
  std::vector<float> out(q.q.size());
  for (int64_t d = 0; d < kDirs; ++d)
    for (int64_t p = 0; p < depth; ++p)
      for (int64_t j = 0; j < g4; ++j)
        out[static_cast<size_t>((d * g4 + j) * depth + p)] = q.q[static_cast<size_t>((d * depth + p) * g4 + j)] * q.scale[static_cast<size_t>(d)];
  return out;
}

// The 8-bit LSTM quantises its input and each hidden state to 8 bits: its outputs stay within a
// few steps of those quantisations of the float LSTM's on the same (dequantised) weights.
TEST(ContribOperators, DynamicQuantizeLstmFollowsTheFloatLstmOnItsDequantisedWeights) {
  const int64_t g4 = 4 * kHidden;
  const Quantized w = quantize(random_values(kDirs * kIn * g4, 11, 0.5f), kIn);
  const Quantized r = quantize(random_values(kDirs * kHidden * g4, 12, 0.5f), kHidden);
  const auto bias = random_values(kDirs * 2 * g4, 13, 0.3f);
  const auto x = random_values(kSeq * kIn, 14);

  ModelBuilder q = contrib_model();
  q.input("X", ElementType::Float, {kSeq, 1, kIn});
  q.output("Y", ElementType::Float, {}).output("Y_h", ElementType::Float, {}).output("Y_c", ElementType::Float, {});
  int8_initializer(q, "W", w.q, {kDirs, kIn, g4});
  int8_initializer(q, "R", r.q, {kDirs, kHidden, g4});
  int8_initializer(q, "zero", {0, 0}, {kDirs});
  q.initializer("B", bias, {kDirs, 2 * g4}).initializer("w_scale", w.scale, {kDirs}).initializer("r_scale", r.scale, {kDirs});
  auto& qn = q.node("DynamicQuantizeLSTM", {"X", "W", "R", "B", "", "", "", "", "w_scale", "zero", "r_scale", "zero"},
                    {"Y", "Y_h", "Y_c"});
  qn.set_domain("com.microsoft");
  set_string(qn, "direction", "bidirectional");
  testing::set_int(qn, "hidden_size", kHidden);

  ModelBuilder f;
  f.input("X", ElementType::Float, {kSeq, 1, kIn});
  f.output("Y", ElementType::Float, {}).output("Y_h", ElementType::Float, {}).output("Y_c", ElementType::Float, {});
  f.initializer("W", dequantized(w, kIn), {kDirs, g4, kIn}).initializer("R", dequantized(r, kHidden), {kDirs, g4, kHidden});
  f.initializer("B", bias, {kDirs, 2 * g4});
  auto& fn = f.node("LSTM", {"X", "W", "R", "B"}, {"Y", "Y_h", "Y_c"});
  set_string(fn, "direction", "bidirectional");
  testing::set_int(fn, "hidden_size", kHidden);

  auto qs = q.session();
  auto fs = f.session();
  ASSERT_TRUE(qs) << qs.error().message;
  ASSERT_TRUE(fs) << fs.error().message;
  const std::vector<NamedTensor> in = {{"X", Tensor::from(x, {kSeq, 1, kIn})}};
  auto qr = qs->run(in);
  auto fr = fs->run(in);
  ASSERT_TRUE(qr) << qr.error().message;
  ASSERT_TRUE(fr) << fr.error().message;
  double worst = 0;
  for (size_t o = 0; o < 3; ++o) {
    ASSERT_EQ(qr->at(o).value.shape(), fr->at(o).value.shape());
    const auto a = values(qr->at(o).value);
    const auto b = values(fr->at(o).value);
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(static_cast<double>(a[i]) - b[i]));
  }
  EXPECT_EQ(qr->at(0).value.shape(), (Shape{kSeq, kDirs, 1, kHidden}));
  // x spans [-1, 1) in 255 steps of about 0.008, h [-1, 1] likewise: a gate sums 6 + 5 products
  // of weights below 0.5 with errors of half a step.
  EXPECT_LT(worst, 0.03);
  EXPECT_GT(worst, 0.0) << "the inputs were not quantised";
}

TEST(ContribOperators, RefuseWhatTheyDoNotSupport) {
  ModelBuilder m = contrib_model();
  m.input("a", ElementType::Float, {2, 3, 3}).input("b", ElementType::Float, {2, 3, 3}).output("y", ElementType::Float, {});
  auto& n = m.node("FusedMatMul", {"a", "b"}, {"y"});
  n.set_domain("com.microsoft");
  testing::set_int(n, "transBatchA", 1);
  auto s = m.session();
  ASSERT_TRUE(s) << s.error().message;
  auto r = s->run({{"a", Tensor::zeros(ElementType::Float, {2, 3, 3})}, {"b", Tensor::zeros(ElementType::Float, {2, 3, 3})}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("transposed batch axes are not supported"), std::string::npos) << r.error().message;
}

// A real signal given as [batch, length] gives the spectrum of the same signal as [batch, length, 1];
// DFT of operator set 20 takes its axis as an input.
TEST(NewerOperatorSets, StftOfATwoDimensionalSignalAndDftWithItsAxisAsAnInput) {
  const int64_t length = 64;
  const auto signal = random_values(length, 21);
  auto stft = [&](const Shape& shape) {
    ModelBuilder m(17);
    std::vector<testing::Dim> dims(shape.begin(), shape.end());
    m.input("x", ElementType::Float, dims).output("y", ElementType::Float, {});
    m.initializer_i64("step", {8}, {}).initializer("window", std::vector<float>(16, 1.0f), {16});
    m.node("STFT", {"x", "step", "window"}, {"y"});
    auto s = m.session();
    EXPECT_TRUE(s) << s.error().message;
    auto r = s->run({{"x", Tensor::from(signal, shape)}});
    EXPECT_TRUE(r) << r.error().message;
    return r ? values(r->at(0).value) : std::vector<float>{};
  };
  const auto flat = stft({1, length});
  EXPECT_EQ(flat, stft({1, length, 1}));
  EXPECT_EQ(flat.size(), static_cast<size_t>(7 * 9 * 2));

  // [2, 4, 8, 1]: axis 1 has 4 entries, axis 2 (-2) has 8.
  auto dft = [&](int64_t opset, int64_t axis_attribute, int64_t axis_input) {
    ModelBuilder m(opset);
    m.input("x", ElementType::Float, {2, 4, 8, 1}).output("y", ElementType::Float, {});
    std::vector<std::string> inputs = {"x"};
    if (axis_input) {
      m.initializer_i64("axis", {axis_input}, {});
      inputs = {"x", "", "axis"};
    }
    auto& n = m.node("DFT", inputs, {"y"});
    if (axis_attribute) testing::set_int(n, "axis", axis_attribute);
    auto s = m.session();
    EXPECT_TRUE(s) << s.error().message;
    auto r = s->run({{"x", Tensor::from(signal, {2, 4, 8, 1})}});
    EXPECT_TRUE(r) << r.error().message;
    return r ? values(r->at(0).value) : std::vector<float>{};
  };
  const auto along_1 = dft(17, 0, 0);
  const auto along_2 = dft(17, 2, 0);
  EXPECT_NE(along_1, along_2);
  EXPECT_EQ(dft(20, 0, 1), along_1);
  EXPECT_EQ(dft(20, 0, 0), along_2);  // the input's default, -2
}

}  // namespace
}  // namespace contrib_ops_test
}  // namespace vonnx
