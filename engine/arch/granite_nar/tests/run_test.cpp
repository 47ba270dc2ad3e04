// Runs of the non-autoregressive granite_speech family: features, the encoder's attention blocks,
// the weighted first pass, the slots and their collapse, the context limit, silence, and a
// scripted model's text end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "granite_nar_test_util.h"
#include "log_capture.h"
#include "tensor/graph.h"

namespace transcribe::granite_nar::test {
namespace {

constexpr int32_t kEos = 1;

TEST(GraniteNarRun, ScriptedModelWritesItsText) {
  Loaded l;
  load(write_fixture(scripted(), "scripted"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto audio = tone(1.0);
  ASSERT_EQ(run_on(l, audio), TRANSCRIBE_OK);
  const GraniteNarSession& s = ns(l);
  EXPECT_EQ(s.text, fixtures::kGraniteNarScriptText);
  EXPECT_EQ(s.returned_timestamps, 0u);
  EXPECT_TRUE(s.words.empty());
  ASSERT_EQ(s.segments.size(), 1u);
  EXPECT_EQ(s.segments[0].t0_ms, 0);
  EXPECT_EQ(s.segments[0].t1_ms, 1000);
  EXPECT_EQ(s.segments[0].text, s.text);
  EXPECT_EQ(s.ctc_logits.size(), static_cast<size_t>(s.T) * 6);
  EXPECT_EQ(s.bpe_logits.size(), static_cast<size_t>(s.T) * 17);
  // 50 encoder frames in windows of 4 give 13 windows of 2 queries, capped at 50 / 2 tokens.
  EXPECT_EQ(s.T, 50);
  EXPECT_EQ(s.n_audio, 25);
  EXPECT_EQ(s.audio.size(), static_cast<size_t>(25 * 16));
}

TEST(GraniteNarRun, SilenceAndBlanksGiveEmptyText) {
  GraniteNarSpec blanks = scripted();
  blanks.tensor_values["enc.ctc_bpe.bias"] = 0.0f;  // every class equal: the first maximum, the blank
  GraniteNarSpec no_head = scripted();
  no_head.bpe_classes = 0;
  const struct {
    const char* what;
    GraniteNarSpec spec;
  } cases[] = {{"every frame blank", scripted(true)}, {"every step blank", blanks}, {"no BPE head", no_head}};
  for (const auto& c : cases) {
    Loaded l;
    load(write_fixture(c.spec, "silent"), l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.what;
    const std::vector<float> audio(8000, 0.0f);
    ASSERT_EQ(run_on(l, audio), TRANSCRIBE_OK) << c.what;
    const GraniteNarSession& s = ns(l);
    EXPECT_EQ(s.text, "") << c.what;
    EXPECT_TRUE(s.has_result) << c.what;
    ASSERT_EQ(s.segments.size(), 1u) << c.what;
    EXPECT_EQ(s.segments[0].t0_ms, 0);
    EXPECT_EQ(s.segments[0].t1_ms, 500) << c.what;
    EXPECT_EQ(s.segments[0].text, "");
  }
}

TEST(GraniteNarRun, FeatureFrames) {
  Loaded l;
  load(write_fixture(scripted(), "frames"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  {
    transcribe::test::LogCapture logs;
    const std::vector<float> one_frame(100, 0.1f);
    EXPECT_EQ(run_on(l, one_frame), TRANSCRIBE_ERR_INVALID_ARGUMENT);
    EXPECT_TRUE(logs.contains_prefix("granite_nar run: mel/stack failed ("));
    EXPECT_FALSE(ns(l).has_result);
  }
  const auto seven_frames = tone(960.0 / 16000.0);  // 6 hops: 7 frames
  ASSERT_EQ(run_on(l, seven_frames), TRANSCRIBE_OK);
  EXPECT_EQ(ns(l).T, 3);
  EXPECT_EQ(ns(l).features.size(), 3u * 32u);
}

TEST(GraniteNarRun, AttentionBlocksOfTheEncoderGraph) {
  Loaded l;
  load(write_fixture(GraniteNarSpec{}, "blocks"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  for (const int32_t T : {8, 16, 11, 3}) {
    vt::Context* ctx = vt::init({32u << 20, nullptr, true});
    const EncoderGraph g = build_encoder_graph(ctx, nm(l).weights, nm(l).hparams, T);
    ASSERT_NE(g.base.graph, nullptr) << T;
    EXPECT_EQ(g.base.zero_pad == nullptr, T % 8 == 0) << T;
    EXPECT_EQ(g.base.block_mask->ne[2], (T + 7) / 8) << T;
    EXPECT_EQ(g.base.out->ne[0], 16) << T;  // one captured layer
    EXPECT_NE(g.bpe_logits, nullptr);
    vt::free(ctx);
  }
  const std::vector<float> full = granite::last_block_mask(8, 8), part = granite::last_block_mask(8, 3);
  for (float v : full) EXPECT_EQ(v, 0.0f);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      EXPECT_EQ(part[static_cast<size_t>(i * 8 + j)], j < 3 ? 0.0f : -std::numeric_limits<float>::infinity());
}

TEST(GraniteNarRun, LayerIndicesSelectBlocks) {
  const struct {
    int32_t index, block;
  } cases[] = {{1, 1}, {2, 2}, {0, 1}, {-1, 4}, {-4, 1}, {5, 0}, {-5, 0}};
  for (const auto& c : cases) EXPECT_EQ(captured_block(c.index, 4), c.block) << c.index;
  GraniteNarSpec spec;
  spec.layer_indices = {3};  // no third block in a two-block model
  Loaded l;
  load(write_fixture(spec, "capture"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  transcribe::test::LogCapture logs;
  EXPECT_EQ(run_on(l, tone(0.5)), TRANSCRIBE_ERR_GGUF_LOAD);
  EXPECT_TRUE(logs.contains("granite_nar encoder: missing capture for layer index 3"));
}

// Logits of T frames over B classes with frame t's best class best[t] (−1: all equal).
std::vector<float> frame_logits(const std::vector<int32_t>& best, int32_t B) {
  std::vector<float> l(best.size() * static_cast<size_t>(B), 0.0f);
  for (size_t t = 0; t < best.size(); ++t)
    if (best[t] >= 0) l[t * static_cast<size_t>(B) + static_cast<size_t>(best[t])] = 5.0f;
  return l;
}

TEST(GraniteNarRun, FirstPass) {
  const struct {
    const char* what;
    std::vector<int32_t> best;
    std::vector<float> importance;
    int32_t window, blank;
    std::vector<int32_t> tokens;
  } cases[] = {
      {"blank 0: class c is token c - 1", {3, 3, 5, 5}, {1, 1, 1, 1}, 2, 0, {2, 4}},
      {"blank 2: classes as they are", {3, 2, 4, 4}, {1, 1, 1, 1}, 1, 2, {3, 4}},
      {"a repeat across a blank step twice", {3, 3, 0, 0, 3, 3}, {1, 1, 1, 1, 1, 1}, 2, 0, {2, 2}},
      {"a repeat without a blank once", {3, 3, 3, 3}, {1, 1, 1, 1}, 2, 0, {2}},
      {"a weightless step is blank", {3, 3, 3, 3, 3, 3}, {1, 1, 0, 0, 1, 1}, 2, 0, {2, 2}},
      {"weights pick the frame", {3, 4}, {0.1f, 0.9f}, 2, 0, {3}},
      {"equal logits: the first class", {-1, -1}, {1, 1}, 2, 5, {0}},
      {"a partial last step", {3, 3, 4}, {1, 1, 1}, 2, 0, {2, 3}},
      {"silence", {3, 3}, {0, 0}, 2, 0, {}},
  };
  for (const auto& c : cases) {
    const int32_t T = static_cast<int32_t>(c.best.size());
    EXPECT_EQ(bpe_ctc_first_pass(c.importance, frame_logits(c.best, 6).data(), 6, T, c.window, c.blank), c.tokens)
        << c.what;
  }
  const std::vector<float> l = frame_logits({3, 3}, 6);
  EXPECT_TRUE(bpe_ctc_first_pass({1, 1}, l.data(), 1, 2, 2, 0).empty());  // fewer than two classes
  EXPECT_TRUE(bpe_ctc_first_pass({1, 1}, l.data(), 6, 2, 0, 0).empty());
  transcribe::test::LogCapture logs;
  EXPECT_TRUE(bpe_ctc_first_pass({1}, l.data(), 6, 2, 2, 0).empty());
  EXPECT_TRUE(logs.contains("granite_nar BPE CTC: importance has 1 entries, need >= 2"));
}

TEST(GraniteNarRun, SlotsAndTheirCollapse) {
  const struct {
    std::vector<int32_t> tokens;
    std::vector<int32_t> slots;
  } slot_cases[] = {
      {{7}, {kEos, 7, kEos, kEos, kEos, kEos, kEos, kEos}},
      {{7, 8}, {kEos, 7, kEos, 8, kEos, kEos, kEos, kEos}},
      {{7, 8, 9}, {kEos, 7, kEos, 8, kEos, 9, kEos, kEos}},
      {{7, 8, 9, 10}, {kEos, 7, kEos, 8, kEos, 9, kEos, 10, kEos}},
  };
  for (const auto& c : slot_cases) EXPECT_EQ(slot_sequence(c.tokens, kEos), c.slots) << c.tokens.size();
  const struct {
    const char* what;
    std::vector<int32_t> best;
    std::vector<int32_t> out;
  } collapse_cases[] = {
      {"end slots dropped", {kEos, 4, kEos, 5, kEos}, {4, 5}},
      {"a slot equal to the previous dropped", {4, 4, 5}, {4, 5}},
      {"an end slot between equal tokens keeps both", {4, kEos, 4}, {4, 4}},
      {"equal logits: token 0", {-1, -1}, {0}},
  };
  for (const auto& c : collapse_cases) {
    const int32_t n = static_cast<int32_t>(c.best.size());
    EXPECT_EQ(collapse_slots(frame_logits(c.best, 6), 6, n, kEos), c.out) << c.what;
  }
  EXPECT_EQ(collapse_slots(std::vector<float>(3, 1.0f), 1, 3, kEos), std::vector<int32_t>{0});
}

TEST(GraniteNarRun, ContextLimit) {
  const auto audio = tone(1.0);  // 25 audio tokens and 8 slots: 33 positions
  const struct {
    const char* what;
    int max_positions, n_ctx;
    transcribe_status status;
  } cases[] = {
      {"the session's limit, exactly enough", 4096, 33, TRANSCRIBE_OK},
      {"the session's limit, one short", 4096, 32, TRANSCRIBE_ERR_AUDIO_TOO_LONG},
      {"the model's limit, exactly enough", 33, 0, TRANSCRIBE_OK},
      {"the model's limit, one short", 32, 0, TRANSCRIBE_ERR_AUDIO_TOO_LONG},
      {"a session limit at the model's leaves it", 32, 32, TRANSCRIBE_ERR_AUDIO_TOO_LONG},
      {"a session limit above the model's leaves it", 32, 40, TRANSCRIBE_ERR_AUDIO_TOO_LONG},
      {"a session limit above the model's, enough", 33, 40, TRANSCRIBE_OK},
  };
  for (const auto& c : cases) {
    GraniteNarSpec spec = scripted();
    spec.max_positions = c.max_positions;
    Loaded l;
    load(write_fixture(spec, "limit"), l, c.n_ctx);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.what;
    transcribe::test::LogCapture logs;
    EXPECT_EQ(run_on(l, audio), c.status) << c.what;
    if (c.status == TRANSCRIBE_OK) {
      EXPECT_EQ(ns(l).text, fixtures::kGraniteNarScriptText) << c.what;
    } else {
      const int limit = c.n_ctx > 0 && c.n_ctx < c.max_positions ? c.n_ctx : c.max_positions;
      EXPECT_TRUE(logs.contains("granite_nar run: input too long \xE2\x80\x94 25 audio + 8 text tokens exceed the " +
                                std::to_string(limit) +
                                "-token context. Shorten audio or see transcribe_capabilities.max_audio_ms."))
          << c.what;
      EXPECT_FALSE(ns(l).has_result) << c.what;
    }
  }
}

}  // namespace
}  // namespace transcribe::granite_nar::test
