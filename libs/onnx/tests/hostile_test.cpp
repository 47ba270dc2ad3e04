// Damaged and hostile models: every one gives an error, none crashes.
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "model_builder.h"

namespace vonnx {
namespace {

using testing::ModelBuilder;

Result<Session> load(const std::string& bytes) {
  return Session::from_bytes(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

ModelBuilder conv_model() {
  ModelBuilder m;
  m.input("x", ElementType::Float, {1, 1, "t"}).output("y", ElementType::Float, {1, 2, "t"});
  m.initializer("w", std::vector<float>(6, 0.5f), {2, 1, 3});
  m.initializer("b", {0.25f, -0.25f}, {2});
  auto& n = m.node("Conv", {"x", "w", "b"}, {"c"}, "conv");
  auto* pads = n.add_attribute();
  pads->set_name("pads");
  pads->set_type(onnx::AttributeProto::INTS);
  pads->add_ints(1);
  pads->add_ints(1);
  m.node("Relu", {"c"}, {"y"}, "relu");
  return m;
}

TEST(Hostile, TruncatedProtobufGivesErrors) {
  const std::string whole = conv_model().bytes();
  ASSERT_TRUE(load(whole));
  for (size_t n = 0; n < whole.size(); ++n) {
    auto s = load(whole.substr(0, n));
    if (!s) {
      EXPECT_FALSE(s.error().message.empty());
      continue;
    }
    // A cut at a field boundary can still parse; such a model must then fail cleanly or run.
    std::vector<NamedTensor> in;
    for (const auto& v : s->inputs()) in.push_back({v.name, Tensor::zeros(ElementType::Float, {1, 1, 4})});
    (void)s->run(in);
  }
  auto garbage = load(std::string("\xff\xff\xff\xff garbage", 12));
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().message, "failed to parse model: not a valid ONNX protobuf");
  auto empty = load("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "model has no graph");
}

TEST(Hostile, BrokenGraphsAreRefusedWithTheNodeNamed) {
  struct Case {
    std::function<void(ModelBuilder&)> damage;
    std::string message;
  };
  const std::vector<Case> cases = {
      {[](ModelBuilder& m) { m.graph().mutable_initializer()->RemoveLast(); },
       "node 'conv' (Conv): input 'b' is not defined (missing initialiser?)"},
      {[](ModelBuilder& m) { *m.graph().mutable_node(0)->mutable_input(0) = m.graph().output(0).name(); },
       "graph 'test' has a cycle through node 'conv' (Conv)"},
      {[](ModelBuilder& m) { m.graph().mutable_node(1)->set_op_type("Frobnicate"); },
       "node 'relu' (Frobnicate): unknown operator 'Frobnicate'"},
      {[](ModelBuilder& m) { m.graph().mutable_output(0)->set_name("nowhere"); },
       "graph 'test': output 'nowhere' is not produced by any node"},
      {[](ModelBuilder& m) { *m.graph().mutable_node(1)->mutable_output(0) = m.graph().node(0).output(0); },
       "graph 'test': value 'c' is defined twice"},
      {[](ModelBuilder& m) { m.graph().mutable_initializer(0)->add_float_data(1.0f); },
       "graph 'test': tensor 'w': holds 7 values, its shape needs 6"},
      {[](ModelBuilder& m) { m.graph().mutable_initializer(0)->set_data_type(onnx::TensorProto::DOUBLE); },
       "graph 'test': tensor 'w': element type double is not supported"},
      {[](ModelBuilder& m) { m.graph().mutable_initializer(0)->set_dims(0, -2); },
       "graph 'test': tensor 'w': invalid dimensions"},
      {[](ModelBuilder& m) { m.graph().mutable_node(0)->mutable_input()->DeleteSubrange(1, 2); },
       "node 'conv' (Conv): needs at least 2 inputs, has 1"},
      {[](ModelBuilder& m) {
         ModelBuilder::declare(m.graph().add_input(), "w", ElementType::Int64, {2, 1, 3});
       },
       "input 'w' is declared int64 but its initialiser is float"},
      {[](ModelBuilder& m) {
         m.initializer_i64("k", {1}, {1});
         auto* n = m.graph().mutable_node(1);
         n->set_op_type("Add");
         *n->add_input() = m.graph().initializer(2).name();
       },
       "node 'relu' (Add): operand types float and int64 differ"},
  };
  for (const auto& c : cases) {
    ModelBuilder m = conv_model();
    c.damage(m);
    auto s = m.session();
    ASSERT_FALSE(s) << c.message;
    EXPECT_EQ(s.error().message, c.message);
  }
}

TEST(Hostile, RunTimeFaultsAreErrors) {
  struct Case {
    std::vector<NamedTensor> inputs;
    std::string message;
  };
  auto s = conv_model().session();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->run({{"x", Tensor::zeros(ElementType::Float, {1, 1, 5})}}));
  const std::vector<Case> cases = {
      {{{"x", Tensor::zeros(ElementType::Int32, {1, 1, 5})}}, "input 'x': expected tensor(float)[1,1,t], got int32[1, 1, 5]"},
      {{{"x", Tensor::zeros(ElementType::Float, {1, 2, 5})}}, "input 'x': expected tensor(float)[1,1,t], got float[1, 2, 5]"},
      {{{"x", Tensor::zeros(ElementType::Float, {1, 1, 0})}}, "node 'conv' (Conv): kernel is larger than the padded input"},
  };
  for (const auto& c : cases) {
    auto r = s->run(c.inputs);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().message, c.message);
  }
  // Shapes that only meet inside the graph.
  ModelBuilder m;
  m.input("a", ElementType::Float, {"n"}).input("b", ElementType::Float, {"m"}).input("i", ElementType::Int64, {1});
  m.output("y", ElementType::Float, {"n"}).output("g", ElementType::Float, {1});
  m.node("Add", {"a", "b"}, {"y"}, "add");
  m.node("Gather", {"a", "i"}, {"g"}, "gather");
  auto t = m.session();
  ASSERT_TRUE(t);
  const Tensor i = Tensor::from<int64_t>({7}, {1});
  auto mismatch = t->run({{"a", Tensor::zeros(ElementType::Float, {2})}, {"b", Tensor::zeros(ElementType::Float, {3})}, {"i", i}});
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().message, "node 'add' (Add): shapes [2] and [3] cannot be broadcast");
  auto out_of_range = t->run({{"a", Tensor::zeros(ElementType::Float, {2})}, {"b", Tensor::zeros(ElementType::Float, {1})}, {"i", i}});
  ASSERT_FALSE(out_of_range);
  EXPECT_EQ(out_of_range.error().message, "node 'gather' (Gather): index 7 is out of range for dimension 2");
}

// Values that would ask for absurd amounts of memory or trap the processor.
// Counts of shapes whose products do not fit in 64 bits are refused, empty dimensions included,
// and no tensor is made for them.
TEST(Hostile, ShapeProductsThatOverflowAreRefused) {
  constexpr int64_t k40 = int64_t{1} << 40, k31 = int64_t{1} << 31, kMax = std::numeric_limits<int64_t>::max();
  const std::vector<std::pair<Shape, std::optional<int64_t>>> cases = {
      {{}, 1},
      {{3, 4}, 12},
      {{0, 5}, 0},
      {{k31, k31}, int64_t{1} << 62},
      {{kMax, 1, 0}, 0},
      {{k40, k40}, std::nullopt},
      {{0, k40, k40}, std::nullopt},
      {{int64_t{1} << 62, 2}, std::nullopt},
      {{3, -1}, std::nullopt},
  };
  for (const auto& [shape, want] : cases) EXPECT_EQ(checked_element_count(shape), want) << shape_text(shape);
  EXPECT_FALSE(Tensor::zeros(ElementType::Float, {k40, k40}).valid());
  EXPECT_FALSE(Tensor::uninitialized(ElementType::Float, {0, k40, k40}).valid());
  EXPECT_FALSE(Tensor::zeros(ElementType::Float, {k31, k31}).valid());  // 2^62 elements of 4 bytes
}

TEST(Hostile, AbsurdValuesAreErrors) {
  struct Case {
    std::string op;
    std::vector<Tensor> inputs;
    std::string message;
  };
  const int64_t huge = int64_t{1} << 31;
  const std::vector<Case> cases = {
      {"ConstantOfShape", {Tensor::from<int64_t>({huge, huge}, {2})}, "output shape [2147483648, 2147483648] is too large"},
      {"Expand", {Tensor::zeros(ElementType::Float, {1}), Tensor::from<int64_t>({huge, huge}, {2})},
       "output shape [2147483648, 2147483648] is too large"},
      {"Range", {Tensor::scalar(0.0f), Tensor::scalar(1e30f), Tensor::scalar(1.0f)}, "range is too long"},
      {"Reshape", {Tensor::zeros(ElementType::Float, {4}), Tensor::from<int64_t>({huge, huge, -1}, {3})},
       "invalid shape [2147483648, 2147483648, -1]"},
      // An empty dimension does not make the others' product fit.
      {"ConstantOfShape", {Tensor::from<int64_t>({0, int64_t{1} << 40, int64_t{1} << 40}, {3})},
       "output shape [0, 1099511627776, 1099511627776] is too large"},
      {"Reshape", {Tensor::zeros(ElementType::Float, {0}), Tensor::from<int64_t>({0, int64_t{1} << 40, int64_t{1} << 40}, {3})},
       "invalid shape [0, 1099511627776, 1099511627776]"},
      {"Add", {Tensor::zeros(ElementType::Float, {0, int64_t{1} << 40, 1}), Tensor::zeros(ElementType::Float, {0, 1, int64_t{1} << 40})},
       "output shape [0, 1099511627776, 1099511627776] is too large"},
      {"Div", {Tensor::from<int64_t>({7}, {1}), Tensor::from<int64_t>({0}, {1})}, "integer division by zero"},
  };
  for (const auto& c : cases) {
    ModelBuilder m;
    std::vector<std::string> names;
    std::vector<NamedTensor> feeds;
    for (size_t i = 0; i < c.inputs.size(); ++i) {
      names.push_back(std::string("in").append(std::to_string(i)));
      m.input(names.back(), c.inputs[i].type(), {});
      m.graph().mutable_input(static_cast<int>(i))->mutable_type()->mutable_tensor_type()->clear_shape();
      feeds.push_back({names.back(), c.inputs[i]});
    }
    m.output("y", ElementType::Float, {});
    m.node(c.op, names, {"y"}, "n");
    auto s = m.session();
    ASSERT_TRUE(s) << s.error().message;
    auto r = s->run(feeds);
    ASSERT_FALSE(r) << c.op;
    EXPECT_EQ(r.error().message, "node 'n' (" + c.op + "): " + c.message);
  }
  // The lowest integer divided by -1 wraps instead of trapping.
  ModelBuilder m;
  m.input("a", ElementType::Int64, {1}).input("b", ElementType::Int64, {1}).output("y", ElementType::Int64, {1});
  m.node("Div", {"a", "b"}, {"y"});
  auto s = m.session();
  ASSERT_TRUE(s);
  const int64_t lowest = std::numeric_limits<int64_t>::min();
  auto r = s->run({{"a", Tensor::from<int64_t>({lowest}, {1})}, {"b", Tensor::from<int64_t>({-1}, {1})}});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->at(0).value.values<int64_t>()[0], lowest);
}

TEST(Hostile, OutputTypeDifferentFromTheDeclarationIsAnError) {
  ModelBuilder m;
  m.input("x", ElementType::Float, {2}).output("y", ElementType::Int64, {2});
  m.node("Relu", {"x"}, {"y"});
  auto s = m.session();
  ASSERT_TRUE(s);
  auto r = s->run({{"x", Tensor::zeros(ElementType::Float, {2})}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "output 'y' is float but the model declares tensor(int64)[2]");
}

}  // namespace
}  // namespace vonnx
