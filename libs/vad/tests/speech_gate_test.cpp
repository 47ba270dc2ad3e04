// The speech gate over a scripted detector: onset counting, pre-roll, hangover, errors, reset.
#include "vad/speech_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireth::vad {
namespace {

// Answers from a script: '1' speech, '0' silence, 'e' an error. Records resets.
class Scripted final : public SpeechDetector {
 public:
  explicit Scripted(std::string script, int* resets) : script_(std::move(script)), resets_(resets) {}
  VadResult<FrameVerdict> feed_frame(std::span<const float> f) override {
    auto s = is_speech(f);
    if (!s) return std::unexpected(s.error());
    return *s ? FrameVerdict::speech(f) : FrameVerdict::silence();
  }
  VadResult<bool> is_speech(std::span<const float>) override {
    const char c = at_ < script_.size() ? script_[at_] : '0';
    ++at_;
    if (c == 'e') return std::unexpected(std::string("inner failed"));
    return c == '1';
  }
  void set_hangover(std::size_t) override {}
  void reset() override { ++*resets_; }

 private:
  std::string script_;
  std::size_t at_ = 0;
  int* resets_;
};

std::vector<float> frame(float index) { return std::vector<float>(kFrameSamples, index); }

// Feeds frames numbered 0, 1, … and gives per frame the number of samples released (0 = Silence,
// -1 = error) and the first sample value of the release (the oldest frame's number).
struct Released {
  std::vector<long> released;
  std::vector<float> first;
};

Released feed(SpeechGate& gate, std::size_t frames, std::size_t from = 0) {
  Released run;
  for (std::size_t i = from; i < from + frames; ++i) {
    auto f = frame(static_cast<float>(i));
    auto v = gate.feed_frame(f);
    if (!v) {
      run.released.push_back(-1);
      run.first.push_back(-1);
      continue;
    }
    run.released.push_back(v->is_speech() ? static_cast<long>(v->samples().size()) : 0);
    run.first.push_back(v->is_speech() ? v->samples()[0] : -1);
  }
  return run;
}

TEST(SpeechGate, OnsetPreRollAndHangover) {
  static constexpr long F = kFrameSamples;
  struct Case {
    const char* name;
    std::string script;
    std::vector<long> released;
  };
  const std::vector<Case> cases = {
      {"speech silence speech starts nothing", "101", {0, 0, 0}},
      {"two speech frames release both", "11", {0, 2 * F}},
      {"hangover of 15 then silence", "11" + std::string(16, '0'),
       [] {
         std::vector<long> r = {0, 2 * F};
         for (int i = 0; i < 15; ++i) r.push_back(F);
         r.push_back(0);
         return r;
       }()},
      {"speech inside the hangover restarts it", "11" + std::string(10, '0') + "1" + std::string(16, '0'),
       [] {
         std::vector<long> r = {0, 2 * F};
         for (int i = 0; i < 10 + 1 + 15; ++i) r.push_back(F);
         r.push_back(0);
         return r;
       }()},
  };
  for (const auto& c : cases) {
    int resets = 0;
    SpeechGate gate(std::make_unique<Scripted>(c.script, &resets), 15, 15, 2);
    EXPECT_EQ(feed(gate, c.script.size()).released, c.released) << c.name;
  }
}

TEST(SpeechGate, OnsetAfterLongSilenceReleasesSixteenFrames) {
  int resets = 0;
  SpeechGate gate(std::make_unique<Scripted>(std::string(30, '0') + "11", &resets), 15, 15, 2);
  const Released run = feed(gate, 32);
  EXPECT_EQ(run.released[30], 0);
  EXPECT_EQ(run.released[31], 16 * static_cast<long>(kFrameSamples));
  EXPECT_EQ(run.first[31], 16.0f);  // the 15th frame before the current one (31)
  EXPECT_TRUE(gate.in_speech());
}

TEST(SpeechGate, ErrorsPassThroughAndChangeNoCounter) {
  int resets = 0;
  // The error between two speech frames does not reset the onset count.
  SpeechGate gate(std::make_unique<Scripted>("1e1", &resets), 15, 15, 2);
  const Released run = feed(gate, 3);
  EXPECT_EQ(run.released, (std::vector<long>{0, -1, 3 * static_cast<long>(kFrameSamples)}));
}

TEST(SpeechGate, NewHangoverAppliesFromTheNextSpeechFrame) {
  int resets = 0;
  SpeechGate gate(std::make_unique<Scripted>("110" + std::string(15, '0') + "11" + std::string(60, '0'), &resets),
                  15, 15, 2);
  feed(gate, 3);           // run started, one hangover frame used
  gate.set_hangover(55);
  const Released rest = feed(gate, 15, 3);
  EXPECT_EQ(rest.released.back(), 0) << "the old countdown of 15 ends the run";
  const Released next = feed(gate, 2 + 56, 18);
  EXPECT_GT(next.released[1], 0);
  EXPECT_EQ(next.released[1 + 55], static_cast<long>(kFrameSamples));
  EXPECT_EQ(next.released[1 + 56], 0);
}

TEST(SpeechGate, ResetForgetsHistory) {
  int resets = 0;
  SpeechGate gate(std::make_unique<Scripted>("0000111" "11", &resets), 15, 15, 2);
  feed(gate, 7);
  ASSERT_TRUE(gate.in_speech());
  gate.reset();
  EXPECT_EQ(resets, 1);
  EXPECT_FALSE(gate.in_speech());
  // Only frames fed since the reset are released: 100 and 101, none of 0 … 6.
  const Released run = feed(gate, 2, 100);
  EXPECT_EQ(run.released, (std::vector<long>{0, 2 * static_cast<long>(kFrameSamples)}));
  EXPECT_EQ(run.first[1], 100.0f);
}

}  // namespace
}  // namespace vireth::vad
