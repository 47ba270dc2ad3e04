// The batched run: the batched path against each recording's greedy single run, which path a
// batch takes, and the per-recording statuses.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fixtures.h"
#include "log_capture.h"
#include "vrt_test_util.h"

namespace transcribe::voxtral_realtime::test {
namespace {

using transcribe::test::LogCapture;

struct Batch {
  std::vector<std::vector<float>> audio;
  std::vector<const float*> samples;
  std::vector<int32_t> counts;
  // Recordings of these lengths in seconds; a negative length is a missing one.
  explicit Batch(std::initializer_list<double> seconds) {
    for (const double s : seconds)
      audio.push_back(s < 0 ? std::vector<float>{} : fixtures::noisy_tone(s, 200.0 + 90.0 * audio.size()));
    for (const auto& a : audio) {
      samples.push_back(a.empty() ? nullptr : a.data());
      counts.push_back(static_cast<int32_t>(a.size()));
    }
  }
  transcribe_status run_on(Held& h) const {
    h.s().batch_results.clear();
    return run_batch(h.session, samples.data(), counts.data(), static_cast<int32_t>(samples.size()), nullptr);
  }
};

TEST(VoxtralRealtimeBatch, BatchedTokensEqualEachGreedySingleRun) {
  Held h;
  load_held(write_fixture({}, "batch-equal"), h);
  ASSERT_EQ(h.status, TRANSCRIBE_OK);
  ASSERT_TRUE(h.s().dec_flash);
  const Batch b({1.0, -1, 1.6, 0.6});
  std::vector<std::string> texts;
  for (size_t i = 0; i < b.audio.size(); ++i) {
    std::string text;
    if (b.samples[i] != nullptr)
      ASSERT_EQ(run_one(h.s(), h.m(), b.samples[i], b.counts[i], 6, false, 0, text), TRANSCRIBE_OK) << i;
    texts.push_back(text);
  }
  h.s().verify_computations = -1;
  ASSERT_EQ(b.run_on(h), TRANSCRIBE_OK);
  EXPECT_EQ(h.s().verify_computations, -1);  // batched: greedy, no verification
  // The longest recording (1.6 s: 32 + 20 + 17 embeddings) decides the cache's positions.
  EXPECT_EQ(h.s().kv_batch, 4);
  EXPECT_EQ(h.s().kv_batched.n_ctx, 1024);
  const auto& r = h.s().batch_results;
  ASSERT_EQ(r.size(), 4u);
  for (size_t i = 0; i < r.size(); ++i) {
    if (b.samples[i] == nullptr) {
      EXPECT_EQ(r[i].status, TRANSCRIBE_ERR_INVALID_ARGUMENT);
      EXPECT_TRUE(r[i].text.empty());
      EXPECT_FALSE(r[i].has_result);
      continue;
    }
    EXPECT_EQ(r[i].status, TRANSCRIBE_OK) << i;
    EXPECT_EQ(r[i].text, texts[i]) << i;
    EXPECT_FALSE(r[i].text.empty()) << i;
    ASSERT_EQ(r[i].segments.size(), 1u);
    EXPECT_EQ(r[i].segments[0].t1_ms, b.counts[i] / 16) << i;
    // Every recording gets the same share of the batch's times.
    EXPECT_EQ(r[i].mel_us, r[0].mel_us);
    EXPECT_EQ(r[i].encode_us, r[0].encode_us);
    EXPECT_EQ(r[i].decode_us, r[0].decode_us);
  }
  // The same batch again reuses the batched cache.
  const auto* k = h.s().kv_batched.k;
  ASSERT_EQ(b.run_on(h), TRANSCRIBE_OK);
  EXPECT_EQ(h.s().kv_batched.k, k);
  EXPECT_EQ(h.s().batch_results[2].text, texts[2]);
}

TEST(VoxtralRealtimeBatch, PathTaken) {
  const std::string path = write_fixture({}, "batch-paths");
  const struct {
    std::initializer_list<double> seconds;
    bool flash, batched;
  } cases[] = {
      {{1.0}, true, false},       // one recording: the single run, which speculates
      {{1.0, 0.6}, true, true},   // batched and greedy
      {{1.0, 0.6}, false, false},  // no flash for the decoder: single runs
  };
  for (const auto& c : cases) {
    Held h;
    load_held(path, h);
    ASSERT_EQ(h.status, TRANSCRIBE_OK);
    h.s().dec_flash = c.flash;
    h.s().verify_computations = -1;
    const Batch b(c.seconds);
    ASSERT_EQ(b.run_on(h), TRANSCRIBE_OK);
    ASSERT_EQ(h.s().batch_results.size(), b.counts.size());
    EXPECT_EQ(h.s().verify_computations == -1, c.batched) << c.seconds.size() << " " << c.flash;
    EXPECT_EQ(h.s().kv_batched.k != nullptr, c.batched);
    for (const auto& r : h.s().batch_results) EXPECT_EQ(r.status, TRANSCRIBE_OK);
  }
  // TRANSCRIBE_NO_FLASH turns the decoder's flash off at session set-up: single runs.
  setenv("TRANSCRIBE_NO_FLASH", "1", 1);
  Held h;
  load_held(path, h);
  unsetenv("TRANSCRIBE_NO_FLASH");
  ASSERT_EQ(h.status, TRANSCRIBE_OK);
  EXPECT_FALSE(h.s().dec_flash);
  ASSERT_EQ(Batch({1.0, 0.6}).run_on(h), TRANSCRIBE_OK);
  EXPECT_EQ(h.s().kv_batched.k, nullptr);
}

TEST(VoxtralRealtimeBatch, PerRecordingStatuses) {
  // Padding in units of one hop: 4 s gives 56 embeddings, 1 s fewer than the prompt's 39, 6 s more
  // than the decoder's 64 positions.
  VoxtralRealtimeSpec spec;
  spec.audio_length_per_tok = 1;
  spec.max_positions = 64;
  Held h;
  load_held(write_fixture(spec, "batch-status"), h);
  ASSERT_EQ(h.status, TRANSCRIBE_OK);
  LogCapture logs;
  ASSERT_EQ(Batch({4.0, 1.0, 6.0, -1}).run_on(h), TRANSCRIBE_OK);
  const auto& r = h.s().batch_results;
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].status, TRANSCRIBE_OK);
  EXPECT_TRUE(r[0].has_result);
  for (const auto& [i, status] : {std::pair{1, TRANSCRIBE_ERR_INVALID_ARGUMENT}, {2, TRANSCRIBE_ERR_AUDIO_TOO_LONG},
                                  {3, TRANSCRIBE_ERR_INVALID_ARGUMENT}}) {
    EXPECT_EQ(r[static_cast<size_t>(i)].status, status) << i;
    EXPECT_TRUE(r[static_cast<size_t>(i)].text.empty()) << i;
    EXPECT_TRUE(r[static_cast<size_t>(i)].segments.empty()) << i;
  }
  EXPECT_TRUE(logs.contains_prefix("voxtral_realtime run_batch: utterance 2 input too long \xE2\x80\x94 "));
  EXPECT_TRUE(logs.contains_prefix("voxtral_realtime run_batch: utterance 2 "));
  for (const auto& l : logs.lines()) EXPECT_EQ(l.text.find("utterance 1"), std::string::npos) << l.text;

  // Every recording invalid: empty results, status 0.
  logs.clear();
  ASSERT_EQ(Batch({1.0, -1}).run_on(h), TRANSCRIBE_OK);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].status, TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(r[1].status, TRANSCRIBE_ERR_INVALID_ARGUMENT);
}

}  // namespace
}  // namespace transcribe::voxtral_realtime::test
