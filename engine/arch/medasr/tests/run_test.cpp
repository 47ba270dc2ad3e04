// Greedy CTC and the utterance's result, the single run and the batch: scripted transcripts and
// token times, utterances too short for an encoder frame, the RoPE range warning, the batch
// fallback and abort, the graph's masks, and padded batches against single runs.
#include <gtest/gtest.h>

#include "medasr_test_util.h"
#include "tensor/tensor.h"

namespace transcribe::medasr::test {
namespace {

constexpr int32_t kBlank = 0;

TEST(MedasrDecode, GreedyCollapse) {
  const struct {
    const char* what;
    std::vector<int32_t> best;
    std::vector<int32_t> ids, frames;
  } cases[] = {
      {"special class everywhere", {2, 2, 2, 2}, {}, {}},
      {"blank splits a repeat", {5, 5, kBlank, 5}, {5, 5}, {0, 3}},
      {"repeats merge", {4, 4, 4, 5, 5}, {4, 5}, {0, 3}},
      {"special classes count as the previous class", {5, 1, 5, 3, 3, 5}, {5, 5, 5}, {0, 2, 5}},
      {"blanks only", {kBlank, kBlank}, {}, {}},
  };
  for (const auto& c : cases) {
    const auto logits = one_hot_rows(c.best, 9);
    const CtcPath path = ctc_greedy_collapse(logits.data(), 9, static_cast<int32_t>(c.best.size()), kBlank);
    EXPECT_EQ(path.ids, c.ids) << c.what;
    EXPECT_EQ(path.frames, c.frames) << c.what;
  }
  const float tie[] = {1.0f, 3.0f, 3.0f, 0.0f, 3.0f};  // the first maximum wins
  EXPECT_EQ(ctc_greedy_collapse(tie, 5, 1, kBlank).ids, (std::vector<int32_t>{}));  // class 1: never emitted
  const float late_tie[] = {1.0f, 0.0f, 0.0f, 0.0f, 3.0f, 3.0f};
  EXPECT_EQ(ctc_greedy_collapse(late_tie, 6, 1, kBlank).ids, (std::vector<int32_t>{4}));
  const float one_class[] = {5.0f, 7.0f};  // fewer than two classes: class 0 on every frame
  EXPECT_EQ(ctc_greedy_collapse(one_class, 1, 2, 1).ids, (std::vector<int32_t>{0}));
}

// The session's result: text without one leading space, 40 ms token records.
TEST(MedasrDecode, UtteranceResult) {
  Loaded l;
  load(hello(), "decode", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const int32_t space = piece("\xE2\x96\x81"), hello_id = piece("\xE2\x96\x81hello");
  const struct {
    std::vector<int32_t> best;
    std::string text;
  } cases[] = {{{hello_id}, "hello"},
               {{space, kBlank, hello_id}, " hello"},  // two leading spaces: one stays
               {{2, 2, 2}, ""}};
  for (const auto& c : cases) {
    const auto logits = one_hot_rows(c.best, 9);
    ASSERT_EQ(decode_utterance(ms(l), logits.data(), static_cast<int32_t>(c.best.size())), TRANSCRIBE_OK);
    EXPECT_EQ(ms(l).text, c.text);
    EXPECT_EQ(ms(l).has_result, 1);
    EXPECT_EQ(ms(l).returned_timestamps, 4u);
  }
  EXPECT_TRUE(ms(l).tokens.empty());
  const auto logits = one_hot_rows({5, 5, kBlank, 5}, 9);
  ASSERT_EQ(decode_utterance(ms(l), logits.data(), 4), TRANSCRIBE_OK);
  const auto& t = ms(l).tokens;
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(ms(l).text, "world world");
  EXPECT_EQ(t[0].id, 5);
  EXPECT_EQ(t[0].text, "\xE2\x96\x81world");
  EXPECT_EQ(t[0].t0_ms, 0);
  EXPECT_EQ(t[0].t1_ms, 40);
  EXPECT_EQ(t[1].t0_ms, 120);
  EXPECT_EQ(t[1].t1_ms, 160);
  EXPECT_EQ(t[1].word, -1);
}

TEST(MedasrRun, ScriptedTranscriptWithTokenTimes) {
  Loaded l;
  load(hello(), "scripted", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  ASSERT_EQ(run_on(l, tone(16000)), TRANSCRIBE_OK);
  EXPECT_STREQ(transcribe_full_text(l.session), "hello");
  // 99 feature frames → 49 → 24 encoder frames.
  EXPECT_EQ(ms(l).features.size(), 99u * 16u);
  EXPECT_EQ(ms(l).logits.size(), 24u * 9u);
  ASSERT_NE(ms(l).ctc_logits, nullptr);
  EXPECT_EQ(ms(l).ctc_logits->ne[1], 24);
  ASSERT_EQ(transcribe_n_tokens(l.session), 1);
  transcribe_token tok{};
  tok.struct_size = sizeof tok;
  ASSERT_EQ(transcribe_get_token(l.session, 0, &tok), TRANSCRIBE_OK);
  EXPECT_EQ(tok.id, piece("\xE2\x96\x81hello"));
  EXPECT_EQ(tok.t0_ms, 0);
  EXPECT_EQ(tok.t1_ms, 40);
}

// 1000 samples give 5 feature frames, fewer than 3k − 2 = 7: no encoder frame.
TEST(MedasrRun, TooShortForAnEncoderFrame) {
  Loaded l;
  load(hello(), "short", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto shortest = tone(1000), longer = tone(16000);
  {
    LogCapture logs;
    EXPECT_EQ(run_on(l, shortest), TRANSCRIBE_ERR_GGUF_LOAD);
    EXPECT_TRUE(logs.contains("medasr: ctc_logits shape mismatch (vocab=9 T_enc=0)"));
  }
  EXPECT_EQ(run_on(l, tone(300)), TRANSCRIBE_ERR_INVALID_ARGUMENT);  // shorter than one window
  ASSERT_EQ(batch(l, {longer.data(), shortest.data()}, {16000, 1000}), TRANSCRIBE_OK);
  const auto& r = ms(l).batch_results;
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].text, "hello");
  EXPECT_EQ(r[1].status, 0);
  EXPECT_EQ(r[1].text, "");
  EXPECT_TRUE(r[1].tokens.empty());
  LogCapture logs;
  EXPECT_EQ(batch(l, {shortest.data(), shortest.data()}, {1000, 1000}), TRANSCRIBE_ERR_GGUF_LOAD);
  EXPECT_TRUE(logs.contains("medasr: ctc_logits shape mismatch (vocab=9 T_enc=0)"));
}

TEST(MedasrRun, WarnsBeyondTheRopeRange) {
  MedasrSpec spec = hello();
  spec.max_pos_emb = 10;
  Loaded l;
  load(spec, "rope-range", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  EXPECT_EQ(mm(l).caps.max_audio_ms, 400);
  const auto audio = tone(16000), inside = tone(4000);  // 24 and 5 encoder frames
  LogCapture logs;
  EXPECT_EQ(run_on(l, audio), TRANSCRIBE_OK);
  EXPECT_STREQ(transcribe_full_text(l.session), "hello");
  EXPECT_TRUE(logs.contains(
      "medasr run: audio is 1.0 s (24 encoder frames), beyond the 10-frame RoPE range this model was trained on; "
      "transcription may be degraded past this point. See transcribe_capabilities.max_audio_ms."));
  logs.clear();
  ASSERT_EQ(batch(l, {inside.data(), audio.data()}, {4000, 16000}), TRANSCRIBE_OK);
  EXPECT_TRUE(logs.contains(
      "medasr run: utterance 1: audio is 1.0 s (24 encoder frames), beyond the 10-frame RoPE range this model was "
      "trained on; transcription may be degraded past this point. See transcribe_capabilities.max_audio_ms."));
  EXPECT_FALSE(logs.contains_prefix("medasr run: utterance 0:"));
}

// A batch with an utterance whose features cannot be computed runs one utterance at a time.
TEST(MedasrRun, BatchFallsBackToSingleRuns) {
  Loaded l;
  load(hello(), "fallback", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  transcribe::test::expect_batch_fallback(run_batch, l, "hello");
}

TEST(MedasrRun, AbortStopsRuns) {
  Loaded l;
  load(hello(), "abort", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  transcribe::test::expect_batch_abort(run_batch, l);
  int polls = 1;
  transcribe_set_abort_callback(l.session, transcribe::test::abort_on_second_poll, &polls);
  EXPECT_EQ(run_on(l, tone(16000)), TRANSCRIBE_ERR_ABORTED);
  transcribe_set_abort_callback(l.session, nullptr, nullptr);
}

// Masks only for a batch whose lengths differ; flash attention wherever there is no mask.
TEST(MedasrEncoder, MasksOnlyForUnequalLengths) {
  Loaded l;
  load(MedasrSpec{}, "masks", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const struct {
    int32_t n;
    bool differ, masks;
  } cases[] = {{1, false, false}, {1, true, false}, {3, false, false}, {3, true, true}};
  for (const auto& c : cases) {
    vt::Context* ctx = vt::init({size_t{4} << 20, nullptr, true});
    const MedAsrGraph g = build_encoder_graph(ctx, mm(l).weights, mm(l).params, 40, "CPU", c.n, c.differ);
    ASSERT_NE(g.graph, nullptr);
    EXPECT_EQ(g.attn_pad_mask != nullptr, c.masks) << c.n << c.differ;
    EXPECT_EQ(g.conv_pad_mask != nullptr, c.masks) << c.n << c.differ;
    EXPECT_EQ(g.flash, !c.masks) << c.n << c.differ;
    EXPECT_EQ(g.ctc_logits_raw->ne[1], 9);  // 40 → 19 → 9 frames
    EXPECT_EQ(g.ctc_logits_raw->ne[2], c.n);
    EXPECT_EQ(g.ctc_logits->ne[0], g.ctc_logits_raw->ne[1]);
    vt::free(ctx);
  }
  LogCapture logs;
  EXPECT_EQ(build_encoder_graph(nullptr, mm(l).weights, mm(l).params, 40, "CPU", 1, false).graph, nullptr);
  EXPECT_EQ(build_encoder_graph(nullptr, mm(l).weights, mm(l).params, 0, "CPU", 1, false).mel_in, nullptr);
  EXPECT_TRUE(logs.contains_prefix("medasr encoder: invalid arg (ctx="));
}

// A padded batch gives each utterance the tokens of its single run on seeded weights, with
// weighted residuals other than 1; so does an equal-length batch.
TEST(MedasrRun, PaddedBatchMatchesSingleRuns) {
  MedasrSpec spec;
  spec.scale = 0.5f;
  spec.conv_residual_w0 = 0.75f;
  spec.conv_residual_w1 = 1.25f;
  Loaded l;
  load(spec, "padded", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto a = glide(16000, 300.0), b = glide(8160, 900.0);
  std::vector<std::vector<int32_t>> single;
  for (const auto* audio : {&a, &b}) {
    ASSERT_EQ(run_on(l, *audio), TRANSCRIBE_OK);
    single.push_back(ids_of(ms(l).tokens));
    EXPECT_FALSE(single.back().empty());  // the comparison below needs tokens
  }
  for (const bool padded : {true, false}) {
    const auto& second = padded ? b : a;
    ASSERT_EQ(batch(l, {a.data(), second.data()}, {16000, static_cast<int32_t>(second.size())}), TRANSCRIBE_OK);
    const auto& r = ms(l).batch_results;
    ASSERT_EQ(r.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(ids_of(r[i].tokens), single[padded ? i : 0]) << "utterance " << i << (padded ? " padded" : "");
      EXPECT_EQ(r[i].status, 0);
      for (const auto& t : r[i].tokens) EXPECT_LT(t.t0_ms, (padded && i == 1 ? 11 : 24) * 40);
    }
  }
}

}  // namespace
}  // namespace transcribe::medasr::test
