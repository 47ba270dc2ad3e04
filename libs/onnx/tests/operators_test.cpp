// Operators checked beyond their ONNX node tests: those whose node tests use element types this
// executor does not store (checked here on float data), and edge cases the node tests leave out.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "kernel_cap_scope.h"
#include "model_builder.h"
#include "ops/matvec.h"

namespace vonnx {
namespace {

using testing::ModelBuilder;
using testing::set_int;

struct OpCase {
  std::string label;
  std::vector<int64_t> ints;  // attribute values, by name below
  std::vector<std::string> int_names;
  std::vector<float> x;
  Shape shape;
  int64_t axis;
  std::vector<float> expected;
};

// CumSum over one axis, with its exclusive and reverse forms.
TEST(Operators, CumSum) {
  const std::vector<OpCase> cases = {
      {"1d", {}, {}, {1, 2, 3, 4, 5}, {5}, 0, {1, 3, 6, 10, 15}},
      {"exclusive", {1}, {"exclusive"}, {1, 2, 3, 4, 5}, {5}, 0, {0, 1, 3, 6, 10}},
      {"reverse", {1}, {"reverse"}, {1, 2, 3, 4, 5}, {5}, 0, {15, 14, 12, 9, 5}},
      {"reverse exclusive", {1, 1}, {"reverse", "exclusive"}, {1, 2, 3, 4, 5}, {5}, 0, {14, 12, 9, 5, 0}},
      {"2d axis 0", {}, {}, {1, 2, 3, 4, 5, 6}, {2, 3}, 0, {1, 2, 3, 5, 7, 9}},
      {"2d axis 1", {}, {}, {1, 2, 3, 4, 5, 6}, {2, 3}, 1, {1, 3, 6, 4, 9, 15}},
      {"2d axis -1", {}, {}, {1, 2, 3, 4, 5, 6}, {2, 3}, -1, {1, 3, 6, 4, 9, 15}},
  };
  for (const auto& c : cases) {
    ModelBuilder m;
    m.input("x", ElementType::Float, {}).output("y", ElementType::Float, {});
    m.graph().mutable_input(0)->mutable_type()->mutable_tensor_type()->clear_shape();
    m.graph().mutable_output(0)->mutable_type()->mutable_tensor_type()->clear_shape();
    m.initializer_i64("axis", {c.axis}, {});
    auto& n = m.node("CumSum", {"x", "axis"}, {"y"});
    for (size_t i = 0; i < c.ints.size(); ++i) set_int(n, c.int_names[i], c.ints[i]);
    auto s = m.session();
    ASSERT_TRUE(s) << s.error().message;
    auto r = s->run({{"x", Tensor::from(c.x, c.shape)}});
    ASSERT_TRUE(r) << c.label << ": " << r.error().message;
    const auto got = r->at(0).value.values<float>();
    EXPECT_EQ(std::vector<float>(got.begin(), got.end()), c.expected) << c.label;
  }
}

// Pad on the last axis copies the input's run of each row at once: runs clipped by negative pads
// (crops), reflected and edge columns around them, and whole rows of the constant when an outer
// axis is padded. Expected values written out by hand from the operator's definition.
TEST(Operators, PadAroundRowRuns) {
  struct Case {
    std::string label, mode;
    std::vector<int64_t> pads;  // begin of each axis, then end of each axis
    std::vector<float> expected;
    Shape shape;
  };
  // x = [[1, 2, 3, 4], [5, 6, 7, 8]]
  const std::vector<Case> cases = {
      {"reflect", "reflect", {0, 2, 0, 3}, {3, 2, 1, 2, 3, 4, 3, 2, 1, 7, 6, 5, 6, 7, 8, 7, 6, 5}, {2, 9}},
      {"edge", "edge", {0, 1, 0, 2}, {1, 1, 2, 3, 4, 4, 4, 5, 5, 6, 7, 8, 8, 8}, {2, 7}},
      {"crop the start, pad the end", "constant", {0, -1, 0, 2}, {2, 3, 4, 9, 9, 6, 7, 8, 9, 9}, {2, 5}},
      {"crop both ends", "constant", {0, -1, 0, -2}, {2, 6}, {2, 1}},
      {"an outer row of the constant", "constant", {1, 1, 0, 0}, {9, 9, 9, 9, 9, 9, 1, 2, 3, 4, 9, 5, 6, 7, 8}, {3, 5}},
  };
  for (const auto& c : cases) {
    ModelBuilder m;
    m.input("x", ElementType::Float, {2, 4}).output("y", ElementType::Float, {});
    m.graph().mutable_output(0)->mutable_type()->mutable_tensor_type()->clear_shape();
    m.initializer_i64("pads", c.pads, {4});
    m.initializer("value", {9.0f}, {});
    auto& n = m.node("Pad", {"x", "pads", "value"}, {"y"});
    auto* mode = n.add_attribute();
    mode->set_name("mode");
    mode->set_type(onnx::AttributeProto::STRING);
    mode->set_s(c.mode);
    auto s = m.session();
    ASSERT_TRUE(s) << s.error().message;
    auto r = s->run({{"x", Tensor::from(std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}, {2, 4})}});
    ASSERT_TRUE(r) << c.label << ": " << r.error().message;
    EXPECT_EQ(r->at(0).value.shape(), c.shape) << c.label;
    const auto got = r->at(0).value.values<float>();
    EXPECT_EQ(std::vector<float>(got.begin(), got.end()), c.expected) << c.label;
  }
}

// A long row (a signal) copies its run in parts over the threads; the reflected ends around it.
TEST(Operators, PadOfALongRowOnThreads) {
  constexpr int64_t kLength = 200000;  // 800 KB: several parts
  std::vector<float> x(kLength);
  for (int64_t i = 0; i < kLength; ++i) x[static_cast<size_t>(i)] = static_cast<float>(i);
  ModelBuilder m;
  m.input("x", ElementType::Float, {1, kLength}).output("y", ElementType::Float, {});
  m.graph().mutable_output(0)->mutable_type()->mutable_tensor_type()->clear_shape();
  m.initializer_i64("pads", {0, 3, 0, 5}, {4});
  auto& n = m.node("Pad", {"x", "pads"}, {"y"});
  auto* mode = n.add_attribute();
  mode->set_name("mode");
  mode->set_type(onnx::AttributeProto::STRING);
  mode->set_s("reflect");
  SessionOptions options;
  options.intra_op_threads = 4;
  auto s = m.session(options);
  ASSERT_TRUE(s) << s.error().message;
  auto r = s->run({{"x", Tensor::from(x, {1, kLength})}});
  ASSERT_TRUE(r) << r.error().message;
  const auto got = r->at(0).value.values<float>();
  ASSERT_EQ(got.size(), static_cast<size_t>(kLength + 8));
  for (int64_t j = 0; j < kLength + 8; ++j) {
    int64_t i = j - 3;
    if (i < 0) i = -i;
    if (i >= kLength) i = 2 * (kLength - 1) - i;
    ASSERT_EQ(got[static_cast<size_t>(j)], static_cast<float>(i)) << "column " << j;
  }
}

// Log against the library's logf: within 2 ulp over every binade of normal floats, the same
// result for zero, negatives, subnormals, infinities and NaN, each of those in a vector of normal
// values, and a tail shorter than a vector, in 512- and 256-bit vectors and the library's own.
TEST(Operators, LogMatchesTheLibraryOverTheFloatRange) {
  using limits = std::numeric_limits<float>;
  std::vector<float> x;
  for (int e = -126; e <= 127; ++e) {
    for (float m : {1.0f, 1.0000001f, 1.2f, 1.41421f, 1.4142137f, 1.5f, 1.9999999f}) x.push_back(std::ldexp(m, e));
  }
  for (float v : {0.9999999f, 0.99f, 1.01f, 2.718281828f, limits::max()}) x.push_back(v);
  const float specials[] = {0.0f, -0.0f, -1.0f, limits::denorm_min(), 1e-40f, limits::infinity(), -limits::infinity(),
                            limits::quiet_NaN()};
  for (size_t i = 0; i < std::size(specials); ++i) x.insert(x.begin() + static_cast<std::ptrdiff_t>(40 * i + 7), specials[i]);
  x.resize(x.size() / 16 * 16 + 5, 3.0f);  // a tail of 5
  const int64_t n = static_cast<int64_t>(x.size());
  ModelBuilder m;
  m.input("x", ElementType::Float, {n}).output("y", ElementType::Float, {n});
  m.node("Log", {"x"}, {"y"});
  for (auto cap : {detail::MatvecKernels::Widest, detail::MatvecKernels::Avx2, detail::MatvecKernels::Portable}) {
    SCOPED_TRACE(static_cast<int>(cap));
    const testing::KernelCapScope restore{cap};
    auto s = m.session();
    ASSERT_TRUE(s) << s.error().message;
    auto r = s->run({{"x", Tensor::from(x, {n})}});
    ASSERT_TRUE(r) << r.error().message;
    const auto got = r->at(0).value.values<float>();
    ASSERT_EQ(got.size(), x.size());
    for (size_t i = 0; i < x.size(); ++i) {
      const float want = std::log(x[i]);
      if (!std::isfinite(want)) {
        EXPECT_TRUE(std::isnan(want) ? std::isnan(got[i]) : got[i] == want) << "log(" << x[i] << ") = " << got[i];
        continue;
      }
      const int64_t ulps = std::abs(int64_t{std::bit_cast<int32_t>(got[i])} - std::bit_cast<int32_t>(want));
      EXPECT_LE(ulps, 2) << "log(" << x[i] << ") = " << got[i] << ", library " << want;
    }
  }
}

// Sin and Cos within one float step (the spacing of floats at the true value) of the sine and
// cosine taken in double precision, from tiny arguments to millions of radians (the phases a
// voice's harmonic source sums up), at the quadrant edges and past the vector range, and the
// special values as the library gives them, under every kernel cap.
TEST(Operators, SineAndCosineWithinOneFloatStepOverAWideRange) {
  using limits = std::numeric_limits<float>;
  std::vector<float> x;
  for (int e = -30; e <= 23; ++e) {
    for (float m : {1.0f, 1.0000001f, 1.2345678f, 1.5707964f, 1.9999999f}) {
      x.push_back(std::ldexp(m, e));
      x.push_back(-std::ldexp(m, e));
    }
  }
  for (int k = -12; k <= 12; ++k) {  // next to multiples of pi / 4, where the quadrant changes
    const float edge = static_cast<float>(k * 0.78539816339744830962);
    x.insert(x.end(), {std::nextafter(edge, -1e9f), edge, std::nextafter(edge, 1e9f)});
  }
  for (float v = -7000.0f; v < 7000.0f; v += 3.71f) x.push_back(v);  // a voice's phases
  for (float v : {3999999.5f, 4000000.0f, 4000000.5f, 1e7f, -3e9f, limits::max(), limits::denorm_min(), 1e-40f}) x.push_back(v);
  const float specials[] = {0.0f, -0.0f, limits::infinity(), -limits::infinity(), limits::quiet_NaN()};
  for (size_t i = 0; i < std::size(specials); ++i) x.insert(x.begin() + static_cast<std::ptrdiff_t>(37 * i + 5), specials[i]);
  x.resize(x.size() / 16 * 16 + 3, 0.5f);  // a tail of 3
  const int64_t n = static_cast<int64_t>(x.size());
  for (const char* op : {"Sin", "Cos"}) {
    const bool cosine = std::string(op) == "Cos";
    ModelBuilder m;
    m.input("x", ElementType::Float, {n}).output("y", ElementType::Float, {n});
    m.node(op, {"x"}, {"y"});
    for (auto cap : {detail::MatvecKernels::Widest, detail::MatvecKernels::Avx2, detail::MatvecKernels::Portable}) {
      SCOPED_TRACE(std::string(op) + ", cap " + std::to_string(static_cast<int>(cap)));
      const testing::KernelCapScope restore{cap};
      auto s = m.session();
      ASSERT_TRUE(s) << s.error().message;
      auto r = s->run({{"x", Tensor::from(x, {n})}});
      ASSERT_TRUE(r) << r.error().message;
      const auto got = r->at(0).value.values<float>();
      ASSERT_EQ(got.size(), x.size());
      for (size_t i = 0; i < x.size(); ++i) {
        const double want = cosine ? std::cos(static_cast<double>(x[i])) : std::sin(static_cast<double>(x[i]));
        if (!std::isfinite(x[i])) {
          EXPECT_TRUE(std::isnan(got[i])) << op << "(" << x[i] << ") = " << got[i];
          continue;
        }
        const float near = static_cast<float>(want);
        const double step = std::abs(static_cast<double>(std::nextafter(near, 2.0f)) - near);
        EXPECT_LE(std::abs(got[i] - want), step) << op << "(" << x[i] << ") = " << got[i] << ", true " << want;
      }
    }
  }
}

// Einsum forms: products, the attention score and context products, transposes, sums, implicit
// outputs and batched diagonals. Expected values from numpy.einsum.
TEST(Operators, Einsum) {
  struct Case {
    std::string equation;
    std::vector<std::vector<float>> inputs;
    std::vector<Shape> shapes;
    std::vector<float> expected;
    Shape shape;
  };
  const std::vector<Case> cases = {
      {"ij,jk->ik", {{-1, 0, 1, 2, 3, -1}, {0, 1, 2, 3, 4, 0}}, {{2, 3}, {3, 2}}, {4, -1, 2, 11}, {2, 2}},
      {"bhid,bhjd->bhij", {{-1, 0, 1, 2, 3, -1, 0, 1, 2, 3, -1, 0}, {0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1}}, {{1, 2, 2, 3}, {1, 2, 2, 3}}, {2, -3, 1, 18, 8, 2, 1, 12}, {1, 2, 2, 2}},
      {"bhij,bhjd->bhid", {{-1, 0, 1, 2}, {0, 1, 2, 3, 4, 0}}, {{1, 1, 2, 2}, {1, 1, 2, 3}}, {0, -1, -2, 6, 9, 2}, {1, 1, 2, 3}},
      {"ij->ji", {{-1, 0, 1, 2, 3, -1}}, {{2, 3}}, {-1, 2, 0, 3, 1, -1}, {3, 2}},
      {"ij->i", {{-1, 0, 1, 2, 3, -1}}, {{2, 3}}, {0, 4}, {2}},
      {"i,i", {{-1, 0, 1}, {0, 1, 2}}, {{3}, {3}}, {2}, {}},
      {"...ii ->...i", {{-1, 0, 1, 2, 3, -1, 0, 1}}, {{2, 2, 2}}, {-1, 2, 3, 1}, {2, 2}},
      {"ij,jk", {{-1, 0, 1, 2}, {0, 1}}, {{2, 2}, {2, 1}}, {0, 2}, {2, 1}},
  };
  for (const auto& c : cases) {
    ModelBuilder m;
    std::vector<std::string> names;
    std::vector<NamedTensor> feeds;
    for (size_t i = 0; i < c.inputs.size(); ++i) {
      names.push_back(std::string("x").append(std::to_string(i)));
      m.input(names.back(), ElementType::Float, {});
      m.graph().mutable_input(static_cast<int>(i))->mutable_type()->mutable_tensor_type()->clear_shape();
      feeds.push_back({names.back(), Tensor::from(c.inputs[i], c.shapes[i])});
    }
    m.output("y", ElementType::Float, {});
    m.graph().mutable_output(0)->mutable_type()->mutable_tensor_type()->clear_shape();
    auto* a = m.node("Einsum", names, {"y"}).add_attribute();
    a->set_name("equation");
    a->set_type(onnx::AttributeProto::STRING);
    a->set_s(c.equation);
    auto s = m.session();
    ASSERT_TRUE(s) << s.error().message;
    auto r = s->run(feeds);
    ASSERT_TRUE(r) << c.equation << ": " << r.error().message;
    const Tensor& y = r->at(0).value;
    EXPECT_EQ(y.shape(), c.shape) << c.equation;
    EXPECT_EQ(std::vector<float>(y.values<float>().begin(), y.values<float>().end()), c.expected) << c.equation;
  }
}

// Transpose against the index formula: permutations that keep the last axis (row copies, in bands
// over the threads), that move it (the blocked plane copies, with sides that are not multiples of
// the block and outer axes on either side of the plane), planes too small to block and axes of
// length one, on 1 and 4 threads; float and int64 elements.
TEST(Operators, TransposeMatchesTheIndexFormula) {
  struct Case {
    Shape shape;
    std::vector<int64_t> perm;
  };
  const std::vector<Case> cases = {
      {{40, 37}, {1, 0}},
      {{3, 50, 33}, {0, 2, 1}},
      {{3, 300, 201}, {0, 2, 1}},  // enough blocks to be shared out over the threads
      {{33, 3, 18}, {2, 1, 0}},
      {{2, 17, 3, 20}, {3, 0, 1, 2}},
      {{2, 17, 3, 20}, {1, 3, 0, 2}},
      {{5, 9, 7}, {0, 2, 1}},  // a plane smaller than the block
      {{4, 6, 35}, {1, 0, 2}},  // the last axis stays last
      {{40, 30, 64}, {1, 0, 2}},  // and rows enough to be shared out
      {{1, 5, 8}, {1, 0, 2}},     // an axis of one moved: the order of the elements stays
      {{4, 1, 6}, {2, 1, 0}},     // an axis of one among axes that do move
  };
  for (const auto& c : cases) {
    int64_t count = 1;
    for (int64_t d : c.shape) count *= d;
    std::vector<float> x(static_cast<size_t>(count));
    std::vector<int64_t> xi(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
      x[i] = static_cast<float>(i);
      xi[i] = static_cast<int64_t>(i) * 3 - 7;
    }
    // Element of output index o: the input element whose index along perm[d] is o's d-th index.
    const size_t r = c.shape.size();
    Shape out_shape(r);
    for (size_t d = 0; d < r; ++d) out_shape[d] = c.shape[static_cast<size_t>(c.perm[d])];
    std::vector<int64_t> in_strides(r, 1);
    for (size_t d = r - 1; d-- > 0;) in_strides[d] = in_strides[d + 1] * c.shape[d + 1];
    std::vector<size_t> source(x.size());
    for (int64_t o = 0; o < count; ++o) {
      int64_t rest = o, at = 0;
      for (size_t d = r; d-- > 0;) {
        at += rest % out_shape[d] * in_strides[static_cast<size_t>(c.perm[d])];
        rest /= out_shape[d];
      }
      source[static_cast<size_t>(o)] = static_cast<size_t>(at);
    }
    for (int threads : {1, 4}) {
      for (bool wide : {false, true}) {
        const std::string label = shape_text(c.shape) + (wide ? " int64" : " float") + " on " + std::to_string(threads);
        const ElementType type = wide ? ElementType::Int64 : ElementType::Float;
        ModelBuilder m;
        m.input("x", type, std::vector<testing::Dim>(c.shape.begin(), c.shape.end())).output("y", type, {});
        m.graph().mutable_output(0)->mutable_type()->mutable_tensor_type()->clear_shape();
        auto& n = m.node("Transpose", {"x"}, {"y"});
        auto* a = n.add_attribute();
        a->set_name("perm");
        a->set_type(onnx::AttributeProto::INTS);
        for (int64_t v : c.perm) a->add_ints(v);
        SessionOptions options;
        options.intra_op_threads = threads;
        auto s = m.session(options);
        ASSERT_TRUE(s) << s.error().message;
        auto r2 = s->run({{"x", wide ? Tensor::from(xi, c.shape) : Tensor::from(x, c.shape)}});
        ASSERT_TRUE(r2) << label << ": " << r2.error().message;
        const Tensor& y = r2->at(0).value;
        EXPECT_EQ(y.shape(), out_shape) << label;
        bool same = true;
        if (wide) {
          const auto got = y.values<int64_t>();
          for (size_t i = 0; i < got.size() && same; ++i) same = got[i] == xi[source[i]];
        } else {
          const auto got = y.values<float>();
          for (size_t i = 0; i < got.size() && same; ++i) same = got[i] == x[source[i]];
        }
        EXPECT_TRUE(same) << label;
      }
    }
  }
}

// Runs one node of `op` on the named inputs (shapes and types left open) with integer attributes.
Result<RunOutputs> run_one_node(const std::string& op, const std::vector<NamedTensor>& inputs,
                                const std::vector<std::pair<std::string, int64_t>>& ints = {}) {
  ModelBuilder m;
  std::vector<std::string> names;
  for (const auto& in : inputs) {
    m.input(in.name, in.value.type(), {});
    m.graph().mutable_input(static_cast<int>(names.size()))->mutable_type()->mutable_tensor_type()->clear_shape();
    names.push_back(in.name);
  }
  m.output("y", ElementType::Undefined, {});
  m.graph().mutable_output(0)->mutable_type()->mutable_tensor_type()->clear_shape();
  m.graph().mutable_output(0)->mutable_type()->mutable_tensor_type()->clear_elem_type();
  auto& n = m.node(op, names, {"y"});
  for (const auto& [key, v] : ints) set_int(n, key, v);
  auto s = m.session();
  if (!s) return std::unexpected(s.error());
  return s->run(inputs);
}

// The cases of Mod, GatherND and NonZero that their node tests leave out: the lowest integer
// modulo -1 (which traps when computed directly), refused operands, negative and out-of-range
// indices, 0-d and all-zero inputs.
TEST(Operators, ModGatherNdAndNonZeroEdges) {
  const int32_t lowest = std::numeric_limits<int32_t>::min();
  const auto ints = [](std::vector<int64_t> v, Shape shape) { return Tensor::from(v, std::move(shape)); };
  const struct {
    std::string label, op;
    std::vector<NamedTensor> inputs;
    std::vector<std::pair<std::string, int64_t>> attrs;
    std::vector<int64_t> want;  // as int64 (empty with an error)
    Shape want_shape;
    std::string error;
  } cases[] = {
      {"lowest mod -1", "Mod", {{"a", Tensor::from(std::vector<int32_t>{lowest, 7}, {2})}, {"b", Tensor::from(std::vector<int32_t>{-1, -1}, {2})}},
       {}, {0, 0}, {2}, ""},
      {"lowest fmod -1", "Mod", {{"a", Tensor::from(std::vector<int32_t>{lowest}, {1})}, {"b", Tensor::from(std::vector<int32_t>{-1}, {1})}},
       {{"fmod", 1}}, {0}, {1}, ""},
      {"integer divisor zero", "Mod", {{"a", ints({5}, {1})}, {"b", ints({0}, {1})}}, {}, {}, {}, "integer division by zero"},
      {"float without fmod", "Mod", {{"a", Tensor::from(std::vector<float>{5}, {1})}, {"b", Tensor::from(std::vector<float>{2}, {1})}},
       {}, {}, {}, "float operands need fmod 1"},
      {"negative index", "GatherND", {{"d", ints({1, 2, 3, 4}, {2, 2})}, {"i", ints({-1, 0, 0, -1}, {2, 2})}}, {}, {3, 2}, {2}, ""},
      {"row by index", "GatherND", {{"d", ints({1, 2, 3, 4}, {2, 2})}, {"i", ints({-2}, {1, 1})}}, {}, {1, 2}, {1, 2}, ""},
      {"index out of range", "GatherND", {{"d", ints({1, 2, 3, 4}, {2, 2})}, {"i", ints({0, 2}, {1, 2})}}, {}, {}, {},
       "index 2 is out of range for dimension 2"},
      {"batch dims differ", "GatherND", {{"d", ints({1, 2, 3, 4}, {2, 2})}, {"i", ints({0, 0, 0}, {3, 1})}}, {{"batch_dims", 1}}, {}, {},
       "the batch dimensions of data [2, 2] and indices [3, 1] differ"},
      {"nonzero 0-d", "NonZero", {{"x", Tensor::scalar<int64_t>(4)}}, {}, {0}, {1, 1}, ""},
      {"nonzero all zero", "NonZero", {{"x", Tensor::from(std::vector<float>{0.0f, -0.0f, 0.0f}, {1, 3})}}, {}, {}, {2, 0}, ""},
      {"nonzero NaN", "NonZero", {{"x", Tensor::from(std::vector<float>{0.0f, NAN}, {2})}}, {}, {1}, {1, 1}, ""},
  };
  for (const auto& c : cases) {
    auto r = run_one_node(c.op, c.inputs, c.attrs);
    if (!c.error.empty()) {
      ASSERT_FALSE(r) << c.label;
      EXPECT_NE(r.error().message.find(c.error), std::string::npos) << c.label << ": " << r.error().message;
      continue;
    }
    ASSERT_TRUE(r) << c.label << ": " << r.error().message;
    const Tensor& y = r->at(0).value;
    EXPECT_EQ(y.shape(), c.want_shape) << c.label;
    std::vector<int64_t> got;
    for (int64_t i = 0; i < y.size(); ++i) {
      got.push_back(y.type() == ElementType::Int32 ? y.data<int32_t>()[i] : y.data<int64_t>()[i]);
    }
    EXPECT_EQ(got, c.want) << c.label;
  }
}

// A tensor of zeros quantises with scale 1 and zero point 0: a scale of 0 would make a bias that a
// quantised product divides by it infinite.
TEST(Operators, DynamicQuantizeLinearOfZerosHasScaleOne) {
  ModelBuilder m;
  m.input("x", ElementType::Float, {4}).initializer("bias", {0.5f}, {});
  m.output("y", ElementType::UInt8, {4}).output("scale", ElementType::Float, {}).output("zero", ElementType::UInt8, {});
  m.output("quantised_bias", ElementType::Float, {});
  m.node("DynamicQuantizeLinear", {"x"}, {"y", "scale", "zero"});
  m.node("Div", {"bias", "scale"}, {"quantised_bias"});
  auto s = m.session();
  ASSERT_TRUE(s) << s.error().message;
  auto r = s->run({{"x", Tensor::zeros(ElementType::Float, {4})}});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->at(1).value.data<float>()[0], 1.0f);
  EXPECT_EQ(r->at(2).value.data<uint8_t>()[0], 0);
  EXPECT_EQ(r->at(3).value.data<float>()[0], 0.5f);
  for (int64_t i = 0; i < 4; ++i) EXPECT_EQ(r->at(0).value.data<uint8_t>()[i], 0);
}

}  // namespace
}  // namespace vonnx
