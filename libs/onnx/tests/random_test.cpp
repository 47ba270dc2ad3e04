// RandomNormalLike and RandomUniformLike: output shape and type, the seed, and the moments of
// what they draw.
#include <gtest/gtest.h>

#include <cmath>

#include "model_builder.h"

namespace vonnx {
namespace {

using testing::ModelBuilder;

struct RandomAttrs {
  std::optional<float> seed;
  std::optional<int64_t> dtype;
  std::vector<std::pair<std::string, float>> floats;  // mean and scale, or low and high
};

// y = Op(x) for an x of any shape and the given element type.
ModelBuilder random_model(const std::string& op, ElementType x_type, const RandomAttrs& attrs) {
  ModelBuilder m;
  m.input("x", x_type, {}).output("y", ElementType::Undefined, {});
  m.graph().mutable_input(0)->mutable_type()->mutable_tensor_type()->clear_shape();
  m.graph().mutable_output(0)->mutable_type()->mutable_tensor_type()->clear_shape();
  m.graph().mutable_output(0)->mutable_type()->mutable_tensor_type()->clear_elem_type();
  auto& n = m.node(op, {"x"}, {"y"});
  auto add_float = [&](const std::string& name, float v) {
    auto* a = n.add_attribute();
    a->set_name(name);
    a->set_type(onnx::AttributeProto::FLOAT);
    a->set_f(v);
  };
  if (attrs.seed) add_float("seed", *attrs.seed);
  if (attrs.dtype) testing::set_int(n, "dtype", *attrs.dtype);
  for (const auto& [name, v] : attrs.floats) add_float(name, v);
  return m;
}

Tensor draw(const ModelBuilder& m, const Tensor& x) {
  auto s = m.session();
  EXPECT_TRUE(s) << s.error().message;
  if (!s) return {};
  auto r = s->run({{"x", x}});
  EXPECT_TRUE(r) << r.error().message;
  return r ? r->at(0).value : Tensor();
}

std::vector<float> as_floats(const Tensor& t) {
  std::vector<float> v;
  for (int64_t i = 0; i < t.size(); ++i) {
    v.push_back(t.type() == ElementType::Float16 ? t.data<Float16>()[i].to_float() : t.data<float>()[i]);
  }
  return v;
}

const char* const kRandomOps[] = {"RandomNormalLike", "RandomUniformLike"};

// The output has the input's shape, and the type of "dtype" or else the input's.
TEST(RandomOps, TakeTheInputsShapeAndTheAskedType) {
  const struct {
    ElementType x_type;
    std::optional<int64_t> dtype;
    ElementType want;
    Shape shape;
  } cases[] = {
      {ElementType::Float, std::nullopt, ElementType::Float, {3, 4, 5}},
      {ElementType::Float16, std::nullopt, ElementType::Float16, {7}},
      {ElementType::Int64, 1, ElementType::Float, {2, 0, 3}},
      {ElementType::Float, 10, ElementType::Float16, {}},
  };
  for (const char* op : kRandomOps) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(op) + " of " + type_name(c.x_type) + shape_text(c.shape));
      const Tensor y = draw(random_model(op, c.x_type, {1.0f, c.dtype, {}}), Tensor::zeros(c.x_type, c.shape));
      ASSERT_TRUE(y.valid());
      EXPECT_EQ(y.type(), c.want);
      EXPECT_EQ(y.shape(), c.shape);
    }
  }
}

TEST(RandomOps, RefuseTypesThatAreNotFloats) {
  for (const char* op : kRandomOps) {
    for (auto [x_type, dtype] : {std::pair{ElementType::Int64, std::optional<int64_t>{}}, {ElementType::Float, 7}}) {
      auto s = random_model(op, x_type, {1.0f, dtype, {}}).session();
      ASSERT_TRUE(s) << s.error().message;
      auto r = s->run({{"x", Tensor::zeros(x_type, {4})}});
      ASSERT_FALSE(r) << op;
      EXPECT_NE(r.error().message.find("random values of type int64 are not supported"), std::string::npos)
          << r.error().message;
    }
  }
}

// A seed gives the same values in every run and every session, another seed other values;
// without a seed each run draws anew.
TEST(RandomOps, TheSeedMakesDrawsRepeatable) {
  const Tensor x = Tensor::zeros(ElementType::Float, {64});
  for (const char* op : kRandomOps) {
    SCOPED_TRACE(op);
    const ModelBuilder seeded = random_model(op, ElementType::Float, {3.0f, {}, {}});
    auto s = seeded.session();
    ASSERT_TRUE(s);
    auto first = s->run({{"x", x}});
    auto second = s->run({{"x", x}});
    ASSERT_TRUE(first && second);
    const auto a = as_floats(first->at(0).value);
    EXPECT_EQ(as_floats(second->at(0).value), a);
    EXPECT_EQ(as_floats(draw(seeded, x)), a);
    EXPECT_NE(as_floats(draw(random_model(op, ElementType::Float, {3.5f, {}, {}}), x)), a);
    auto unseeded = random_model(op, ElementType::Float, {}).session();
    ASSERT_TRUE(unseeded);
    auto u1 = unseeded->run({{"x", x}});
    auto u2 = unseeded->run({{"x", x}});
    ASSERT_TRUE(u1 && u2);
    EXPECT_NE(as_floats(u1->at(0).value), as_floats(u2->at(0).value));
  }
}

// Mean and variance of 40,000 draws within five standard errors of the distribution's, and
// uniform draws inside [low, high).
TEST(RandomOps, DrawsHaveTheAskedMoments) {
  const struct {
    const char* op;
    std::vector<std::pair<std::string, float>> floats;
    double mean, variance, low, high;
  } cases[] = {
      {"RandomNormalLike", {}, 0.0, 1.0, -INFINITY, INFINITY},
      {"RandomNormalLike", {{"mean", 2.0f}, {"scale", 0.5f}}, 2.0, 0.25, -INFINITY, INFINITY},
      {"RandomUniformLike", {}, 0.5, 1.0 / 12, 0.0, 1.0},
      {"RandomUniformLike", {{"low", -3.0f}, {"high", 5.0f}}, 1.0, 64.0 / 12, -3.0, 5.0},
  };
  constexpr int64_t kCount = 40000;
  for (const auto& c : cases) {
    for (ElementType type : {ElementType::Float, ElementType::Float16}) {
      SCOPED_TRACE(std::string(c.op) + " " + type_name(type) + " expecting mean " + std::to_string(c.mean));
      const auto v = as_floats(draw(random_model(c.op, type, {7.0f, {}, c.floats}), Tensor::zeros(type, {200, kCount / 200})));
      ASSERT_EQ(v.size(), static_cast<size_t>(kCount));
      double sum = 0, squares = 0;
      for (float f : v) {
        sum += f;
        if (type == ElementType::Float) {
          EXPECT_GE(f, c.low);
          EXPECT_LT(f, c.high);
        }
      }
      const double mean = sum / kCount;
      for (float f : v) squares += (f - mean) * (f - mean);
      const double variance = squares / (kCount - 1);
      EXPECT_NEAR(mean, c.mean, 5 * std::sqrt(c.variance / kCount));
      // The variance of a sample variance: (m4 - s^4) / n, m4 = 3 s^4 (normal) or 9/5 s^4 (uniform).
      const double m4 = (c.op[6] == 'N' ? 3.0 : 1.8) * c.variance * c.variance;
      EXPECT_NEAR(variance, c.variance, 5 * std::sqrt((m4 - c.variance * c.variance) / kCount) + 1e-3 * c.variance);
    }
  }
}

}  // namespace
}  // namespace vonnx
