// Single and batched runs: scripted transcripts, the duration warning, the batch fallbacks and
// abort, padded batches against single runs, and a model without blocks.
#include <gtest/gtest.h>

#include "gigaam_test_util.h"
#include "log_capture.h"

namespace transcribe::gigaam::test {
namespace {

const char kWindowWarning[] =
    "gigaam run: audio is %s s, beyond the ~25 s window this model was trained on; transcription may be degraded. "
    "Split long audio into <=25 s segments. See transcribe_capabilities.max_audio_ms.";

std::string window_warning(const char* seconds) {
  char buf[512];
  std::snprintf(buf, sizeof buf, kWindowWarning, seconds);
  return buf;
}

transcribe_status batch(const Loaded& l, const std::vector<const float*>& ptrs, const std::vector<int32_t>& counts) {
  return transcribe::test::run_batch_slot(run_batch, l, ptrs, counts);
}

TEST(GigaamRun, ScriptedTranscriptsOfBothHeads) {
  const struct {
    const char* head;
    std::string text;
  } cases[] = {{"rnnt", "hello world"}, {"ctc", "hello"}};
  for (const auto& c : cases) {
    Loaded l;
    const GigaamSpec spec = hello_world(c.head);
    load(spec, std::string("scripted-") + c.head, l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    ASSERT_EQ(run_on(l, tone(16000)), TRANSCRIBE_OK) << c.head;
    EXPECT_STREQ(transcribe_full_text(l.session), c.text.c_str());
    const GigaamSession& s = gs(l);
    ASSERT_FALSE(s.tokens.empty());
    EXPECT_EQ(s.tokens[0].id, piece(spec, "\xE2\x96\x81hello"));
    EXPECT_EQ(s.tokens[0].t0_ms, 0);
    EXPECT_EQ(s.tokens[0].t1_ms, 40);
    EXPECT_EQ(s.encoded.size(), 25u * 16u);
    // The engine's token records carry the 40 ms frame times.
    ASSERT_EQ(transcribe_n_tokens(l.session), static_cast<int32_t>(s.tokens.size()));
    transcribe_token tok{};
    tok.struct_size = sizeof tok;
    ASSERT_EQ(transcribe_get_token(l.session, 0, &tok), TRANSCRIBE_OK);
    EXPECT_EQ(tok.t0_ms, 0);
    EXPECT_EQ(tok.t1_ms, 40);
  }
}

TEST(GigaamRun, DurationWarning) {
  Loaded l;
  load(hello_world(), "long", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const struct {
    size_t samples;
    const char* seconds;
  } cases[] = {{480000, "30.0"}, {400000, nullptr}, {400016, "25.0"}};
  for (const auto& c : cases) {
    LogCapture logs;
    EXPECT_EQ(run_on(l, tone(c.samples)), TRANSCRIBE_OK) << c.samples;
    EXPECT_STREQ(transcribe_full_text(l.session), "hello world");
    EXPECT_EQ(logs.contains_prefix("gigaam run: audio is"), c.seconds != nullptr) << c.samples;
    if (c.seconds) {
      EXPECT_TRUE(logs.contains(window_warning(c.seconds))) << c.samples;
    }
  }
}

TEST(GigaamRun, ShortAudioAndNoBlocks) {
  Loaded l;
  load(hello_world(), "short", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  EXPECT_EQ(run_on(l, tone(319)), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(run_on(l, tone(320)), TRANSCRIBE_OK);

  GigaamSpec spec = hello_world();
  spec.n_layers = 0;
  Loaded none;
  load(spec, "no-blocks", none);
  ASSERT_EQ(none.status, TRANSCRIBE_OK);
  for (int i = 0; i < 2; ++i) {
    LogCapture logs;
    EXPECT_EQ(run_on(none, tone(16000)), TRANSCRIBE_ERR_GGUF_LOAD);
    EXPECT_TRUE(logs.contains("gigaam: rnnt.encoded missing"));
  }
  const auto a = tone(16000), b = tone(8000);
  EXPECT_EQ(batch(none, {a.data(), b.data()}, {16000, 8000}), TRANSCRIBE_ERR_GGUF_LOAD);
  EXPECT_EQ(batch(none, {a.data(), a.data()}, {16000, 16000}), TRANSCRIBE_ERR_GGUF_LOAD);
}

// A batch with an utterance whose features cannot be computed is run one utterance at a time.
TEST(GigaamRun, BatchFallsBackToSingleRuns) {
  Loaded l;
  load(hello_world(), "fallback", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  transcribe::test::expect_batch_fallback(run_batch, l, "hello world");
}

TEST(GigaamRun, BatchAbortOnSecondPoll) {
  Loaded l;
  load(hello_world(), "abort", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  transcribe::test::expect_batch_abort(run_batch, l);
}

// A padded batch (99 and 50 mel frames) gives each utterance the tokens of its single run, on
// seeded weights of both heads; an equal-length batch too.
TEST(GigaamRun, PaddedBatchMatchesSingleRuns) {
  for (const char* head : {"rnnt", "ctc"}) {
    GigaamSpec spec;
    spec.head = head;
    spec.scale = 0.5f;
    Loaded l;
    load(spec, std::string("padded-") + head, l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    const auto a = tone(16000, 300.0), b = tone(8160, 900.0);
    std::vector<std::vector<int32_t>> single;
    for (const auto* audio : {&a, &b}) {
      ASSERT_EQ(run_on(l, *audio), TRANSCRIBE_OK);
      std::vector<int32_t> ids;
      for (const auto& t : gs(l).tokens) ids.push_back(t.id);
      EXPECT_FALSE(ids.empty()) << head;  // the comparison below needs tokens to compare
      single.push_back(ids);
    }
    EXPECT_EQ(encoded_length(50), 13);
    for (const bool padded : {true, false}) {
      const auto& second = padded ? b : a;
      ASSERT_EQ(batch(l, {a.data(), second.data()}, {16000, static_cast<int32_t>(second.size())}), TRANSCRIBE_OK);
      const auto& r = gs(l).batch_results;
      ASSERT_EQ(r.size(), 2u);
      for (size_t i = 0; i < 2; ++i) {
        std::vector<int32_t> ids;
        for (const auto& t : r[i].tokens) {
          ids.push_back(t.id);
          EXPECT_LT(t.t0_ms, padded && i == 1 ? 13 * 40 : 25 * 40);
        }
        EXPECT_EQ(ids, single[padded ? i : 0]) << head << " utterance " << i << (padded ? " padded" : "");
        EXPECT_EQ(r[i].status, 0);
        EXPECT_EQ(r[i].returned_timestamps, 4u);
      }
    }
  }
}

}  // namespace
}  // namespace transcribe::gigaam::test
