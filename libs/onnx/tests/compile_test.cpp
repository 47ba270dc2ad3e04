// Graph compilation: execution order, buffer lifetimes and constant folding, seen on the plan.
#include <algorithm>

#include <gtest/gtest.h>

#include "compile.h"
#include "model_builder.h"

namespace vonnx::detail {
namespace {

using testing::ModelBuilder;

Result<std::shared_ptr<const Plan>> compile(ModelBuilder& m, bool fold) {
  CompileOptions options;
  options.fold_constants = fold;
  options.opsets[""] = 17;
  std::vector<ValueInfo> inputs, outputs;
  return compile_main_graph(m.model().graph(), options, inputs, outputs);
}

int slot_of(const Plan& plan, const std::string& name) {
  for (int s = 0; s < plan.slot_count; ++s) {
    if (plan.slot_names[static_cast<size_t>(s)] == name) return s;
  }
  return -1;
}

TEST(Compile, OrdersNodesAndReleasesBuffersAfterTheirLastReader) {
  // Stored out of order: b = Neg(a) first, a = Relu(x) second; y = Add(a, b).
  ModelBuilder m;
  m.input("x", ElementType::Float, {2}).output("y", ElementType::Float, {2});
  m.node("Neg", {"a"}, {"b"}, "neg");
  m.node("Relu", {"x"}, {"a"}, "relu");
  m.node("Add", {"a", "b"}, {"y"}, "add");
  auto plan = compile(m, true);
  ASSERT_TRUE(plan) << plan.error().message;
  const Plan& p = **plan;
  ASSERT_EQ(p.nodes.size(), 3u);
  EXPECT_EQ(p.nodes[0].name, "relu");
  EXPECT_EQ(p.nodes[1].name, "neg");
  EXPECT_EQ(p.nodes[2].name, "add");
  // x is last read by relu; a and b by add; the output y is never released.
  EXPECT_EQ(p.release_after[0], (std::vector<int>{slot_of(p, "x")}));
  EXPECT_TRUE(p.release_after[1].empty());
  std::vector<int> after_add = p.release_after[2];
  std::sort(after_add.begin(), after_add.end());
  std::vector<int> expected = {slot_of(p, "a"), slot_of(p, "b")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(after_add, expected);
}

TEST(Compile, FoldsNodesThatReadOnlyConstants) {
  // c = Mul(w, two) reads initialisers only; y = Add(x, c) does not.
  ModelBuilder m;
  m.input("x", ElementType::Float, {2}).output("y", ElementType::Float, {2});
  m.initializer("w", {1, 2}, {2}).initializer("two", {2}, {});
  m.node("Mul", {"w", "two"}, {"c"}, "mul");
  m.node("Add", {"x", "c"}, {"y"}, "add");
  for (bool fold : {true, false}) {
    auto plan = compile(m, fold);
    ASSERT_TRUE(plan) << plan.error().message;
    const Plan& p = **plan;
    ASSERT_EQ(p.nodes.size(), fold ? 1u : 2u);
    EXPECT_EQ(p.nodes.back().name, "add");
    if (fold) {
      ASSERT_EQ(p.constants.size(), 1u);  // only the folded c is still read
      EXPECT_EQ(p.constants[0].first, slot_of(p, "c"));
      EXPECT_EQ(p.constants[0].second.values<float>()[1], 4.0f);
    }
  }
}

}  // namespace
}  // namespace vonnx::detail
