// The single run: greedy and speculative decoding agree, the result's one segment, clips too short
// for the prompt, and the cache growing for a long clip.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "log_capture.h"
#include "vrt_test_util.h"

namespace transcribe::voxtral_realtime::test {
namespace {

using transcribe::test::LogCapture;

TEST(VoxtralRealtimeRun, SpeculativeEqualsGreedy) {
  Held h;
  load_held(write_fixture({}, "run"), h);
  ASSERT_EQ(h.status, TRANSCRIBE_OK);
  const auto audio = tone(1.5);
  std::string text;
  std::vector<int32_t> greedy;
  ASSERT_EQ(run_one(h.s(), h.m(), audio.data(), static_cast<int32_t>(audio.size()), 6, false, 0, text, &greedy),
            TRANSCRIBE_OK);
  ASSERT_GT(greedy.size(), 10u);  // random weights rarely end early: the comparison covers many steps
  for (const int32_t d : {1, 3, 8}) {
    std::vector<int32_t> spec;
    std::string spec_text;
    ASSERT_EQ(run_one(h.s(), h.m(), audio.data(), static_cast<int32_t>(audio.size()), 6, false, d, spec_text, &spec),
              TRANSCRIBE_OK);
    EXPECT_EQ(spec, greedy) << d;
    EXPECT_EQ(spec_text, text) << d;
    EXPECT_GT(h.s().verify_computations, 0) << d;
  }
}

TEST(VoxtralRealtimeRun, ScriptedDecoderSpellsItsText) {
  VoxtralRealtimeSpec spec;
  spec.scripted = true;
  Held h;
  load_held(write_fixture(spec, "scripted"), h);
  ASSERT_EQ(h.status, TRANSCRIBE_OK);
  const auto audio = tone(1.0);
  for (const int32_t d : {0, 1, 8}) {
    std::string text;
    std::vector<int32_t> ids;
    ASSERT_EQ(run_one(h.s(), h.m(), audio.data(), static_cast<int32_t>(audio.size()), 6, false, d, text, &ids),
              TRANSCRIBE_OK);
    EXPECT_EQ(text, "hello world") << d;
    EXPECT_EQ(ids.size(), 2u) << d;  // the end token is not kept
  }
}

TEST(VoxtralRealtimeRun, EndTokenFirstEndsWithoutAStep) {
  VoxtralRealtimeSpec spec;
  spec.scripted = true;
  spec.script = {};  // the pad token maps straight to the end token
  Held h;
  load_held(write_fixture(spec, "eos-first"), h);
  ASSERT_EQ(h.status, TRANSCRIBE_OK);
  const auto audio = tone(1.0);
  std::string text = "x";
  std::vector<int32_t> ids;
  h.s().verify_computations = -1;
  ASSERT_EQ(run_one(h.s(), h.m(), audio.data(), static_cast<int32_t>(audio.size()), 6, false, 1, text, &ids),
            TRANSCRIBE_OK);
  EXPECT_EQ(ids, (std::vector<int32_t>{2}));
  EXPECT_EQ(text, "");
  EXPECT_EQ(h.s().verify_computations, -1);  // no verification ran
}

TEST(VoxtralRealtimeRun, ResultAndRefusals) {
  Held h;
  load_held(write_fixture({}, "result"), h);
  ASSERT_EQ(h.status, TRANSCRIBE_OK);
  const auto audio = tone(1.5);
  ASSERT_EQ(run(h.session, audio.data(), static_cast<int32_t>(audio.size()), nullptr), TRANSCRIBE_OK);
  ASSERT_EQ(h.s().segments.size(), 1u);
  EXPECT_EQ(h.s().segments[0].t0_ms, 0);
  EXPECT_EQ(h.s().segments[0].t1_ms, 1500);
  EXPECT_EQ(h.s().segments[0].text, h.s().text);
  EXPECT_EQ(h.s().ada_delay, 6);
  EXPECT_EQ(run(h.session, nullptr, 10, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(run(h.session, audio.data(), 0, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);

  // With a padding unit of one hop the padded clip yields fewer embeddings than the prompt holds.
  VoxtralRealtimeSpec shorter;
  shorter.audio_length_per_tok = 1;
  Held s;
  load_held(write_fixture(shorter, "short"), s);
  ASSERT_EQ(s.status, TRANSCRIBE_OK);
  LogCapture logs;
  EXPECT_EQ(run(s.session, audio.data(), static_cast<int32_t>(audio.size()), nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(logs.contains_prefix("voxtral_realtime run: prompt 39 >= n_audio ")) << logs.lines().back().text;

  // 68 embeddings against a decoder of 64 positions.
  VoxtralRealtimeSpec few;
  few.max_positions = 64;
  Held f;
  load_held(write_fixture(few, "few-positions"), f);
  ASSERT_EQ(f.status, TRANSCRIBE_OK);
  logs.clear();
  EXPECT_EQ(run(f.session, audio.data(), static_cast<int32_t>(audio.size()), nullptr), TRANSCRIBE_ERR_AUDIO_TOO_LONG);
  EXPECT_TRUE(logs.contains("voxtral_realtime run: clip needs 69 positions > model max 64 (dec_max_position, ~2.9 h). "
                            "See transcribe_capabilities.max_audio_ms."));
  EXPECT_TRUE(f.s().segments.empty());
}

TEST(VoxtralRealtimeRun, LongClipGrowsTheCache) {
  Held h;
  load_held(write_fixture({}, "long"), h);
  ASSERT_EQ(h.status, TRANSCRIBE_OK);
  ASSERT_EQ(h.s().kv.n_ctx, 2048);
  // 2048 − 49 embeddings of audio, 49 of padding: 2048 in all.
  const std::vector<float> audio(static_cast<size_t>(1999) * 1280, 0.01f);
  std::string text;
  ASSERT_EQ(run_one(h.s(), h.m(), audio.data(), static_cast<int32_t>(audio.size()), 6, false, 1, text), TRANSCRIBE_OK);
  EXPECT_EQ(h.s().kv.n_ctx, 4096);
}

}  // namespace
}  // namespace transcribe::voxtral_realtime::test
