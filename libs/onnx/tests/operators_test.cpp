// Operators whose ONNX node tests use element types this executor does not store, checked here on
// float data with expected values worked out by hand.
#include <gtest/gtest.h>

#include "model_builder.h"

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

}  // namespace
}  // namespace vonnx
