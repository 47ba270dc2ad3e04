// The whisper decoding rules on a real fixture vocabulary: timestamp rules, picks and their
// log-probabilities, the compression ratio, and the window split into segments, slices and seeks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rules.h"
#include "whisper_model.h"
#include "whisper_test_util.h"

namespace transcribe::whisper::test {
namespace {

class WhisperRules : public testing::Test {
 protected:
  void SetUp() override {
    load(fixtures::WhisperSpec{}, "rules", l_);
    ASSERT_EQ(l_.status, TRANSCRIBE_OK);
    ids_ = fixtures::whisper_vocab(true, {"en", "de", "fr"}).ids;
    V = ids_.vocab_size;
    ts = ids_.timestamp_begin;
    a = tok().token_to_id("hello");
    b = tok().token_to_id("\xC4\xA0world");
  }
  const Tokenizer& tok() const { return *l_.model->tokenizer(); }
  int32_t T(int n) const { return ts + n; }
  std::vector<float> flat(float v = 0.0f) const { return std::vector<float>(static_cast<size_t>(V), v); }

  Loaded l_;
  fixtures::WhisperTokenIds ids_;
  int32_t V = 0, ts = 0, a = 0, b = 0;
};

TEST_F(WhisperRules, TimestampRules) {
  // First pick with a one-second limit: only T0 … T50 remain.
  auto x = flat();
  apply_timestamp_rules(x.data(), {}, true, ids_.no_timestamps, ts, V, ids_.eot, 50);
  for (int32_t i = 0; i < V; ++i) EXPECT_EQ(std::isfinite(x[static_cast<size_t>(i)]), i >= ts && i <= T(50)) << i;
  // After T0 a T50 every id below EOT is gone; T50 itself may repeat, earlier timestamps not.
  x = flat();
  x[static_cast<size_t>(ids_.eot)] = 10.0f;  // above the timestamps' total mass, so text is not suppressed
  apply_timestamp_rules(x.data(), {T(0), a, T(50)}, true, ids_.no_timestamps, ts, V, ids_.eot, -1);
  EXPECT_EQ(x[static_cast<size_t>(a)], kNegInf);
  EXPECT_EQ(x[static_cast<size_t>(ids_.eot - 1)], kNegInf);
  EXPECT_TRUE(std::isfinite(x[static_cast<size_t>(ids_.eot)]));
  EXPECT_TRUE(std::isfinite(x[static_cast<size_t>(T(50))]));
  EXPECT_EQ(x[static_cast<size_t>(T(49))], kNegInf);
  EXPECT_EQ(x[static_cast<size_t>(ids_.no_timestamps)], kNegInf);
  // After a pair no timestamp may follow.
  x = flat();
  apply_timestamp_rules(x.data(), {T(0), a, T(50), T(50)}, true, ids_.no_timestamps, ts, V, ids_.eot, -1);
  EXPECT_EQ(x[static_cast<size_t>(T(60))], kNegInf);
  EXPECT_TRUE(std::isfinite(x[static_cast<size_t>(b)]));
  // After a text token the next timestamp comes after the last one, so that no segment is empty:
  // the last one itself is gone with the earlier ones.
  for (const auto& picked : {std::vector<int32_t>{T(0), a}, std::vector<int32_t>{T(0), a, T(50), T(50), b}}) {
    x = flat();
    apply_timestamp_rules(x.data(), picked, true, ids_.no_timestamps, ts, V, ids_.eot, -1);
    const int32_t last = picked[picked.size() - 2];
    EXPECT_EQ(x[static_cast<size_t>(last)], kNegInf) << picked.size();
    EXPECT_TRUE(std::isfinite(x[static_cast<size_t>(last + 1)])) << picked.size();
  }
  // When the timestamps outweigh the best text token, text is suppressed.
  x = flat(-10.0f);
  x[static_cast<size_t>(a)] = 0.0f;
  for (int i = 0; i < 10; ++i) x[static_cast<size_t>(T(60 + i))] = -1.0f;  // log-sum above 0
  apply_timestamp_rules(x.data(), {T(0), a}, true, ids_.no_timestamps, ts, V, ids_.eot, -1);
  EXPECT_EQ(x[static_cast<size_t>(a)], kNegInf);
  // Timestamps off: nothing changes.
  x = flat();
  apply_timestamp_rules(x.data(), {}, false, ids_.no_timestamps, ts, V, ids_.eot, 50);
  EXPECT_TRUE(std::isfinite(x[static_cast<size_t>(ids_.no_timestamps)]));
  // A file whose timestamps would begin past its vocabulary: the rules stay within the logits, as
  // for a file without timestamp tokens, both on the first pick and when text is outweighed.
  for (const auto& picked : {std::vector<int32_t>{}, std::vector<int32_t>{a}}) {
    x = flat();
    x.resize(static_cast<size_t>(V) + 64, 7.0f);  // past the logits: must stay as they are
    apply_timestamp_rules(x.data(), picked, true, 1 << 20, (1 << 20) + 1, V, ids_.eot, 50);
    for (size_t i = static_cast<size_t>(V); i < x.size(); ++i) EXPECT_EQ(x[i], 7.0f) << i;
  }
}

TEST_F(WhisperRules, PicksAndLogProbabilities) {
  std::vector<float> x = {1.0f, 3.0f, 3.0f, kNegInf};
  const Pick p = greedy_pick(x.data(), 4);
  EXPECT_EQ(p.id, 1);  // ties keep the lowest id
  const double lse = 3.0 + std::log(std::exp(-2.0) + 2.0);
  EXPECT_NEAR(p.logprob, 3.0 - lse, 1e-6);
  std::mt19937 rng(5);
  std::vector<double> scratch;
  EXPECT_EQ(sample_token(x.data(), 4, rng, scratch, 0.0f), 1);
  int counts[4] = {};
  for (int i = 0; i < 3000; ++i) ++counts[sample_token(x.data(), 4, rng, scratch, 1.0f)];
  EXPECT_EQ(counts[3], 0);
  EXPECT_GT(counts[0], 100);
  EXPECT_NEAR(counts[1] / 3000.0, std::exp(3.0 - lse), 0.05);
  std::vector<float> dead = {kNegInf, kNegInf};
  EXPECT_EQ(sample_token(dead.data(), 2, rng, scratch, 1.0f), 0);
  EXPECT_EQ(greedy_pick(dead.data(), 2).logprob, kNegInf);
  EXPECT_NEAR(token_logprob(x.data(), 4, 0, 0.5f), 0.5 - (1.5 + std::log(std::exp(-1.0) + 2.0)), 1e-6);
  EXPECT_EQ(token_logprob(x.data(), 4, 4, 1.0f), kNegInf);
  std::vector<int32_t> all, text;
  for (int32_t t : {T(0), a, b, T(10), ids_.eot}) record_token(t, all, text, ts, V);
  EXPECT_EQ(all.size(), 5u);
  EXPECT_EQ(text, (std::vector<int32_t>{a, b, ids_.eot}));  // the text bound is fixed at 50256
}

TEST_F(WhisperRules, CompressionRatio) {
  EXPECT_EQ(token_compression_ratio({}, V), 0.0f);
  EXPECT_GT(token_compression_ratio(std::vector<int32_t>(100, a), V), 2.4f);
  std::vector<int32_t> varied;
  std::mt19937 rng(3);
  for (int i = 0; i < 100; ++i) varied.push_back(static_cast<int32_t>(rng() % static_cast<uint32_t>(V)));
  EXPECT_LT(token_compression_ratio(varied, V), 2.4f);
}

TEST_F(WhisperRules, WindowSplit) {
  struct Seg {
    int64_t t0, t1;
    std::string text;
  };
  struct Case {
    const char* what;
    std::vector<int32_t> tokens;
    bool segments;
    std::vector<Seg> want;
    std::vector<std::vector<int32_t>> slices;
    int32_t advance;
  } cases[] = {
      {"single timestamp at the end", {T(0), a, T(50), T(50), b, T(100)}, true,
       {{5000, 6000, "hello"}, {6000, 7000, "world"}}, {{T(0), a, T(50)}, {T(50), b, T(100)}}, 3000},
      {"cut inside a segment", {T(0), a, T(50), T(50), b}, true, {{5000, 6000, "hello"}}, {{T(0), a, T(50), T(50)}}, 100},
      {"no pair", {T(0), a, T(170)}, true, {{5000, 8400, "hello"}}, {{T(0), a, T(170)}}, 3000},
      {"only T0", {T(0), a, b}, true, {{5000, 5000 + 30000, "hello world"}}, {{T(0), a, b}}, 3000},
      {"timestamps off", {a, b}, false, {}, {{a, b}}, 3000},
      {"empty", {}, true, {}, {}, 3000},
  };
  for (const auto& c : cases) {
    const WindowSplit s = split_window_segments(c.tokens, tok(), 500, 3000, c.segments, ts, V);
    ASSERT_EQ(s.segments.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(s.segments[i].t0_ms, c.want[i].t0) << c.what;
      EXPECT_EQ(s.segments[i].t1_ms, c.want[i].t1) << c.what;
      EXPECT_EQ(s.segments[i].text, c.want[i].text) << c.what;
    }
    EXPECT_EQ(s.slices, c.slices) << c.what;
    EXPECT_EQ(s.seek_advance, c.advance) << c.what;
  }
  EXPECT_EQ(decode_text_tokens({T(0), a, b, T(3)}, 0, 4, tok(), ts, V), "hello world");
}

}  // namespace
}  // namespace transcribe::whisper::test
