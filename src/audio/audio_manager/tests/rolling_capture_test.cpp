// Rolling capture on generated signals: fixed windows, segmenter cuts, the worker's failure, a
// lost segment, and the check at the stop against the recording.
#include "audio/audio_manager/rolling_capture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vireth::audio {
namespace {

struct Sent {
  std::vector<std::vector<float>> segments;
  bool accept = true;
};

transcription::RollingHandle handle_into(Sent& sent) {
  transcription::RollingHandle h;
  h.segment_sender = [&sent](std::vector<float> s) {
    if (!sent.accept) return false;
    sent.segments.push_back(std::move(s));
    return true;
  };
  return h;
}

// A recording whose sample i is a distinct value, fed in 480-sample blocks.
std::vector<float> numbered(std::size_t n) {
  std::vector<float> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<float>(std::sin(0.001 * double(i)) * 0.3);
  return s;
}

void feed(RollingCapture& c, const std::vector<float>& s, std::size_t block = 480) {
  for (std::size_t at = 0; at < s.size(); at += block)
    c.take_block(std::span(s).subspan(at, std::min(block, s.size() - at)));
}

TEST(RollingCapture, FixedWindowsCutEveryTwoSecondsAndTheCheckHandsOverTheTail) {
  Sent sent;
  RollingCapture c(handle_into(sent), true);
  const auto s = numbered(20 * 16000);
  // The first cut happens when the block starting at 32 160 arrives, at 32 000.
  feed(c, std::vector<float>(s.begin(), s.begin() + 32160));
  EXPECT_EQ(c.sealed_up_to(), 0u);
  c.take_block(std::span(s).subspan(32160, 480));
  ASSERT_EQ(sent.segments.size(), 1u);
  EXPECT_EQ(c.sealed_up_to(), 32000u);
  EXPECT_EQ(sent.segments[0].size(), 32000u);
  feed(c, std::vector<float>(s.begin() + 32640, s.end()));
  ASSERT_EQ(sent.segments.size(), 9u);
  EXPECT_EQ(c.sealed_up_to(), 288000u);
  for (std::size_t i = 0; i < 9; ++i)
    EXPECT_TRUE(std::equal(sent.segments[i].begin(), sent.segments[i].end(), s.begin() + long(i * 32000))) << i;
  EXPECT_EQ(c.handle().counters->forced.load(), 9u);
  EXPECT_EQ(c.handle().counters->samples_sent.load(), 288000u);
  auto tail = std::move(c).check(s);
  ASSERT_TRUE(tail.has_value()) << tail.error().message;
  EXPECT_EQ(tail->sealed_up_to, 288000u);
  EXPECT_TRUE(std::equal(tail->tail.begin(), tail->tail.end(), s.begin() + 288000, s.end()));
}

TEST(RollingCapture, SegmenterCutsAtTheQuietWindow) {
  Sent sent;
  RollingCapture c(handle_into(sent), false);
  std::vector<float> s(130000, 0.1f);
  std::fill(s.begin() + 250 * 480, s.begin() + 254 * 480, 0.0f);
  s.resize(130480, 0.1f);
  feed(c, std::vector<float>(s.begin(), s.begin() + 130000));
  c.take_block(std::span(s).subspan(130000, 480));
  ASSERT_EQ(sent.segments.size(), 1u);
  EXPECT_EQ(c.sealed_up_to(), 120960u);
  EXPECT_EQ(c.handle().counters->quiet.load(), 1u);
  EXPECT_TRUE(std::move(c).check(s).has_value());
}

TEST(RollingCapture, ChecksAtTheStop) {
  const auto s = numbered(40000);
  struct Case {
    const char* name;
    std::function<void(std::vector<float>&)> change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a sealed sample differs", [](std::vector<float>& r) { r[100] += 0.5f; },
       "the sealed segments differ from the buffer's first 32000 samples"},
      {"an unsealed sample differs", [](std::vector<float>& r) { r[35000] += 0.5f; },
       "the unsealed samples differ from the buffer at 32000..40000"},
      {"the recording is shorter", [](std::vector<float>& r) { r.resize(39000); },
       "the capture saw 40000 samples but the buffer holds 39000"},
      {"the recording is longer", [](std::vector<float>& r) { r.push_back(0.0f); },
       "the buffer holds 1 samples after the 40000 the capture saw"},
  };
  for (const auto& c : cases) {
    Sent sent;
    RollingCapture capture(handle_into(sent), true);
    feed(capture, s);
    auto recording = s;
    c.change(recording);
    auto result = std::move(capture).check(recording);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().message, c.message) << c.name;
  }
  // A short recording padded with zeros to 20 000 samples passes.
  Sent sent;
  RollingCapture capture(handle_into(sent), true);
  const auto short_one = numbered(8160);
  feed(capture, short_one);
  auto padded = short_one;
  padded.resize(20000, 0.0f);
  auto result = std::move(capture).check(padded);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->tail, padded);  // the samples, then the padding
  padded[19999] = -0.0f;  // not all bits zero
  RollingCapture again(handle_into(sent), true);
  feed(again, short_one);
  EXPECT_FALSE(std::move(again).check(padded).has_value());
}

TEST(RollingCapture, WorkerFailureAndALostSegmentStopTheCutting) {
  Sent sent;
  RollingCapture c(handle_into(sent), true);
  const auto s = numbered(100000);
  feed(c, std::vector<float>(s.begin(), s.begin() + 40000));
  c.handle().status->message = "decoder crashed";
  c.handle().status->failed.store(true);
  feed(c, std::vector<float>(s.begin() + 40000, s.end()));
  EXPECT_EQ(sent.segments.size(), 1u) << "no more segments after the failure";
  EXPECT_EQ(c.failure(), "decoder crashed");
  EXPECT_EQ(std::move(c).check(s).error().message, "decoder crashed");

  Sent refusing;
  refusing.accept = false;
  RollingCapture lost(handle_into(refusing), true);
  feed(lost, s);
  EXPECT_EQ(std::move(lost).check(s).error().message, "the rolling worker did not receive the segment sealed at 32000");
}

TEST(RollingCapture, HashFoldsBitPatterns) {
  const std::vector<float> zero = {0.0f}, negative_zero = {-0.0f};
  EXPECT_NE(fold_samples(kFnvOffsetBasis, zero), fold_samples(kFnvOffsetBasis, negative_zero));
  EXPECT_EQ(fold_samples(kFnvOffsetBasis, {}), kFnvOffsetBasis);
  EXPECT_EQ(fold_samples(kFnvOffsetBasis, zero), kFnvOffsetBasis * kFnvPrime);
}

}  // namespace
}  // namespace vireth::audio
