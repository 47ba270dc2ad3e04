// Rolling capture on generated signals: fixed windows, segmenter cuts, a pause sealed as it
// happens and the tail after it, the worker's failure, a lost segment, and the check at the stop
// against the recording.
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

// 0.3 s of silence, `speech` samples of a tone, then `pause` samples at `floor`.
std::vector<float> dictation(std::size_t speech, std::size_t pause, float floor = 0.0f) {
  std::vector<float> s(4800, 0.0f);
  for (std::size_t i = 0; i < speech; ++i) s.push_back(static_cast<float>(0.3 * std::sin(0.05 * double(i))));
  s.resize(s.size() + pause, floor);
  return s;
}

TEST(RollingCapture, AShortDictationIsSealedAtItsPauseAndTheTailAfterItHoldsNothingToDecode) {
  struct Case {
    const char* name;
    std::vector<float> after;  // what the recording holds after 1 s of pause
    bool continues_pause;
  };
  std::vector<float> resumed = dictation(8000, 0);
  resumed.erase(resumed.begin(), resumed.begin() + 4800);
  const std::vector<Case> cases = {
      {"the pause goes on to the stop", std::vector<float>(8000, 0.0f), true},
      {"a faint floor is still the pause", std::vector<float>(8000, 0.0005f), true},
      {"speech again after the pause", resumed, false},
      {"one loud frame at the end", [] { std::vector<float> a(8000, 0.0f); a.back() = 0.9f; return a; }(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sent sent;
    RollingCapture capture(handle_into(sent), false);
    capture.handle().status->seal_at_pauses.store(true);  // the worker's model is whisper
    // 2 s of speech and 1 s of pause: sealed 450 ms into the pause, long before the 4 s the
    // segmenter's other cuts wait for.
    auto s = dictation(32160, 16000);
    feed(capture, s);
    ASSERT_EQ(sent.segments.size(), 1u);
    const std::size_t sealed = 4800 + 32160 + kPauseSamples;
    EXPECT_EQ(capture.sealed_up_to(), sealed);
    EXPECT_EQ(sent.segments[0], std::vector<float>(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(sealed)));
    EXPECT_EQ(capture.handle().counters->quiet.load(), 1u);
    feed(capture, c.after);
    s.insert(s.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(sent.segments.size(), 1u);
    auto tail = std::move(capture).check(s);
    ASSERT_TRUE(tail.has_value()) << tail.error().message;
    EXPECT_EQ(tail->tail, std::vector<float>(s.begin() + static_cast<std::ptrdiff_t>(sealed), s.end()));
    EXPECT_EQ(tail->continues_pause, c.continues_pause);
    const std::size_t to_decode = std::move(*tail).to_decode().size();
    EXPECT_EQ(to_decode, c.continues_pause ? 0u : s.size() - sealed);
  }
}

TEST(RollingCapture, TailsThatDoNotFollowAPauseAreDecoded) {
  // No cut at all: a dictation too short for a pause cut, and one whose worker did not ask for
  // pause cuts (its model hears trailing silence); and a quiet-window cut (not where the segment
  // stands): the tail is decoded even when it is silent.
  for (const bool pauses : {true, false}) {
    Sent none;
    RollingCapture uncut(handle_into(none), false);
    uncut.handle().status->seal_at_pauses.store(pauses);
    const auto s = pauses ? dictation(8000, 4000) : dictation(32160, 16000);
    feed(uncut, s);
    EXPECT_TRUE(none.segments.empty());
    auto tail = std::move(uncut).check(s);
    ASSERT_TRUE(tail.has_value());
    EXPECT_EQ(tail->tail, s);
    EXPECT_FALSE(tail->continues_pause);
  }

  Sent sent;
  RollingCapture c(handle_into(sent), false);
  c.handle().status->seal_at_pauses.store(true);
  std::vector<float> d(130000, 0.1f);
  std::fill(d.begin() + 250 * 480, d.begin() + 254 * 480, 0.0f);
  d.resize(130480, 0.1f);
  feed(c, d);
  ASSERT_EQ(sent.segments.size(), 1u);
  EXPECT_EQ(c.sealed_up_to(), 120960u);
  d.resize(d.size() + 4800, 0.0f);  // too short a segment for a pause cut
  feed(c, std::vector<float>(4800, 0.0f));
  auto after_window = std::move(c).check(d);
  ASSERT_TRUE(after_window.has_value());
  EXPECT_FALSE(after_window->continues_pause);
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
