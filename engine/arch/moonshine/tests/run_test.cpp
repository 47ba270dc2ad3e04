// Moonshine runs on scripted decoders (exact token paths): the transcript, the leading blank,
// an immediate end token, the position cap with its warning and status, the serial batch form
// (missing samples, truncated utterances keep their text) and the abort hook.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "moonshine_model.h"
#include "moonshine_test_util.h"
#include "row.h"

namespace transcribe::moonshine::test {
namespace {

const auto id = fixtures::moonshine_token_ids();

TEST(MoonshineRun, ScriptedTokenPaths) {
  const struct {
    const char* what;
    std::vector<int32_t> tokens;
    int max_positions;
    transcribe_status status;
    const char* text;
    int32_t segments;
  } cases[] = {
      {"hello world", {id.space_hello, id.space_world, id.eos}, 64, TRANSCRIBE_OK, "hello world", 1},
      {"end at once", {id.eos}, 64, TRANSCRIBE_OK, "", 0},
      {"two blanks lose one", {id.space, id.space_hello, id.eos}, 64, TRANSCRIBE_OK, " hello", 1},
      {"no blank", {id.hello, id.eos}, 64, TRANSCRIBE_OK, "hello", 1},
      {"position cap", {id.space_hello, id.space_world}, 6, TRANSCRIBE_ERR_OUTPUT_TRUNCATED,
       "hello world world world world world", 1},
      {"end just at the cap", {id.space_hello, id.space_world, id.eos}, 3, TRANSCRIBE_OK, "hello world", 1},
  };
  const auto audio = tone(0.5, 250.0);
  for (const auto& c : cases) {
    auto spec = scripted(c.tokens);
    spec.max_positions = c.max_positions;
    Loaded l;
    load(spec, "scripted", l, 1);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.what;
    transcribe::test::LogCapture logs;
    EXPECT_EQ(transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), nullptr), c.status) << c.what;
    EXPECT_STREQ(transcribe_full_text(l.session), c.text) << c.what;
    EXPECT_EQ(transcribe_n_segments(l.session), c.segments) << c.what;
    const bool warned = logs.contains(
        "moonshine run: output truncated at 6 tokens \xE2\x80\x94 decode reached the position cap (6) before "
        "end-of-stream; the transcript may be incomplete. This model is intended for short utterances. See "
        "transcribe_capabilities.max_audio_ms.");
    EXPECT_EQ(warned, c.status == TRANSCRIBE_ERR_OUTPUT_TRUNCATED) << c.what;
    EXPECT_EQ(l.session->truncated, c.status == TRANSCRIBE_ERR_OUTPUT_TRUNCATED) << c.what;
  }
}

TEST(MoonshineRun, SerialBatchAndAbort) {
  auto spec = scripted({id.space_hello, id.space_world});
  spec.max_positions = 4;
  Loaded l;
  load(spec, "batch", l, 1);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto a = tone(0.5, 250.0), b = tone(0.7, 420.0);
  const float* samples[] = {a.data(), nullptr, b.data()};
  const int32_t counts[] = {static_cast<int32_t>(a.size()), 10, static_cast<int32_t>(b.size())};
  EXPECT_EQ(run_batch(l.session, samples, counts, 0, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  ASSERT_EQ(run_batch(l.session, samples, counts, 3, nullptr), TRANSCRIBE_OK);
  const auto& r = l.session->batch_results;
  ASSERT_EQ(r.size(), 3u);
  for (size_t i : {size_t{0}, size_t{2}}) {
    EXPECT_EQ(r[i].status, TRANSCRIBE_ERR_OUTPUT_TRUNCATED) << i;
    EXPECT_EQ(r[i].text, "hello world world world") << i;  // a truncated utterance keeps its text
    EXPECT_EQ(r[i].segments.size(), 1u) << i;
  }
  EXPECT_EQ(r[1].status, TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(r[1].text.empty());
  // The cache is kept while the frame count stays, re-made when it changes.
  const auto& s = *static_cast<MoonshineSession*>(l.session);
  EXPECT_EQ(s.kv.n_cross, s.T_enc);
  EXPECT_EQ(s.T_enc, 27);  // 0.7 s
  int polls = 0;
  transcribe_set_abort_callback(
      l.session, [](void* p) { return static_cast<int32_t>(++*static_cast<int*>(p) > 1); }, &polls);
  EXPECT_EQ(transcribe_run(l.session, a.data(), static_cast<int32_t>(a.size()), nullptr), TRANSCRIBE_ERR_ABORTED);
  EXPECT_EQ(polls, 2);  // before the encoder, then before the second decode step
  EXPECT_EQ(l.session->aborted, 1);
}

}  // namespace
}  // namespace transcribe::moonshine::test
