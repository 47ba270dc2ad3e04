// voxtral batched runs: which path a batch takes, per-utterance statuses, the shared budget, and
// the batched path against single runs.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "voxtral_test_util.h"

namespace transcribe::voxtral::test {
namespace {

using transcribe::test::LogCapture;

struct Batch {
  std::vector<std::vector<float>> audio;
  std::vector<const float*> samples;
  std::vector<int32_t> counts;
  // Utterances of these lengths in seconds; a negative length is a missing one.
  explicit Batch(std::initializer_list<double> seconds) {
    for (const double s : seconds) audio.push_back(s < 0 ? std::vector<float>{} : tone(s, 200 + 100 * audio.size()));
    for (const auto& a : audio) {
      samples.push_back(a.empty() ? nullptr : a.data());
      counts.push_back(static_cast<int32_t>(a.size()));
    }
  }
  transcribe_status run_on(const Loaded& l) const {
    return run_batch(l.session, samples.data(), counts.data(), static_cast<int32_t>(samples.size()), nullptr);
  }
};

// "hello" then " world" until the budget: the text of n generated tokens.
std::string endless(int n) {
  std::string want = "hello";
  for (int i = 1; i < n; ++i) want += " world";
  return want;
}

// The batched path leaves the session's own text alone; single runs leave the last one's there.
TEST(VoxtralBatch, PathAndPerUtteranceResults) {
  const std::string path = write_fixture(scripted(), "paths");
  const struct {
    std::initializer_list<double> seconds;
    bool flash, batched;
  } cases[] = {
      {{0.3}, true, false},             // one utterance: always single runs
      {{0.3, -1, 0.5}, true, true},     // a missing second utterance
      {{0.3, -1, 0.5}, false, false},   // flash off: three single runs
  };
  for (const auto& c : cases) {
    const Batch b(c.seconds);
    Loaded l;
    load(path, l);
    vs(l).enc_flash = vs(l).dec_flash = c.flash;
    ASSERT_EQ(b.run_on(l), TRANSCRIBE_OK);
    const auto& r = vs(l).batch_results;
    ASSERT_EQ(r.size(), b.counts.size());
    for (size_t i = 0; i < r.size(); ++i) {
      if (b.samples[i] == nullptr) {
        EXPECT_EQ(r[i].status, TRANSCRIBE_ERR_INVALID_ARGUMENT);
        EXPECT_TRUE(r[i].text.empty());
        EXPECT_TRUE(r[i].segments.empty());
        continue;
      }
      EXPECT_EQ(r[i].status, TRANSCRIBE_OK) << i;
      EXPECT_EQ(r[i].text, "hello world") << i;
      ASSERT_EQ(r[i].segments.size(), 1u);
      EXPECT_EQ(r[i].segments[0].t1_ms, b.counts[i] / 16) << i;
    }
    EXPECT_STREQ(transcribe_full_text(l.session), c.batched ? "" : "hello world") << c.flash;
  }
}

// With a context of 455 a one-chunk utterance (prompt 7) fits and a two-chunk one (prompt 9) does not.
TEST(VoxtralBatch, TooLongUtterancesGetTheirOwnStatus) {
  const std::string path = write_fixture(scripted(), "too-long");
  {
    const Batch b({0.1, 0.2, 0.15});
    Loaded l;
    load(path, l, 455);
    LogCapture logs;
    ASSERT_EQ(b.run_on(l), TRANSCRIBE_OK);
    const auto& r = vs(l).batch_results;
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].status, TRANSCRIBE_ERR_AUDIO_TOO_LONG);
    EXPECT_TRUE(r[1].text.empty());
    for (size_t i : {0u, 2u}) {
      EXPECT_EQ(r[i].status, TRANSCRIBE_OK) << i;
      EXPECT_EQ(r[i].text, "hello world") << i;
    }
    EXPECT_TRUE(logs.contains("voxtral run_batch: utterance 1 input too long \xE2\x80\x94 4 audio tokens + 5 prompt "
                              "exceed the 455-token context (need 457 incl. generation reserve). Shorten the audio "
                              "(see transcribe_capabilities.max_audio_ms) or split it into segments."));
  }
  const Batch b({0.1, 0.1, 0.1});
  Loaded l;
  load(path, l, 454);  // every utterance too long
  ASSERT_EQ(b.run_on(l), TRANSCRIBE_OK);
  const auto& r = vs(l).batch_results;
  ASSERT_EQ(r.size(), 3u);
  for (const auto& u : r) EXPECT_EQ(u.status, TRANSCRIBE_ERR_AUDIO_TOO_LONG);
}

// 225 chunks give 450 audio tokens, more than the 448 kept for output: the batch's budget comes
// from the longest audio and every utterance gets it, the short one too (alone it would get 448).
// Truncated utterances keep their text on both paths.
TEST(VoxtralBatch, OneBudgetFromTheLongestAudio) {
  const std::string path = write_fixture(scripted(false), "budget");
  const Batch b({0.1, 225 * 0.16});
  for (const bool flash : {true, false}) {
    Loaded l;
    load(path, l);
    vs(l).enc_flash = vs(l).dec_flash = flash;
    ASSERT_EQ(b.run_on(l), TRANSCRIBE_OK);
    const auto& r = vs(l).batch_results;
    ASSERT_EQ(r.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(r[i].status, TRANSCRIBE_ERR_OUTPUT_TRUNCATED) << i << flash;
      EXPECT_EQ(r[i].text, endless(flash || i == 1 ? 450 : 448)) << i << flash;
    }
    EXPECT_EQ(vs(l).truncated, 1);
  }
}

// The batched path and single runs give the same text for each utterance of a seeded model; the
// batched cache is kept for a batch of the same count and size.
TEST(VoxtralBatch, BatchedPathMatchesSingleRuns) {
  const std::string path = write_fixture({}, "seeded");
  const Batch b({0.1, 0.45, -1});
  Loaded batched;
  load(path, batched);
  ASSERT_EQ(b.run_on(batched), TRANSCRIBE_OK);
  const vt::Buffer* cache = vs(batched).kv_batched.buffer;
  ASSERT_NE(cache, nullptr);
  const auto first = vs(batched).batch_results;
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[2].status, TRANSCRIBE_ERR_INVALID_ARGUMENT);
  for (size_t i = 0; i < 2; ++i) {
    Loaded single;
    load(path, single);
    const transcribe_status st = run(single.session, b.samples[i], b.counts[i], nullptr);
    EXPECT_EQ(first[i].status, st) << i;
    EXPECT_EQ(first[i].text, transcribe_full_text(single.session)) << i;
    EXPECT_GT(first[i].text.size(), 10u) << i << ": a seeded model writes some text";
  }
  vs(batched).batch_results.clear();
  ASSERT_EQ(b.run_on(batched), TRANSCRIBE_OK);
  EXPECT_EQ(vs(batched).kv_batched.buffer, cache);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(vs(batched).batch_results[i].text, first[i].text) << i;
}

}  // namespace
}  // namespace transcribe::voxtral::test
