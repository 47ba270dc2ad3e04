// LSTM directions and sequence lengths, checked against forward runs on reversed or cut inputs.
#include <random>

#include <gtest/gtest.h>

#include "compile.h"
#include "model_builder.h"

namespace vonnx {
namespace {

using testing::ModelBuilder;

constexpr int64_t kIn = 3, kHidden = 4;

std::vector<float> random_values(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

// An LSTM session with `dirs` directions of the given weights; inputs X (and sequence_lens).
Session lstm(const std::string& direction, const std::vector<float>& w, const std::vector<float>& r,
             const std::vector<float>& b, bool with_lengths) {
  const int64_t dirs = direction == "bidirectional" ? 2 : 1;
  ModelBuilder m;
  m.input("X", ElementType::Float, {"seq", "batch", kIn});
  if (with_lengths) m.input("lens", ElementType::Int32, {"batch"});
  m.output("Y", ElementType::Float, {"seq", dirs, "batch", kHidden});
  m.output("Y_h", ElementType::Float, {dirs, "batch", kHidden});
  m.initializer("W", w, {dirs, 4 * kHidden, kIn}).initializer("R", r, {dirs, 4 * kHidden, kHidden});
  m.initializer("B", b, {dirs, 8 * kHidden});
  auto& n = m.node("LSTM", {"X", "W", "R", "B", with_lengths ? "lens" : ""}, {"Y", "Y_h"});
  auto* a = n.add_attribute();
  a->set_name("direction");
  a->set_type(onnx::AttributeProto::STRING);
  a->set_s(direction);
  testing::set_int(n, "hidden_size", kHidden);
  auto s = m.session();
  EXPECT_TRUE(s) << s.error().message;
  return std::move(*s);
}

std::vector<float> values(const Tensor& t) { return {t.values<float>().begin(), t.values<float>().end()}; }

void expect_near(const std::vector<float>& a, const std::vector<float>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-5f) << i;
}

TEST(Lstm, ReverseAndBidirectionalMatchForwardRunsOnReversedInput) {
  const int64_t seq = 5, batch = 2;
  const auto x = random_values(static_cast<size_t>(seq * batch * kIn), 1);
  std::vector<float> x_rev;
  for (int64_t t = seq; t-- > 0;) x_rev.insert(x_rev.end(), x.begin() + t * batch * kIn, x.begin() + (t + 1) * batch * kIn);
  const size_t gw = 4 * kHidden * kIn, gr = 4 * kHidden * kHidden, gb = 8 * kHidden;
  const auto w = random_values(2 * gw, 2), r = random_values(2 * gr, 3), b = random_values(2 * gb, 4);
  auto half = [](const std::vector<float>& v, size_t n, int d) { return std::vector<float>(v.begin() + d * n, v.begin() + (d + 1) * n); };
  Session fwd0 = lstm("forward", half(w, gw, 0), half(r, gr, 0), half(b, gb, 0), false);
  Session fwd1 = lstm("forward", half(w, gw, 1), half(r, gr, 1), half(b, gb, 1), false);
  Session rev1 = lstm("reverse", half(w, gw, 1), half(r, gr, 1), half(b, gb, 1), false);
  Session both = lstm("bidirectional", w, r, b, false);
  const Tensor tx = Tensor::from(x, {seq, batch, kIn}), tx_rev = Tensor::from(x_rev, {seq, batch, kIn});
  auto f0 = fwd0.run({{"X", tx}});
  auto f1 = fwd1.run({{"X", tx_rev}});
  auto r1 = rev1.run({{"X", tx}});
  auto bi = both.run({{"X", tx}});
  ASSERT_TRUE(f0 && f1 && r1 && bi);
  // The reverse direction's final state is the forward state after the reversed sequence, and its
  // output at step t is the forward output at step seq - 1 - t.
  expect_near(values(r1->at(1).value), values(f1->at(1).value));
  const auto y_rev = values(r1->at(0).value), y_f1 = values(f1->at(0).value);
  const auto y_bi = values(bi->at(0).value), y_f0 = values(f0->at(0).value);
  const int64_t step = batch * kHidden;
  for (int64_t t = 0; t < seq; ++t) {
    expect_near({y_rev.begin() + t * step, y_rev.begin() + (t + 1) * step},
                {y_f1.begin() + (seq - 1 - t) * step, y_f1.begin() + (seq - t) * step});
    expect_near({y_bi.begin() + (2 * t) * step, y_bi.begin() + (2 * t + 1) * step},
                {y_f0.begin() + t * step, y_f0.begin() + (t + 1) * step});
    expect_near({y_bi.begin() + (2 * t + 1) * step, y_bi.begin() + (2 * t + 2) * step},
                {y_rev.begin() + t * step, y_rev.begin() + (t + 1) * step});
  }
}

TEST(Lstm, SequenceLengthsStopEachBatchEntry) {
  const int64_t seq = 4, batch = 2;
  const auto x = random_values(static_cast<size_t>(seq * batch * kIn), 5);
  const auto w = random_values(4 * kHidden * kIn, 6), r = random_values(4 * kHidden * kHidden, 7), b = random_values(8 * kHidden, 8);
  Session with = lstm("forward", w, r, b, true);
  Session plain = lstm("forward", w, r, b, false);
  auto cut = with.run({{"X", Tensor::from(x, {seq, batch, kIn})}, {"lens", Tensor::from<int32_t>({4, 2}, {2})}});
  ASSERT_TRUE(cut) << cut.error().message;
  // Batch entry 1 over its first two steps alone.
  std::vector<float> x1;
  for (int64_t t = 0; t < 2; ++t) x1.insert(x1.end(), x.begin() + (t * batch + 1) * kIn, x.begin() + (t * batch + 2) * kIn);
  auto alone = plain.run({{"X", Tensor::from(x1, {2, 1, kIn})}});
  ASSERT_TRUE(alone) << alone.error().message;
  const auto yh = values(cut->at(1).value);
  expect_near({yh.begin() + kHidden, yh.end()}, values(alone->at(1).value));
  const auto y = values(cut->at(0).value);
  for (int64_t t = 2; t < seq; ++t) {  // steps past the length are zero
    for (int64_t j = 0; j < kHidden; ++j) EXPECT_EQ(y[static_cast<size_t>((t * batch + 1) * kHidden + j)], 0.0f);
  }
  auto bad = with.run({{"X", Tensor::from(x, {seq, batch, kIn})}, {"lens", Tensor::from<int32_t>({5, 1}, {2})}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "LSTM node with output 'Y': sequence length 5 is out of range");
}

// One batch entry runs on matrix-vector products (both products and the biases in one pass for a
// single step): entry 0 of a batch of two, the other entry different, gives the same outputs.
TEST(Lstm, OneEntryMatchesTheSameEntryOfABatch) {
  struct Case {
    std::string direction;
    int64_t seq;
  };
  const Case cases[] = {{"forward", 1}, {"bidirectional", 1}, {"forward", 3}, {"bidirectional", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction + ", " + std::to_string(c.seq) + " steps");
    const int64_t dirs = c.direction == "bidirectional" ? 2 : 1;
    const auto w = random_values(static_cast<size_t>(dirs * 4 * kHidden * kIn), 9);
    const auto r = random_values(static_cast<size_t>(dirs * 4 * kHidden * kHidden), 10);
    const auto b = random_values(static_cast<size_t>(dirs * 8 * kHidden), 11);
    Session s = lstm(c.direction, w, r, b, false);
    const auto x = random_values(static_cast<size_t>(c.seq * 2 * kIn), 12);  // [seq, 2, in]
    std::vector<float> x0;
    for (int64_t t = 0; t < c.seq; ++t) x0.insert(x0.end(), x.begin() + t * 2 * kIn, x.begin() + (t * 2 + 1) * kIn);
    auto pair = s.run({{"X", Tensor::from(x, {c.seq, 2, kIn})}});
    auto one = s.run({{"X", Tensor::from(x0, {c.seq, 1, kIn})}});
    ASSERT_TRUE(pair && one);
    const auto y2 = values(pair->at(0).value), y1 = values(one->at(0).value);  // [seq, dirs, batch, hidden]
    const auto h2 = values(pair->at(1).value), h1 = values(one->at(1).value);  // [dirs, batch, hidden]
    for (int64_t d = 0; d < dirs; ++d) {
      for (int64_t t = 0; t < c.seq; ++t) {
        expect_near({y1.begin() + (t * dirs + d) * kHidden, y1.begin() + (t * dirs + d + 1) * kHidden},
                    {y2.begin() + (t * dirs + d) * 2 * kHidden, y2.begin() + ((t * dirs + d) * 2 + 1) * kHidden});
      }
      expect_near({h1.begin() + d * kHidden, h1.begin() + (d + 1) * kHidden},
                  {h2.begin() + d * 2 * kHidden, h2.begin() + (d * 2 + 1) * kHidden});
    }
  }
}

// Constant weights are packed at load, both products of a one-entry step then taken in one pass
// (and unpacked for longer sequences and batches): every kind of run matches the same model
// without fusions, across directions, both layouts, initial states, peepholes and sizes that end
// inside a block of rows and a run of columns.
TEST(Lstm, PackedWeightsMatchTheUnfusedModel) {
  struct Case {
    std::string direction;
    int64_t layout, seq, batch, in, hidden;
    bool states, peepholes;
  };
  const Case cases[] = {
      {"forward", 0, 1, 1, 3, 4, false, false},       // one step of one entry: the packed product
      {"forward", 0, 1, 1, 40, 20, true, false},      // 80 rows, depth 60: partial blocks and runs
      {"bidirectional", 1, 1, 1, 17, 9, true, true},  // both directions, batch-major, peepholes
      {"reverse", 0, 3, 1, 40, 20, true, false},      // a sequence: unpacked projections
      {"bidirectional", 0, 2, 3, 5, 6, true, true},   // a batch
      {"forward", 1, 4, 2, 8, 16, false, false},
  };
  std::mt19937 rng(13);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction + ", layout " + std::to_string(c.layout) + ", " + std::to_string(c.seq) + " steps of " +
                 std::to_string(c.batch) + ", " + std::to_string(c.in) + " in, " + std::to_string(c.hidden) + " hidden");
    const int64_t dirs = c.direction == "bidirectional" ? 2 : 1, g4 = 4 * c.hidden;
    const std::vector<int64_t> x_dims = c.layout ? std::vector<int64_t>{c.batch, c.seq, c.in} : std::vector<int64_t>{c.seq, c.batch, c.in};
    const std::vector<int64_t> state_dims =
        c.layout ? std::vector<int64_t>{c.batch, dirs, c.hidden} : std::vector<int64_t>{dirs, c.batch, c.hidden};
    ModelBuilder m;
    m.input("X", ElementType::Float, {x_dims.begin(), x_dims.end()});
    m.output("Y", ElementType::Float, {});
    m.output("Y_h", ElementType::Float, {});
    m.output("Y_c", ElementType::Float, {});
    m.initializer("W", testing::random_values(dirs * g4 * c.in, rng), {dirs, g4, c.in});
    m.initializer("R", testing::random_values(dirs * g4 * c.hidden, rng), {dirs, g4, c.hidden});
    m.initializer("B", testing::random_values(dirs * 2 * g4, rng), {dirs, 2 * g4});
    const int64_t state_size = dirs * c.batch * c.hidden;
    if (c.states) {
      m.initializer("h0", testing::random_values(state_size, rng), state_dims);
      m.initializer("c0", testing::random_values(state_size, rng), state_dims);
    }
    if (c.peepholes) m.initializer("P", testing::random_values(dirs * 3 * c.hidden, rng), {dirs, 3 * c.hidden});
    auto& n = m.node("LSTM", {"X", "W", "R", "B", "", c.states ? "h0" : "", c.states ? "c0" : "", c.peepholes ? "P" : ""},
                     {"Y", "Y_h", "Y_c"});
    auto* a = n.add_attribute();
    a->set_name("direction");
    a->set_type(onnx::AttributeProto::STRING);
    a->set_s(c.direction);
    testing::set_int(n, "hidden_size", c.hidden);
    testing::set_int(n, "layout", c.layout);
    // One packed constant in place of W and R.
    detail::CompileOptions compile;
    compile.opsets[""] = 17;
    std::vector<ValueInfo> inputs, outputs;
    auto plan = detail::compile_main_graph(m.model().graph(), compile, inputs, outputs);
    ASSERT_TRUE(plan) << plan.error().message;
    ASSERT_EQ((*plan)->nodes.size(), 1u);
    EXPECT_EQ((*plan)->nodes[0].op_type, "LstmPacked");
    EXPECT_EQ((*plan)->constants.size(), static_cast<size_t>(m.graph().initializer_size() - 1));
    SessionOptions plain_options;
    plain_options.optimization = OptimizationLevel::Basic;
    auto plain = m.session(plain_options);
    ASSERT_TRUE(plain);
    const Tensor x = Tensor::from(testing::random_values(c.seq * c.batch * c.in, rng), {x_dims.begin(), x_dims.end()});
    for (int threads : {1, 4}) {
      SessionOptions options;
      options.intra_op_threads = threads;
      auto threaded = m.session(options);
      ASSERT_TRUE(threaded);
      auto got = threaded->run({{"X", x}});
      auto want = plain->run({{"X", x}});
      ASSERT_TRUE(got && want) << (got ? want.error().message : got.error().message);
      for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(got->at(k).value.shape(), want->at(k).value.shape());
        expect_near(values(got->at(k).value), values(want->at(k).value));
      }
    }
  }
}

}  // namespace
}  // namespace vonnx
