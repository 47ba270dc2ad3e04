// The stream through the engine's stream calls: the stream equals the single run whatever the
// piece size, the cadence of processing passes, the extension's checks, decoding only once the
// prompt's embeddings exist, the end token, the position cap's warning, long passes through the
// encoder ring, and reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "fixtures.h"
#include "log_capture.h"
#include "transcribe_voxtral_realtime.h"
#include "vrt_test_util.h"

namespace transcribe::voxtral_realtime::test {
namespace {

using transcribe::test::LogCapture;

transcribe_voxtral_realtime_stream_ext ext(int32_t delay, int32_t interval) {
  transcribe_voxtral_realtime_stream_ext e{};
  e.struct_size = sizeof e;
  e.kind = fourcc("VRST");
  e.num_delay_tokens = delay;
  e.process_interval_ms = interval;
  return e;
}

transcribe_status begin(Held& h, const transcribe_voxtral_realtime_stream_ext* e = nullptr) {
  transcribe_stream_params sp;
  transcribe_stream_params_init(&sp);
  sp.ext = reinterpret_cast<const transcribe_ext_header*>(e);
  return transcribe_stream_begin(h.session, nullptr, &sp);
}

// Feeds `audio` in pieces of `piece` samples; the passes run after each feed in `passes` when given.
void feed(Held& h, const std::vector<float>& audio, size_t piece, std::vector<int32_t>* passes = nullptr) {
  for (size_t at = 0; at < audio.size(); at += piece) {
    const int32_t n = static_cast<int32_t>(std::min(piece, audio.size() - at));
    transcribe_stream_update u;
    transcribe_stream_update_init(&u);
    ASSERT_EQ(transcribe_stream_feed(h.session, audio.data() + at, n, &u), TRANSCRIBE_OK) << at;
    if (passes != nullptr) passes->push_back(h.s().st.passes);
  }
}

std::string final_text(Held& h, transcribe_stream_update* out = nullptr) {
  transcribe_stream_update u;
  transcribe_stream_update_init(&u);
  EXPECT_EQ(transcribe_stream_finalize(h.session, &u), TRANSCRIBE_OK);
  if (out != nullptr) *out = u;
  return h.s().text;
}

TEST(VoxtralRealtimeStream, EqualsTheSingleRunWhateverThePieces) {
  Held h;
  load_held(write_fixture({}, "stream-equal"), h);
  ASSERT_EQ(h.status, TRANSCRIBE_OK);
  // 1 s: 32 + 13 + 17 = 62 embeddings, inside the decoder's window of 64 positions.
  const auto audio = tone(1.0);
  std::string text;
  std::vector<int32_t> greedy;
  ASSERT_EQ(run_one(h.s(), h.m(), audio.data(), static_cast<int32_t>(audio.size()), 6, false, 0, text, &greedy),
            TRANSCRIBE_OK);
  ASSERT_GT(greedy.size(), 10u);
  for (const size_t piece : {size_t{1600}, size_t{16000}, audio.size()}) {
    for (const int32_t interval : {-1, 0}) {
      const auto e = ext(-1, interval);
      ASSERT_EQ(begin(h, &e), TRANSCRIBE_OK);
      feed(h, audio, piece);
      EXPECT_EQ(final_text(h), text) << piece << " " << interval;
      EXPECT_EQ(h.s().st.tokens, greedy) << piece << " " << interval;
      ASSERT_EQ(h.s().segments.size(), 1u);
      EXPECT_EQ(h.s().segments[0].t1_ms, 1000);
      transcribe_stream_text t;
      transcribe_stream_text_init(&t);
      ASSERT_EQ(transcribe_stream_get_text(h.session, &t), TRANSCRIBE_OK);
      EXPECT_EQ(std::string(t.committed, t.committed_len), text);
      transcribe_stream_reset(h.session);
    }
  }
}

TEST(VoxtralRealtimeStream, PassCadence) {
  Held h;
  load_held(write_fixture({}, "stream-cadence"), h);
  ASSERT_EQ(h.status, TRANSCRIBE_OK);
  const auto audio = tone(3.0);
  std::vector<int32_t> passes;
  ASSERT_EQ(begin(h), TRANSCRIBE_OK);  // the default interval of 1000 ms
  feed(h, audio, 1600, &passes);
  for (size_t i = 0; i < passes.size(); ++i) EXPECT_EQ(passes[i], static_cast<int32_t>((i + 1) / 10)) << i;
  transcribe_stream_reset(h.session);
  const auto every = ext(-1, 0), half = ext(-1, 500);
  passes.clear();
  ASSERT_EQ(begin(h, &every), TRANSCRIBE_OK);
  feed(h, std::vector<float>(audio.begin(), audio.begin() + 8000), 1600, &passes);
  EXPECT_EQ(passes, (std::vector<int32_t>{1, 2, 3, 4, 5}));
  transcribe_stream_reset(h.session);
  passes.clear();
  ASSERT_EQ(begin(h, &half), TRANSCRIBE_OK);
  feed(h, std::vector<float>(audio.begin(), audio.begin() + 16000), 1600, &passes);
  EXPECT_EQ(passes, (std::vector<int32_t>{0, 0, 0, 0, 1, 1, 1, 1, 1, 2}));
}

TEST(VoxtralRealtimeStream, ExtensionChecks) {
  Held h;
  load_held(write_fixture({}, "stream-ext"), h);
  ASSERT_EQ(h.status, TRANSCRIBE_OK);
  const struct {
    int32_t delay, interval;
    transcribe_status status;
    int32_t ada_delay;
  } cases[] = {
      {0, -1, TRANSCRIBE_ERR_INVALID_ARGUMENT, 0},  {16, -1, TRANSCRIBE_ERR_INVALID_ARGUMENT, 0},
      {-2, -1, TRANSCRIBE_ERR_INVALID_ARGUMENT, 0}, {1, -2, TRANSCRIBE_ERR_INVALID_ARGUMENT, 0},
      {30, -1, TRANSCRIBE_OK, 30},                  {15, 0, TRANSCRIBE_OK, 15},
      {-1, 250, TRANSCRIBE_OK, 6},
  };
  for (const auto& c : cases) {
    const auto e = ext(c.delay, c.interval);
    EXPECT_EQ(begin(h, &e), c.status) << c.delay << " " << c.interval;
    if (c.status == TRANSCRIBE_OK) {
      EXPECT_EQ(h.s().ada_delay, c.ada_delay) << c.delay;
      EXPECT_EQ(h.s().st.delay, c.ada_delay) << c.delay;
    }
    transcribe_stream_reset(h.session);
  }
  auto shorter = ext(-1, -1);
  shorter.struct_size = 16;
  EXPECT_EQ(begin(h, &shorter), TRANSCRIBE_ERR_STRUCT_SIZE);
  auto other = ext(-1, -1);
  other.kind = fourcc("MSST");
  EXPECT_EQ(begin(h, &other), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(ext_accepts(h.model, 1, fourcc("VRST")));
  EXPECT_FALSE(ext_accepts(h.model, 0, fourcc("VRST")));
}

// The scripted decoder says "hello world" once the prompt pass has run.
TEST(VoxtralRealtimeStream, DecodesOnlyOnceThePromptsEmbeddingsExist) {
  VoxtralRealtimeSpec spec;
  spec.scripted = true;
  Held h;
  load_held(write_fixture(spec, "stream-short"), h);
  ASSERT_EQ(h.status, TRANSCRIBE_OK);
  const auto every = ext(-1, 0);
  // 0.5 s: the passes before the final one hold 32 + 6 embeddings at most, fewer than the 39 of
  // the prompt; the final pass pads delay + 11 embeddings of silence and decodes.
  ASSERT_EQ(begin(h, &every), TRANSCRIBE_OK);
  feed(h, tone(0.5), 1600);
  EXPECT_FALSE(h.s().st.prefilled);
  EXPECT_LT(h.s().st.embeds_made, 39);
  EXPECT_EQ(h.s().text, "");
  transcribe_stream_update u;
  EXPECT_EQ(final_text(h, &u), "hello world");
  EXPECT_EQ(u.changed, 1);
  EXPECT_EQ(h.s().st.final_embeds, 32 + 7 + 17);
  transcribe_stream_reset(h.session);

  // 3 s: decoded while feeding; the end token stops decoding and later audio changes nothing.
  ASSERT_EQ(begin(h, &every), TRANSCRIBE_OK);
  const auto audio = tone(3.0);
  feed(h, audio, 1600);
  EXPECT_TRUE(h.s().st.prefilled);
  EXPECT_TRUE(h.s().st.ended);
  EXPECT_EQ(h.s().text, "hello world");
  const auto tokens = h.s().st.tokens;
  const int64_t embeds = h.s().st.embeds_made;
  feed(h, audio, 16000);
  EXPECT_GT(h.s().st.embeds_made, embeds);  // still embedded, not decoded
  EXPECT_EQ(h.s().st.tokens, tokens);
  EXPECT_EQ(h.s().text, "hello world");
  // Finalize reports a change though the text is the same.
  EXPECT_EQ(final_text(h, &u), "hello world");
  EXPECT_EQ(u.changed, 1);
  EXPECT_EQ(u.final, 1);
}

// An end token straight after the prompt ends the stream there, as it ends a single run.
TEST(VoxtralRealtimeStream, EndTokenAfterThePromptEndsWithoutAStep) {
  VoxtralRealtimeSpec spec;
  spec.scripted = true;
  spec.script = {};  // the pad token maps straight to the end token
  Held h;
  load_held(write_fixture(spec, "stream-eos-first"), h);
  ASSERT_EQ(h.status, TRANSCRIBE_OK);
  const auto every = ext(-1, 0);
  ASSERT_EQ(begin(h, &every), TRANSCRIBE_OK);
  feed(h, tone(3.0), 1600);
  EXPECT_TRUE(h.s().st.prefilled);
  EXPECT_TRUE(h.s().st.ended);
  EXPECT_EQ(h.s().st.tokens, (std::vector<int32_t>{2}));
  EXPECT_EQ(h.s().st.pos, 39);  // no step ran
  EXPECT_EQ(final_text(h), "");
  EXPECT_EQ(h.s().st.pos, 39);
}

TEST(VoxtralRealtimeStream, PositionCapWarnsOnceAndKeepsTheText) {
  VoxtralRealtimeSpec spec;
  spec.max_positions = 64;
  Held h;
  load_held(write_fixture(spec, "stream-cap"), h);
  ASSERT_EQ(h.status, TRANSCRIBE_OK);
  const std::string warning =
      "voxtral_realtime: output truncated at the 64-token context cap before end-of-stream; transcript may be "
      "incomplete.";
  LogCapture logs;
  ASSERT_EQ(begin(h), TRANSCRIBE_OK);
  const auto audio = tone(4.0);  // 32 + 50 embeddings
  feed(h, audio, 1600);
  ASSERT_FALSE(h.s().st.ended) << "the seeded decoder ended early";
  EXPECT_EQ(h.s().st.pos, 64);
  const std::string text = h.s().text;
  EXPECT_FALSE(text.empty());
  feed(h, audio, 16000);
  EXPECT_EQ(final_text(h), text);
  const auto lines = logs.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const auto& l) { return l.text.find(warning) != std::string::npos; }),
            1);
}

TEST(VoxtralRealtimeStream, LongPassSplitsChunksAndShiftsTheRing) {
  Held h;
  load_held(write_fixture({}, "stream-long"), h);
  ASSERT_EQ(h.status, TRANSCRIBE_OK);
  // One pass over 2.56 s of padding and 30 s of audio: about 1630 encoder frames, more than the
  // ring holds, in chunks of at most 512 frames.
  ASSERT_EQ(begin(h), TRANSCRIBE_OK);
  const auto audio = tone(30.0);
  transcribe_stream_update u;
  transcribe_stream_update_init(&u);
  ASSERT_EQ(transcribe_stream_feed(h.session, audio.data(), static_cast<int32_t>(audio.size()), &u), TRANSCRIBE_OK);
  EXPECT_EQ(h.s().st.passes, 1);
  EXPECT_EQ(h.s().st.encoder_chunks, 4);
  EXPECT_EQ(h.s().st.shifts, 1);
  EXPECT_LE(h.s().enc_write, kEncoderRingSlots);
  EXPECT_EQ(h.s().enc_done, h.s().st.embeds_made * h.m().hparams.downsample_factor);
  // Each pass drops the audio before its window and the embeddings the decoder has read.
  ASSERT_EQ(transcribe_stream_feed(h.session, audio.data(), 16000, &u), TRANSCRIBE_OK);
  EXPECT_EQ(h.s().st.passes, 2);
  EXPECT_LT(h.s().st.pcm.size(), size_t{2 * 16000});
  EXPECT_GT(h.s().st.dropped, int64_t{29 * 16000});
  EXPECT_LE(h.s().st.embeds.size(),
            static_cast<size_t>(h.s().st.embeds_made - h.s().st.pos + 1) * static_cast<size_t>(h.m().hparams.hidden_size));
  ASSERT_EQ(transcribe_stream_finalize(h.session, &u), TRANSCRIBE_OK);
  EXPECT_EQ(h.s().segments[0].t1_ms, 31000);
}

TEST(VoxtralRealtimeStream, ResetThenBeginStartsClean) {
  VoxtralRealtimeSpec spec;
  spec.scripted = true;
  Held h;
  load_held(write_fixture(spec, "stream-reset"), h);
  ASSERT_EQ(h.status, TRANSCRIBE_OK);
  ASSERT_EQ(begin(h), TRANSCRIBE_OK);
  feed(h, tone(3.0), 1600);
  EXPECT_EQ(h.s().text, "hello world");
  const auto& c0 = h.s().st.conv0_cache;
  EXPECT_TRUE(std::any_of(c0.begin(), c0.end(), [](float v) { return v != 0.0f; }));
  transcribe_stream_reset(h.session);
  EXPECT_EQ(h.s().st.delay, -1);
  EXPECT_EQ(h.s().enc_kv.k, nullptr);
  ASSERT_EQ(begin(h), TRANSCRIBE_OK);
  const auto& a = h.s().st.conv0_cache;
  const auto& b = h.s().st.conv1_cache;
  EXPECT_EQ(a.size(), static_cast<size_t>(2 * h.m().hparams.num_mel_bins));
  EXPECT_EQ(b.size(), static_cast<size_t>(h.m().hparams.enc_d_model));
  EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](float v) { return v == 0.0f; }));
  EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](float v) { return v == 0.0f; }));
  EXPECT_TRUE(h.s().st.tokens.empty());
  EXPECT_EQ(h.s().text, "");
  EXPECT_NE(h.s().enc_kv.k, nullptr);
  EXPECT_EQ(h.s().st.delay, 6);
}

TEST(VoxtralRealtimeStream, AbortAndTimingLines) {
  VoxtralRealtimeSpec spec;
  spec.scripted = true;
  Held h;
  load_held(write_fixture(spec, "stream-abort"), h);
  ASSERT_EQ(h.status, TRANSCRIBE_OK);
  LogCapture logs;
  setenv("TRANSCRIBE_VOXTRAL_REALTIME_STREAM_TIMING", "1", 1);
  ASSERT_EQ(begin(h), TRANSCRIBE_OK);
  feed(h, tone(1.0), 1600);
  EXPECT_EQ(final_text(h), "hello world");
  unsetenv("TRANSCRIBE_VOXTRAL_REALTIME_STREAM_TIMING");
  EXPECT_TRUE(logs.contains_prefix("[stream-timing] mel="));
  EXPECT_TRUE(logs.contains_prefix("[stream-mem] retained PCM="));
  transcribe_stream_reset(h.session);

  // An abort during a feed fails it with 13 and the stream with it.
  ASSERT_EQ(begin(h), TRANSCRIBE_OK);
  transcribe_set_abort_callback(h.session, [](void*) -> int32_t { return 1; }, nullptr);
  const auto audio = tone(0.1);
  EXPECT_EQ(transcribe_stream_feed(h.session, audio.data(), static_cast<int32_t>(audio.size()), nullptr),
            TRANSCRIBE_ERR_ABORTED);
  EXPECT_EQ(h.s().aborted, 1);
  EXPECT_EQ(h.s().stream_state, 3);
  EXPECT_EQ(transcribe_stream_finalize(h.session, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  transcribe_set_abort_callback(h.session, nullptr, nullptr);
  transcribe_stream_reset(h.session);
}

}  // namespace
}  // namespace transcribe::voxtral_realtime::test
