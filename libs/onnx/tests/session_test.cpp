// Session API: declarations, metadata, runs with named tensors of every element type, input checks,
// shared outputs, options (memory pattern, configuration entries) and the refusal of other model formats.
#include <cmath>

#include <gtest/gtest.h>

#include "compile.h"
#include "model_builder.h"
#include "ops/gemm.h"

namespace vonnx {
namespace {

using testing::ModelBuilder;
using testing::set_int;

// y = x + b with dynamic leading dimension; z = Shape(x).
ModelBuilder add_model() {
  ModelBuilder m;
  m.input("x", ElementType::Float, {"batch", 3}).output("y", ElementType::Float, {"batch", 3});
  m.output("z", ElementType::Int64, {2});
  m.initializer("b", {1, 2, 3}, {3});
  m.node("Add", {"x", "b"}, {"y"}, "add");
  m.node("Shape", {"x"}, {"z"}, "shape");
  m.metadata("vocab_size", "42");
  return m;
}

TEST(Session, DescribesInputsOutputsAndMetadata) {
  auto s = add_model().session();
  ASSERT_TRUE(s) << s.error().message;
  ASSERT_EQ(s->inputs().size(), 1u);  // the initialiser is not an input
  const ValueInfo& x = s->inputs()[0];
  EXPECT_EQ(x.name, "x");
  EXPECT_TRUE(x.is_tensor());
  EXPECT_EQ(x.element_type, ElementType::Float);
  EXPECT_EQ(x.shape, (Shape{-1, 3}));
  EXPECT_EQ(x.dim_names, (std::vector<std::string>{"batch", ""}));
  EXPECT_EQ(x.type_text, "tensor(float)[batch,3]");
  ASSERT_EQ(s->outputs().size(), 2u);
  EXPECT_EQ(s->outputs()[0].name, "y");
  EXPECT_EQ(s->outputs()[1].type_text, "tensor(int64)[2]");
  EXPECT_EQ(s->metadata("vocab_size"), "42");
  EXPECT_EQ(s->metadata("missing"), std::nullopt);
  EXPECT_EQ(s->opset(), 17);
}

TEST(Session, DetectsValuesThatAreNotTensors) {
  ModelBuilder m;
  auto* v = m.graph().add_input();
  v->set_name("seq");
  v->mutable_type()->mutable_sequence_type()->mutable_elem_type()->mutable_tensor_type()->set_elem_type(1);
  m.output("seq", ElementType::Float, {});
  auto s = m.session();
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_FALSE(s->inputs()[0].is_tensor());
  EXPECT_EQ(s->inputs()[0].kind, ValueKind::Sequence);
  EXPECT_EQ(s->inputs()[0].type_text, "sequence(tensor(float))");
  auto r = s->run({{"seq", Tensor::zeros(ElementType::Float, {1})}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "input 'seq' is not a tensor: sequence(tensor(float))");
}

TEST(Session, RunsWithNamedInputsAndOutputs) {
  auto s = add_model().session();
  ASSERT_TRUE(s);
  auto r = s->run({{"x", Tensor::from<float>({1, 1, 1, 2, 2, 2}, {2, 3})}});
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ(r->at(0).name, "y");  // first output by position
  const Tensor* y = r->find("y");
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->shape(), (Shape{2, 3}));
  EXPECT_EQ(std::vector<float>(y->values<float>().begin(), y->values<float>().end()),
            (std::vector<float>{2, 3, 4, 3, 4, 5}));
  EXPECT_EQ(r->find("z")->values<int64_t>()[0], 2);
  EXPECT_EQ(r->find("nothing"), nullptr);

  const std::vector<std::string> only_z{"z"};
  std::vector<NamedTensor> in{{"x", Tensor::zeros(ElementType::Float, {0, 3})}};  // zero-size batch
  auto z = s->run(in, only_z);
  ASSERT_TRUE(z) << z.error().message;
  ASSERT_EQ(z->size(), 1u);
  EXPECT_EQ(z->at(0).value.values<int64_t>()[0], 0);
}

TEST(Session, ChecksInputsAtRunTime) {
  auto s = add_model().session();
  ASSERT_TRUE(s);
  struct Case {
    std::vector<NamedTensor> inputs;
    std::string message;
  };
  const Tensor good = Tensor::zeros(ElementType::Float, {1, 3});
  const std::vector<Case> cases = {
      {{}, "missing input 'x'"},
      {{{"w", good}}, "unknown input 'w'"},
      {{{"x", good}, {"x", good}}, "input 'x' is given twice"},
      {{{"x", Tensor::zeros(ElementType::Int64, {1, 3})}}, "input 'x': expected tensor(float)[batch,3], got int64[1, 3]"},
      {{{"x", Tensor::zeros(ElementType::Float, {1, 4})}}, "input 'x': expected tensor(float)[batch,3], got float[1, 4]"},
      {{{"x", Tensor::zeros(ElementType::Float, {3})}}, "input 'x': expected tensor(float)[batch,3], got float[3]"},
      {{{"x", Tensor()}}, "input 'x' has no value"},
  };
  for (const auto& c : cases) {
    auto r = s->run(c.inputs);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().message, c.message);
  }
  const std::vector<std::string> wrong{"q"};
  std::vector<NamedTensor> in{{"x", good}};
  auto r = s->run(in, wrong);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "unknown output 'q'");
}

// Identity passes every element type through, including 0-d and zero-size tensors, and its output
// shares the input's storage, so it can be fed to the next run without a copy.
TEST(Session, PassesEveryElementTypeThroughWithoutCopying) {
  const std::vector<ElementType> types = {ElementType::Float, ElementType::Float16, ElementType::Int64,
                                          ElementType::Int32, ElementType::Bool,    ElementType::Int8,
                                          ElementType::UInt8};
  const std::vector<Shape> shapes = {{}, {0}, {2, 0, 3}, {2, 3}};
  for (ElementType type : types) {
    ModelBuilder m;
    m.input("x", type, {}).output("y", type, {});
    m.graph().mutable_input(0)->mutable_type()->mutable_tensor_type()->clear_shape();
    m.node("Identity", {"x"}, {"y"});
    auto s = m.session();
    ASSERT_TRUE(s) << s.error().message;
    for (const Shape& shape : shapes) {
      Tensor x = Tensor::zeros(type, shape);
      auto first = s->run({{"x", x}});
      ASSERT_TRUE(first) << type_name(type) << first.error().message;
      auto second = s->run({{"x", first->at(0).value}});
      ASSERT_TRUE(second) << second.error().message;
      const Tensor& y = second->at(0).value;
      EXPECT_EQ(y.type(), type);
      EXPECT_EQ(y.shape(), shape);
      EXPECT_TRUE(y.shares_storage_with(x)) << type_name(type) << shape_text(shape);
    }
  }
}

TEST(Session, ComputesOnFloat16AndScalars) {
  ModelBuilder m;
  m.input("a", ElementType::Float16, {2}).input("b", ElementType::Float16, {});
  m.output("y", ElementType::Float16, {2});
  m.node("Mul", {"a", "b"}, {"y"});
  auto s = m.session();
  ASSERT_TRUE(s) << s.error().message;
  const std::vector<Float16> a = {Float16::from_float(1.5f), Float16::from_float(-2.0f)};
  auto r = s->run({{"a", Tensor::from(a, {2})}, {"b", Tensor::scalar(Float16::from_float(3.0f))}});
  ASSERT_TRUE(r) << r.error().message;
  const Tensor& y = r->at(0).value;
  ASSERT_EQ(y.type(), ElementType::Float16);
  EXPECT_EQ(y.values<Float16>()[0].to_float(), 4.5f);
  EXPECT_EQ(y.values<Float16>()[1].to_float(), -6.0f);
}

TEST(Tensor, HalfPrecisionConversionRoundsToNearestEven) {
  struct Case {
    float in;
    uint16_t bits;
  };
  const std::vector<Case> cases = {
      {0.0f, 0x0000},   {-0.0f, 0x8000},       {1.0f, 0x3c00},      {-2.0f, 0xc000}, {65504.0f, 0x7bff},
      {1e6f, 0x7c00},   {std::ldexp(1.0f, -24), 0x0001}, {1.0f + 1.0f / 2048, 0x3c00}, {1.0f + 3.0f / 2048, 0x3c02},
      {6.1035156e-5f, 0x0400},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Float16::from_float(c.in).bits, c.bits) << c.in;
    if (c.bits != 0x7c00 && c.in != 1.0f + 1.0f / 2048 && c.in != 1.0f + 3.0f / 2048) {
      EXPECT_EQ(Float16{c.bits}.to_float(), c.in);
    }
  }
  EXPECT_TRUE(std::isnan(Float16::from_float(NAN).to_float()));
}

TEST(Session, FoldsInitialiserOnlySubgraphsWhenOptimising) {
  // c = Div(a, zero) depends on initialisers only: with folding it fails when the session is made,
  // without folding when it runs.
  ModelBuilder m;
  m.input("x", ElementType::Int64, {1}).output("y", ElementType::Int64, {1});
  m.initializer_i64("a", {6}, {1}).initializer_i64("zero", {0}, {1});
  m.node("Div", {"a", "zero"}, {"c"}, "divide");
  m.node("Add", {"x", "c"}, {"y"});
  SessionOptions none;
  none.optimization = OptimizationLevel::None;
  auto lazy = m.session(none);
  ASSERT_TRUE(lazy) << lazy.error().message;
  auto r = lazy->run({{"x", Tensor::from<int64_t>({1}, {1})}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "node 'divide' (Div): integer division by zero");
  SessionOptions layout;
  layout.optimization = OptimizationLevel::Layout;
  layout.intra_op_threads = 1;
  layout.execution_mode = ExecutionMode::Parallel;
  auto eager = m.session(layout);
  ASSERT_FALSE(eager);
  EXPECT_EQ(eager.error().message, "node 'divide' (Div): integer division by zero");
}

TEST(Session, RunsNodesStoredOutOfOrder) {
  ModelBuilder m;
  m.input("x", ElementType::Float, {1}).output("z", ElementType::Float, {1});
  m.node("Neg", {"y"}, {"z"});
  m.node("Relu", {"x"}, {"y"});
  auto s = m.session();
  ASSERT_TRUE(s) << s.error().message;
  auto r = s->run({{"x", Tensor::from<float>({2.5f}, {1})}});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->at(0).value.values<float>()[0], -2.5f);
}

// An If whose branches read a value computed by the enclosing graph.
TEST(Session, RunsSubgraphsThatReadOuterValues) {
  ModelBuilder m;
  m.input("c", ElementType::Bool, {}).input("x", ElementType::Float, {2}).output("y", ElementType::Float, {2});
  m.node("Neg", {"x"}, {"nx"});
  auto& n = m.node("If", {"c"}, {"y"}, "branch");
  for (const char* key : {"then_branch", "else_branch"}) {
    auto* a = n.add_attribute();
    a->set_name(key);
    a->set_type(onnx::AttributeProto::GRAPH);
    auto* g = a->mutable_g();
    g->set_name(key);
    ModelBuilder::add_node(*g, std::string(key) == "then_branch" ? "Relu" : "Identity", {"nx"}, {"out"});
    ModelBuilder::declare(g->add_output(), "out", ElementType::Float, {2});
  }
  auto s = m.session();
  ASSERT_TRUE(s) << s.error().message;
  const Tensor x = Tensor::from<float>({1.0f, -3.0f}, {2});
  for (bool c : {true, false}) {
    auto r = s->run({{"c", Tensor::scalar(c)}, {"x", x}});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->at(0).value.values<float>()[0], -1.0f + (c ? 1.0f : 0.0f));
    EXPECT_EQ(r->at(0).value.values<float>()[1], 3.0f);
  }
}

// A Loop that carries a sum, adds an outer value each iteration and stacks its iteration numbers.
TEST(Session, RunsLoopsWithCarriedValuesAndScans) {
  ModelBuilder m;
  m.input("trips", ElementType::Int64, {}).input("x", ElementType::Float, {1}).input("acc", ElementType::Float, {1});
  m.output("sum", ElementType::Float, {1}).output("steps", ElementType::Int64, {"n"});
  auto& n = m.node("Loop", {"trips", "", "acc"}, {"sum", "steps"}, "loop");
  auto* a = n.add_attribute();
  a->set_name("body");
  a->set_type(onnx::AttributeProto::GRAPH);
  auto* g = a->mutable_g();
  g->set_name("body");
  ModelBuilder::declare(g->add_input(), "i", ElementType::Int64, {});
  ModelBuilder::declare(g->add_input(), "cond", ElementType::Bool, {});
  ModelBuilder::declare(g->add_input(), "a", ElementType::Float, {1});
  ModelBuilder::add_node(*g, "Identity", {"cond"}, {"cond_out"});
  ModelBuilder::add_node(*g, "Add", {"a", "x"}, {"a_out"});
  ModelBuilder::add_node(*g, "Identity", {"i"}, {"i_out"});
  ModelBuilder::declare(g->add_output(), "cond_out", ElementType::Bool, {});
  ModelBuilder::declare(g->add_output(), "a_out", ElementType::Float, {1});
  ModelBuilder::declare(g->add_output(), "i_out", ElementType::Int64, {});
  auto s = m.session();
  ASSERT_TRUE(s) << s.error().message;
  const Tensor x = Tensor::from<float>({0.5f}, {1}), acc = Tensor::from<float>({1.0f}, {1});
  auto three = s->run({{"trips", Tensor::scalar<int64_t>(3)}, {"x", x}, {"acc", acc}});
  ASSERT_TRUE(three) << three.error().message;
  EXPECT_EQ(three->at(0).value.values<float>()[0], 2.5f);
  const auto steps = three->at(1).value.values<int64_t>();
  EXPECT_EQ(std::vector<int64_t>(steps.begin(), steps.end()), (std::vector<int64_t>{0, 1, 2}));
  auto none = s->run({{"trips", Tensor::scalar<int64_t>(0)}, {"x", x}, {"acc", acc}});
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_EQ(none->at(0).value.values<float>()[0], 1.0f);
  EXPECT_EQ(none->at(1).value.type(), ElementType::Int64);
  EXPECT_EQ(none->at(1).value.shape(), (Shape{0}));
}

TEST(Session, ARunLeavesNothingInTheBuffersTheNextOneReuses) {
  // Products, a convolution and a spectrum write every element of outputs that may be the
  // buffers of an earlier run: a NaN left in one would show in the second run.
  ModelBuilder m;
  m.input("x", ElementType::Float, {128, 64}).output("y", ElementType::Float, {}).output("s", ElementType::Float, {});
  m.graph().mutable_output(0)->mutable_type()->mutable_tensor_type()->clear_shape();
  m.graph().mutable_output(1)->mutable_type()->mutable_tensor_type()->clear_shape();
  std::vector<float> w(64 * 64), k(4 * 1 * 5);
  for (size_t i = 0; i < w.size(); ++i) w[i] = 0.01f * static_cast<float>(i % 17) - 0.08f;
  for (size_t i = 0; i < k.size(); ++i) k[i] = 0.1f * static_cast<float>(i % 5) - 0.2f;
  m.initializer("w", w, {64, 64}).initializer("k", k, {4, 1, 5}).initializer_i64("image", {128, 1, 64}, {3});
  m.initializer_i64("signal", {1, 8192, 1}, {3}).initializer_i64("step", {64}, {}).initializer_i64("frame", {128}, {});
  m.node("MatMul", {"x", "w"}, {"p"});
  m.node("Gemm", {"p", "w"}, {"q"});
  m.node("Reshape", {"q", "image"}, {"r"});
  set_int(m.node("Conv", {"r", "k"}, {"y"}), "group", 1);
  m.node("Reshape", {"x", "signal"}, {"t"});
  m.node("STFT", {"t", "step", "", "frame"}, {"s"});
  std::vector<float> bad(128 * 64, NAN), good(128 * 64);
  for (size_t i = 0; i < good.size(); ++i) good[i] = std::sin(0.37f * static_cast<float>(i));
  auto fresh = m.session();
  auto reused = m.session();
  ASSERT_TRUE(fresh && reused);
  ASSERT_TRUE(reused->run({{"x", Tensor::from(bad, {128, 64})}}));
  auto want = fresh->run({{"x", Tensor::from(good, {128, 64})}});
  auto got = reused->run({{"x", Tensor::from(good, {128, 64})}});
  ASSERT_TRUE(want && got);
  for (size_t o = 0; o < 2; ++o) {
    const auto a = want->at(o).value.values<float>(), b = got->at(o).value.values<float>();
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "output " << o << " element " << i;
  }
}

TEST(Session, RefusesTheRuntimeFormat) {
  const auto dir = testing::scratch_dir("format");
  std::string flat(64, '\0');
  flat.replace(4, 4, "ORTM");
  for (const char* name : {"model.ort", "model.onnx"}) {
    std::ofstream(dir / name, std::ios::binary) << flat;
    auto s = Session::from_file(dir / name);
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().message.find("unsupported model format"), std::string::npos) << s.error().message;
  }
  auto missing = Session::from_file(dir / "absent.onnx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "model file '" + (dir / "absent.onnx").string() + "' does not exist");
}

TEST(Session, ChecksOperatorSetsAndDomains) {
  struct Case {
    int64_t opset;
    std::string domain;
    std::string message;
  };
  const std::vector<Case> cases = {
      {21, "", "model uses operator set 21; supported are 1 to 20"},
      {17, "com.example", "Relu node with output 'y': domain 'com.example' is not imported by the model"},
  };
  for (const auto& c : cases) {
    ModelBuilder m(c.opset);
    m.input("x", ElementType::Float, {1}).output("y", ElementType::Float, {1});
    m.node("Relu", {"x"}, {"y"}).set_domain(c.domain);
    auto s = m.session();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message, c.message);
  }
}

TEST(Session, ReadsExternalDataOnlyBesideTheModel) {
  const auto dir = testing::scratch_dir("external");
  const std::vector<float> w = {1, 2, 3};
  std::ofstream(dir / "weights.bin", std::ios::binary).write(reinterpret_cast<const char*>(w.data()), 12);
  auto model = [&](const std::string& location) {
    ModelBuilder m;
    m.input("x", ElementType::Float, {3}).output("y", ElementType::Float, {3});
    auto* t = m.graph().add_initializer();
    t->set_name("w");
    t->set_data_type(onnx::TensorProto::FLOAT);
    t->add_dims(3);
    t->set_data_location(onnx::TensorProto::EXTERNAL);
    auto* e = t->add_external_data();
    e->set_key("location");
    e->set_value(location);
    m.node("Mul", {"x", "w"}, {"y"});
    return m;
  };
  auto good = Session::from_file(model("weights.bin").write(dir / "good.onnx"));
  ASSERT_TRUE(good) << good.error().message;
  auto r = good->run({{"x", Tensor::from<float>({1, 1, 1}, {3})}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->at(0).value.values<float>()[2], 3.0f);
  for (const std::string location : {"../external/weights.bin", "/etc/passwd", "sub/../../weights.bin"}) {
    auto s = Session::from_file(model(location).write(dir / "bad.onnx"));
    ASSERT_FALSE(s) << location;
    EXPECT_NE(s.error().message.find("is not inside the model's folder"), std::string::npos) << s.error().message;
  }
  const std::string bytes = model("weights.bin").bytes();
  auto in_memory = Session::from_bytes(std::as_bytes(std::span(bytes.data(), bytes.size())));
  ASSERT_FALSE(in_memory);
  EXPECT_NE(in_memory.error().message.find("model loaded from memory"), std::string::npos);
}


// A product with a bias and an LSTM over constant weights: the two places where weights are
// packed at load. y [2, 3, 8] = LSTM(x W + b) (Y_h, one direction).
ModelBuilder packed_weights_model() {
  std::mt19937 rng(29);
  constexpr int64_t kHidden = 8, kWidth = 16;
  ModelBuilder m;
  m.input("x", ElementType::Float, {5, 3, 12}).output("y", ElementType::Float, {});
  m.graph().mutable_output(0)->mutable_type()->mutable_tensor_type()->clear_shape();
  m.initializer("w", testing::random_values(12 * kWidth, rng), {12, kWidth});
  m.initializer("b", testing::random_values(kWidth, rng), {kWidth});
  m.initializer("W", testing::random_values(4 * kHidden * kWidth, rng), {1, 4 * kHidden, kWidth});
  m.initializer("R", testing::random_values(4 * kHidden * kHidden, rng), {1, 4 * kHidden, kHidden});
  m.node("MatMul", {"x", "w"}, {"p"});
  m.node("Add", {"p", "b"}, {"q"});
  set_int(m.node("LSTM", {"q", "W", "R"}, {"", "y"}), "hidden_size", kHidden);
  return m;
}

std::vector<std::string> compiled_ops(ModelBuilder& m, bool prepack) {
  detail::CompileOptions options;
  options.opsets[""] = 17;
  options.prepack = prepack;
  std::vector<ValueInfo> inputs, outputs;
  auto plan = detail::compile_main_graph(m.model().graph(), options, inputs, outputs);
  std::vector<std::string> ops;
  for (const auto& n : plan ? (*plan)->nodes : std::vector<detail::Node>{}) ops.push_back(n.op_type);
  return ops;
}

// Without prepacking the LSTM reads W and R as stored; with it they are packed into one constant,
// and the biased product reads its weights packed (for the 512-bit product beside them where it
// runs, else in place of them).
TEST(SessionOptions, PrepackingOffKeepsTheWeightsAsStored) {
  ModelBuilder m = packed_weights_model();
  const std::string product = detail::packed_sgemm_available() ? "MatMulBias" : "PackedMatMul";
  EXPECT_EQ(compiled_ops(m, true), (std::vector<std::string>{product, "LstmPacked"}));
  EXPECT_EQ(compiled_ops(m, false), (std::vector<std::string>{"MatMulBias", "LSTM"}));
}

// The memory pattern and prepacking settings change no result: every combination over two runs
// (the second on memory the first left) matches the default session.
TEST(SessionOptions, MemoryPatternAndPrepackingLeaveResultsUnchanged) {
  ModelBuilder m = packed_weights_model();
  std::mt19937 rng(31);
  const std::vector<Tensor> xs = {Tensor::from(testing::random_values(5 * 3 * 12, rng), {5, 3, 12}),
                                  Tensor::from(testing::random_values(5 * 3 * 12, rng), {5, 3, 12})};
  auto reference = m.session();
  ASSERT_TRUE(reference) << reference.error().message;
  std::vector<std::vector<float>> want;
  for (const Tensor& x : xs) {
    auto r = reference->run({{"x", x}});
    ASSERT_TRUE(r) << r.error().message;
    want.emplace_back(r->at(0).value.values<float>().begin(), r->at(0).value.values<float>().end());
  }
  for (bool pattern : {true, false}) {
    for (const char* disable : {"0", "1"}) {
      SCOPED_TRACE(std::string("memory pattern ") + (pattern ? "on" : "off") + ", disable_prepacking " + disable);
      SessionOptions options;
      options.enable_memory_pattern = pattern;
      options.config_entries[std::string(kDisablePrepackingKey)] = disable;
      auto s = m.session(options);
      ASSERT_TRUE(s) << s.error().message;
      for (size_t k = 0; k < xs.size(); ++k) {
        auto r = s->run({{"x", xs[k]}});
        ASSERT_TRUE(r) << r.error().message;
        const auto got = r->at(0).value.values<float>();
        ASSERT_EQ(got.size(), want[k].size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[k][i], 1e-5f) << "run " << k << " element " << i;
      }
    }
  }
}

TEST(SessionOptions, RefusesUnknownConfigurationEntries) {
  const struct {
    std::string key, value, message;
  } cases[] = {
      {"session.disable_prepacking", "yes",
       "session configuration entry 'session.disable_prepacking' must be \"0\" or \"1\", not 'yes'"},
      {"session.disable_prepacking", "", "session configuration entry 'session.disable_prepacking' must be \"0\" or \"1\", not ''"},
      {"session.disable_prepack", "1", "unknown session configuration entry 'session.disable_prepack'"},
  };
  for (const auto& c : cases) {
    SessionOptions options;
    options.config_entries[c.key] = c.value;
    auto s = add_model().session(options);
    ASSERT_FALSE(s) << c.key << "=" << c.value;
    EXPECT_EQ(s.error().message, c.message);
  }
}

}  // namespace
}  // namespace vonnx
