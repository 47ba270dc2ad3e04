// Graph compilation: execution order, buffer lifetimes and constant folding, seen on the plan.
#include <algorithm>
#include <random>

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

// A graph attribute `key` of `node` holding an empty graph of that name.
onnx::GraphProto& add_branch(onnx::NodeProto& node, const std::string& key) {
  auto* a = node.add_attribute();
  a->set_name(key);
  a->set_type(onnx::AttributeProto::GRAPH);
  a->mutable_g()->set_name(key);
  return *a->mutable_g();
}

// An If whose then branch builds an LSTM's weights by slicing and concatenating outer constants:
// an initialiser, a Constant node and a value the outer graph folds. The else branch holds an If
// of its own that runs the same LSTM, or scales X by an outer initialiser.
// W and R are large enough (4 KB) for subgraphs to share them.
constexpr int64_t kIn = 16, kHidden = 16;

ModelBuilder captured_lstm_model() {
  constexpr int64_t in = kIn, hidden = kHidden, g4 = 4 * hidden;
  std::mt19937 rng(5);
  ModelBuilder m;
  m.input("c", ElementType::Bool, {}).input("X", ElementType::Float, {2, 1, in});
  m.output("y", ElementType::Float, {});
  m.initializer("WR", testing::random_values(g4 * (in + hidden), rng), {1, g4, in + hidden});
  m.initializer("b_low", testing::random_values(g4, rng), {1, g4});
  m.initializer_i64("zero", {0}, {1}).initializer_i64("split", {in}, {1}).initializer_i64("end", {in + hidden}, {1});
  m.initializer_i64("last", {2}, {1});
  m.initializer("scale", testing::random_values(1, rng), {});
  auto& constant = m.node("Constant", {}, {"b_high"});
  auto* value = constant.add_attribute();
  value->set_name("value");
  value->set_type(onnx::AttributeProto::TENSOR);
  auto* t = value->mutable_t();
  t->set_data_type(onnx::TensorProto::FLOAT);
  t->add_dims(1);
  t->add_dims(g4);
  for (float v : testing::random_values(g4, rng)) t->add_float_data(v);
  m.node("Neg", {"b_low"}, {"b_neg"});  // folded by the outer graph
  auto lstm_branch = [&](onnx::GraphProto& g) {
    ModelBuilder::add_node(g, "Slice", {"WR", "zero", "split", "last"}, {"W"});
    ModelBuilder::add_node(g, "Slice", {"WR", "split", "end", "last"}, {"R"});
    auto* axis = ModelBuilder::add_node(g, "Concat", {"b_neg", "b_high"}, {"B"}).add_attribute();
    axis->set_name("axis");
    axis->set_type(onnx::AttributeProto::INT);
    axis->set_i(1);
    auto& lstm = ModelBuilder::add_node(g, "LSTM", {"X", "W", "R", "B"}, {"", "h"});
    testing::set_int(lstm, "hidden_size", hidden);
    ModelBuilder::declare(g.add_output(), "h", ElementType::Float, {});
  };
  auto& branch = m.node("If", {"c"}, {"y"}, "if");
  lstm_branch(add_branch(branch, "then_branch"));
  auto& other = add_branch(branch, "else_branch");
  ModelBuilder::add_node(other, "Not", {"c"}, {"not_c"});
  auto& inner = ModelBuilder::add_node(other, "If", {"not_c"}, {"z"}, "inner");
  lstm_branch(add_branch(inner, "then_branch"));
  auto& scaled = add_branch(inner, "else_branch");
  ModelBuilder::add_node(scaled, "Mul", {"X", "scale"}, {"out"});
  ModelBuilder::declare(scaled.add_output(), "out", ElementType::Float, {});
  ModelBuilder::declare(other.add_output(), "z", ElementType::Float, {});
  return m;
}

const Tensor* constant_of(const Plan& plan, int slot) {
  for (const auto& [s, value] : plan.constants) {
    if (s == slot) return &value;
  }
  return nullptr;
}

TEST(Compile, TreatsCapturedConstantsAsConstantsOfTheSubgraph) {
  ModelBuilder m = captured_lstm_model();
  struct Case {
    bool fold, fuse;
    std::vector<std::string> then_ops;  // the then branch's nodes once compiled
  };
  const Case cases[] = {
      {false, false, {"Slice", "Slice", "Concat", "LSTM"}},
      {true, false, {"LSTM"}},
      {true, true, {"LstmPacked"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("fold ") + (c.fold ? "on" : "off") + ", fuse " + (c.fuse ? "on" : "off"));
    CompileOptions options;
    options.fold_constants = c.fold;
    options.fuse = c.fuse;
    options.opsets[""] = 17;
    std::vector<ValueInfo> inputs, outputs;
    auto plan = compile_main_graph(m.model().graph(), options, inputs, outputs);
    ASSERT_TRUE(plan) << plan.error().message;
    const Plan& p = **plan;
    const Node& branch = p.nodes.back();
    ASSERT_EQ(branch.op_type, "If");
    const Plan& then = *branch.attr("then_branch")->graph;
    std::vector<std::string> ops;
    for (const auto& n : then.nodes) ops.push_back(n.op_type);
    EXPECT_EQ(ops, c.then_ops);
    const Plan& other = *branch.attr("else_branch")->graph;
    ASSERT_EQ(other.nodes.back().op_type, "If");
    const Plan& inner_lstm = *other.nodes.back().attr("then_branch")->graph;
    const Plan& inner_scaled = *other.nodes.back().attr("else_branch")->graph;
    ops.clear();
    for (const auto& n : inner_lstm.nodes) ops.push_back(n.op_type);
    EXPECT_EQ(ops, c.then_ops);
    // Folded, only the formal inputs are still passed in, and the outer graph keeps no constant.
    if (c.fold) {
      EXPECT_EQ(then.capture_names, std::vector<std::string>{"X"});
      EXPECT_EQ(inner_lstm.capture_names, std::vector<std::string>{"X"});
      EXPECT_EQ(inner_scaled.capture_names, std::vector<std::string>{"X"});
      EXPECT_EQ(other.capture_names, (std::vector<std::string>{"c", "X"}));
      std::vector<std::string> implicit;
      for (int s : branch.implicit_inputs) implicit.push_back(p.slot_names[static_cast<size_t>(s)]);
      EXPECT_EQ(implicit, (std::vector<std::string>{"X", "c"}));
      EXPECT_TRUE(p.constants.empty());
      // Both LSTMs read one copy of the weights (packed or not).
      const Tensor* w = constant_of(then, then.nodes[0].inputs[1]);
      const Tensor* inner_w = constant_of(inner_lstm, inner_lstm.nodes[0].inputs[1]);
      ASSERT_TRUE(w && inner_w);
      EXPECT_EQ(w->raw(), inner_w->raw());
    } else {
      const std::vector<std::string> lstm_values = {"WR", "zero", "split", "last", "end", "b_neg", "b_high", "X"};
      EXPECT_EQ(then.capture_names, lstm_values);
      EXPECT_EQ(inner_lstm.capture_names, lstm_values);
      EXPECT_EQ(inner_scaled.capture_names, (std::vector<std::string>{"X", "scale"}));
      EXPECT_EQ(other.capture_names,
                (std::vector<std::string>{"c", "WR", "zero", "split", "last", "end", "b_neg", "b_high", "X", "scale"}));
    }
  }
  // The same outputs with or without the folding, through either branch (the LSTM both times).
  SessionOptions plain;
  plain.optimization = OptimizationLevel::None;
  auto reference = m.session(plain);
  auto optimised = m.session();
  ASSERT_TRUE(reference && optimised) << (reference ? optimised.error().message : reference.error().message);
  std::mt19937 rng(9);
  const Tensor x = Tensor::from(testing::random_values(2 * kIn, rng), {2, 1, kIn});
  for (bool cond : {true, false}) {
    SCOPED_TRACE(cond ? "then" : "else");
    auto want = reference->run({{"c", Tensor::scalar(cond)}, {"X", x}});
    auto got = optimised->run({{"c", Tensor::scalar(cond)}, {"X", x}});
    ASSERT_TRUE(want && got) << (want ? got.error().message : want.error().message);
    const auto w = want->at(0).value.values<float>(), g = got->at(0).value.values<float>();
    EXPECT_EQ(want->at(0).value.shape(), got->at(0).value.shape());
    ASSERT_EQ(w.size(), g.size());
    for (size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(g[i], w[i], 1e-5f) << "element " << i;
  }
}

}  // namespace
}  // namespace vonnx::detail
