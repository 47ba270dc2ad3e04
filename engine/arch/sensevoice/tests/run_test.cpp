// SenseVoice runs on scripted networks (exact token paths): the language, event, emotion and
// text-normalisation prefixes with detection, the special-token flag, the CTC decoding rules on
// chosen log-probabilities, the long-audio warning, too-short input, the serial batch form and
// the abort hook.
#include <gtest/gtest.h>

#include <cmath>

#include "decode.h"
#include "log_capture.h"
#include "row.h"
#include "sensevoice_model.h"
#include "sensevoice_test_util.h"

namespace transcribe::sensevoice::test {
namespace {

const auto id = fixtures::sensevoice_token_ids();

TEST(SenseVoiceRun, ScriptedPrefixesAndDetection) {
  const struct {
    const char* what;
    const char* language;
    uint32_t itn;
    bool special;
    int32_t auto_token, audio_token;
    std::vector<int32_t> tokens;
    const char* text;
    const char* detected;
  } cases[] = {
      {"auto detects en", "auto", 0, false, -1, -1, {id.en, id.speech, id.neutral, id.woitn, id.hello}, "hello", "en"},
      {"no language detects", nullptr, 0, false, -1, -1, {id.en, id.speech, id.neutral, id.woitn, id.hello}, "hello",
       "en"},
      {"auto detects zh", "auto", 0, false, id.zh, id.world, {id.zh, id.speech, id.neutral, id.woitn, id.world},
       "world", "zh"},
      {"nospeech detects none", "auto", 0, false, id.nospeech, -1,
       {id.nospeech, id.speech, id.neutral, id.woitn, id.hello}, "hello", ""},
      {"requested ja: no detection", "ja", 0, false, -1, -1, {id.ja, id.speech, id.neutral, id.woitn, id.hello},
       "hello", ""},
      {"requested yue", "yue", 0, false, -1, -1, {id.yue, id.speech, id.neutral, id.woitn, id.hello}, "hello", ""},
      {"itn on", "en", 2, false, -1, -1, {id.en, id.speech, id.neutral, id.withitn, id.hello}, "hello", ""},
      {"itn off", "en", 1, false, -1, -1, {id.en, id.speech, id.neutral, id.woitn, id.hello}, "hello", ""},
      {"special tokens kept", "auto", 2, true, -1, -1, {id.en, id.speech, id.neutral, id.withitn, id.hello},
       "<|en|><|Speech|><|NEUTRAL|><|withitn|> hello", "en"},
      {"silent audio", "auto", 0, false, -1, id.blank, {id.en, id.speech, id.neutral, id.woitn}, "", "en"},
  };
  const auto audio = tone(0.75, 300.0);
  for (const auto& c : cases) {
    auto spec = scripted();
    spec.auto_token = c.auto_token;
    spec.audio_token = c.audio_token;
    Loaded l;
    load(spec, "scripted", l, 1);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.what;
    const transcribe_run_params p = params(c.language, c.itn, c.special);
    ASSERT_EQ(transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), &p), TRANSCRIBE_OK) << c.what;
    EXPECT_EQ(token_ids(l.session), c.tokens) << c.what;
    EXPECT_STREQ(transcribe_full_text(l.session), c.text) << c.what;
    EXPECT_STREQ(transcribe_detected_language(l.session), c.detected) << c.what;
    ASSERT_EQ(transcribe_n_segments(l.session), 1) << c.what;
    transcribe_segment seg;
    transcribe_segment_init(&seg);
    ASSERT_EQ(transcribe_get_segment(l.session, 0, &seg), TRANSCRIBE_OK);
    EXPECT_EQ(seg.t0_ms, 0);
    EXPECT_EQ(seg.t1_ms, 750);
    EXPECT_EQ(seg.n_tokens, static_cast<int32_t>(c.tokens.size())) << c.what;
    EXPECT_EQ(transcribe_n_words(l.session), 0) << c.what;
    transcribe_token t;
    transcribe_token_init(&t);
    ASSERT_EQ(transcribe_get_token(l.session, 0, &t), TRANSCRIBE_OK);
    EXPECT_EQ(t.word, -1);
    EXPECT_EQ(t.p, 0.0f);
    EXPECT_EQ(t.t1_ms, 0);
    transcribe_get_token(l.session, transcribe_n_tokens(l.session) - 1, &t);
    if (c.audio_token != id.blank) {
      EXPECT_STREQ(t.text, c.audio_token == id.world ? " world" : " hello") << c.what;
    }
  }
}

// Log-probabilities of `frames` rows: each row's chosen id at 0, every other id at −5.
std::vector<float> rows(const std::vector<int32_t>& best, int32_t V) {
  std::vector<float> lp(best.size() * static_cast<size_t>(V), -5.0f);
  for (size_t t = 0; t < best.size(); ++t) lp[t * static_cast<size_t>(V) + static_cast<size_t>(best[t])] = 0.0f;
  return lp;
}

TEST(SenseVoiceDecode, GreedyCtcRules) {
  Loaded l;
  load(scripted(), "decode", l, 1);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  auto& s = *static_cast<SenseVoiceSession*>(l.session);
  const SenseVoiceModel& m = s.smodel();
  const int32_t V = m.vocab_size, a = id.hello, b = id.world, blank = id.blank;
  const struct {
    const char* what;
    std::vector<int32_t> frames;
    const char* language;
    std::vector<int32_t> kept;
    const char* text;
    const char* detected;
  } cases[] = {
      {"a a blank a gives a a", {a, a, blank, a}, "en", {a, a}, "hello hello", ""},
      {"a a a gives a", {a, a, a}, "en", {a}, "hello", ""},
      {"blanks only", {blank, blank}, "auto", {}, "", ""},
      {"blank between different ids", {a, blank, b, b, blank}, "en", {a, b}, "hello world", ""},
      {"detection needs the first kept token", {a, id.en}, "auto", {a, id.en}, "hello", ""},
      {"detection after a blank", {blank, id.ko, a}, "", {id.ko, a}, "hello", "ko"},
      {"a short control token", {id.woitn - id.woitn + 1, a}, "auto", {1, a}, "hello", ""},  // "<s>"
  };
  for (const auto& c : cases) {
    s.clear_result();
    const auto lp = rows(c.frames, V);
    const transcribe_run_params p = params(c.language);
    ctc_decode_utterance(s, m, &p, lp.data(), static_cast<int32_t>(c.frames.size()), V, c.language, 16000);
    EXPECT_EQ(s.collapsed, c.kept) << c.what;
    EXPECT_EQ(s.text, c.text) << c.what;
    EXPECT_EQ(s.detected_language, c.detected) << c.what;
    EXPECT_EQ(s.has_result, c.kept.empty() ? 0 : 1) << c.what;
    EXPECT_EQ(s.segments.size(), c.kept.empty() ? 0u : 1u) << c.what;
  }
  // Ties go to the lowest id.
  s.clear_result();
  std::vector<float> tie(static_cast<size_t>(V), -5.0f);
  tie[static_cast<size_t>(b)] = tie[static_cast<size_t>(a)] = 0.0f;
  ctc_decode_utterance(s, m, nullptr, tie.data(), 1, V, nullptr, 8000);
  EXPECT_EQ(s.collapsed, (std::vector<int32_t>{std::min(a, b)}));
  ASSERT_EQ(s.segments.size(), 1u);
  EXPECT_EQ(s.segments[0].t1_ms, 500);
}

TEST(SenseVoiceDecode, PrefixRows) {
  Loaded l;
  load(scripted(), "rows", l, 1);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const SenseVoiceHParams& hp = static_cast<const SenseVoiceModel*>(l.model)->hparams;
  const fixtures::SenseVoiceRows want;
  const struct {
    const char* language;
    int32_t row;
  } cases[] = {{nullptr, want.lang_auto}, {"", want.lang_auto},      {"auto", want.lang_auto},
               {"zh", want.lang_zh},      {"en", want.lang_en},      {"yue", want.lang_yue},
               {"ja", want.lang_ja},      {"ko", want.lang_ko},      {"nospeech", want.lang_nospeech},
               {"fr", want.lang_auto},    {"EN", want.lang_auto}};
  for (const auto& c : cases) EXPECT_EQ(language_prefix_id(hp, c.language), c.row) << (c.language ? c.language : "null");
  for (const auto& [itn, row] : {std::pair{0u, want.woitn}, std::pair{1u, want.woitn}, std::pair{2u, want.withitn}}) {
    const transcribe_run_params p = params(nullptr, itn);
    EXPECT_EQ(textnorm_prefix_id(hp, &p), row) << itn;
  }
  EXPECT_EQ(textnorm_prefix_id(hp, nullptr), want.woitn);
}

TEST(SenseVoiceRun, LongAudioWarnsAndShortAudioFails) {
  Loaded l;
  load(scripted(), "lengths", l, 2);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const std::string warning =
      "sensevoice run: audio is 30.0 s, beyond the ~30 s window this model was trained on; accuracy may degrade and "
      "memory use grows quadratically. Split long audio into <=30 s segments (e.g. with VAD). See "
      "transcribe_capabilities.max_audio_ms.";
  for (const auto& [n, warned] : {std::pair{480000, false}, std::pair{480016, true}}) {
    const auto audio = tone(n / 16000.0, 200.0);
    transcribe::test::LogCapture logs;
    EXPECT_EQ(transcribe_run(l.session, audio.data(), n, nullptr), TRANSCRIBE_OK) << n;
    EXPECT_EQ(logs.contains(warning), warned) << n;
    EXPECT_STREQ(transcribe_full_text(l.session), "hello") << n;
  }
  const auto shorter = tone(0.1, 200.0);
  transcribe::test::LogCapture logs;
  EXPECT_EQ(transcribe_run(l.session, shorter.data(), 399, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(logs.contains("sensevoice run: input too short for kaldi fbank (n_samples=399 \xE2\x86\x92 T_lfr=0)"));
  EXPECT_EQ(transcribe_n_segments(l.session), 0);
  EXPECT_EQ(transcribe_run(l.session, shorter.data(), 400, nullptr), TRANSCRIBE_OK);
  EXPECT_EQ(run(nullptr, shorter.data(), 400, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(run(l.session, shorter.data(), 0, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  transcribe_timings t;
  transcribe_timings_init(&t);
  ASSERT_EQ(transcribe_run(l.session, shorter.data(), 1600, nullptr), TRANSCRIBE_OK);
  ASSERT_EQ(transcribe_get_timings(l.session, &t), TRANSCRIBE_OK);
  EXPECT_GT(t.encode_ms, 0.0f);
}

int32_t abort_after(void* user) {
  auto* left = static_cast<int*>(user);
  return (*left)-- <= 0 ? 1 : 0;
}

TEST(SenseVoiceRun, SerialBatchAndAbort) {
  Loaded l;
  load(scripted(), "serial", l, 2);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto a = tone(0.5, 250.0), b = tone(0.7, 420.0), tiny = tone(0.01, 300.0);
  const float* samples[] = {a.data(), tiny.data(), nullptr, b.data()};
  const int32_t counts[] = {static_cast<int32_t>(a.size()), static_cast<int32_t>(tiny.size()), 100,
                            static_cast<int32_t>(b.size())};
  const transcribe_run_params p = params("auto");
  l.session->batch_results.clear();
  transcribe::test::LogCapture logs;
  ASSERT_EQ(run_batch(l.session, samples, counts, 4, &p), TRANSCRIBE_OK);
  EXPECT_TRUE(logs.contains("sensevoice run: input too short for kaldi fbank (n_samples=160 \xE2\x86\x92 T_lfr=0)"));
  const auto& r = l.session->batch_results;
  ASSERT_EQ(r.size(), 4u);
  const int32_t want_status[] = {0, 1, 1, 0};
  const char* want_text[] = {"hello", "", "", "hello"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(r[i].status, want_status[i]) << i;
    EXPECT_EQ(r[i].text, want_text[i]) << i;
    EXPECT_EQ(r[i].has_result, want_status[i] == 0 ? 1 : 0) << i;
  }
  EXPECT_EQ(r[0].detected_language, "en");
  EXPECT_EQ(r[3].segments.at(0).t1_ms, 700);
  // Aborts: before a single run; after the first utterance of the serial form; in the batched
  // form's per-utterance loop.
  int left = 0;
  transcribe_set_abort_callback(l.session, &abort_after, &left);
  EXPECT_EQ(transcribe_run(l.session, a.data(), static_cast<int32_t>(a.size()), nullptr), TRANSCRIBE_ERR_ABORTED);
  left = 1;
  l.session->batch_results.clear();
  EXPECT_EQ(run_batch(l.session, samples, counts, 4, &p), TRANSCRIBE_ERR_ABORTED);
  EXPECT_EQ(l.session->batch_results.size(), 1u);
  const float* both[] = {a.data(), b.data()};
  const int32_t both_counts[] = {static_cast<int32_t>(a.size()), static_cast<int32_t>(b.size())};
  left = 1;
  l.session->batch_results.clear();
  EXPECT_EQ(run_batch(l.session, both, both_counts, 2, &p), TRANSCRIBE_ERR_ABORTED);
  EXPECT_EQ(l.session->batch_results.size(), 1u);
  EXPECT_EQ(l.session->batch_results[0].text, "hello");
  transcribe_set_abort_callback(l.session, nullptr, nullptr);
  l.session->batch_results.clear();
  EXPECT_EQ(run_batch(l.session, both, both_counts, 2, nullptr), TRANSCRIBE_OK);
  ASSERT_EQ(l.session->batch_results.size(), 2u);
  EXPECT_EQ(l.session->batch_results[1].tokens.at(3).id, id.woitn);  // no parameters: woitn
  EXPECT_EQ(run_batch(l.session, nullptr, both_counts, 2, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(run_batch(l.session, both, both_counts, 0, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
}

}  // namespace
}  // namespace transcribe::sensevoice::test
