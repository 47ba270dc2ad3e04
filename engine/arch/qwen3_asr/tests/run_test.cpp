// qwen3_asr runs: the language table, the prompt and cache sizes, the transcript clean-up, and
// single and batched runs of scripted fixtures.
#include <gtest/gtest.h>

#include <cstring>

#include "log_capture.h"
#include "qwen3_asr_test_util.h"

namespace transcribe::qwen3_asr::test {
namespace {

using transcribe::test::LogCapture;

// 770 mel frames: eight chunks, 100 encoder vectors.
std::vector<float> hundred_vectors() { return tone(769 * 160 / 16000.0); }

TEST(Qwen3AsrPrompt, LanguageTable) {
  EXPECT_EQ(std::size(kLanguages), 30u);
  const struct {
    const char *code, *name;
  } spots[] = {{"zh", "Chinese"}, {"en", "English"}, {"yue", "Cantonese"}, {"fil", "Filipino"}, {"mk", "Macedonian"}};
  for (const auto& s : spots) {
    ASSERT_NE(language_name(s.code), nullptr) << s.code;
    EXPECT_STREQ(language_name(s.code), s.name);
    EXPECT_STREQ(language_code(s.name), s.code);
  }
  EXPECT_EQ(language_name("EN"), nullptr);
  EXPECT_EQ(language_code("english"), nullptr);
}

TEST(Qwen3AsrPrompt, LayoutAndCacheSizes) {
  QwenAsrHparams hp;
  hp.audio_token_id = 50;
  hp.audio_start_token_id = 51;
  hp.audio_end_token_id = 52;
  const ChatTemplateIds c{1, 2, 3, 4, 5, 6};
  std::vector<int32_t> ids, audio;
  build_prompt(hp, c, 100, nullptr, ids, audio);
  ASSERT_EQ(ids.size(), 115u);
  EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.begin() + 9), (std::vector<int32_t>{1, 4, 3, 2, 3, 1, 5, 3, 51}));
  EXPECT_EQ(std::vector<int32_t>(ids.end() - 6, ids.end()), (std::vector<int32_t>{52, 2, 3, 1, 6, 3}));
  ASSERT_EQ(audio.size(), 100u);
  EXPECT_EQ(audio.front(), kPromptPrefix);
  EXPECT_EQ(ids[static_cast<size_t>(audio.back())], 50);
  const std::vector<int32_t> hint = {7, 8, 9};
  build_prompt(hp, c, 2, &hint, ids, audio);
  EXPECT_EQ(ids.size(), 20u);
  EXPECT_EQ(std::vector<int32_t>(ids.end() - 3, ids.end()), hint);
  const struct {
    int32_t need, limit, positions;
  } sizes[] = {{371, 4096, 1024}, {371, 500, 500}, {1025, 4096, 2048}, {2100, 65536, 4096}};
  for (const auto& s : sizes) EXPECT_EQ(kv_positions(s.need, s.limit), s.positions) << s.need;
}

TEST(Qwen3AsrPrompt, TranscriptCleanUp) {
  const struct {
    const char* decoded;
    bool hinted;
    const char *text, *detected;
  } cases[] = {
      {"language English<asr_text>hi", false, "hi", "en"},
      {"language English<asr_text>hi", true, "hi", ""},
      {"language German \t\n<asr_text>hallo", false, "hallo", "de"},
      {"language Klingon<asr_text>hi", false, "hi", ""},
      {"<asr_text>hi language English", false, "hi language English", ""},
      {"no tag at all", false, "no tag at all", ""},
  };
  for (const auto& c : cases) {
    std::string detected = "stale";
    EXPECT_EQ(clean_transcript(c.decoded, c.hinted, detected), c.text) << c.decoded;
    EXPECT_EQ(detected, c.detected) << c.decoded;
  }
}

TEST(Qwen3AsrRun, ScriptedTranscriptAndLanguage) {
  const std::string path = write_fixture(scripted(), "hi");
  const auto audio = tone(1.0);
  const struct {
    const char* language;
    const char* detected;
  } cases[] = {{nullptr, "en"}, {"en", ""}};
  for (const auto& c : cases) {
    Loaded l;
    load(path, l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    ASSERT_EQ(run_on(l, audio, c.language), TRANSCRIBE_OK);
    EXPECT_STREQ(transcribe_full_text(l.session), "hi");
    const char* detected = transcribe_detected_language(l.session);
    EXPECT_STREQ(detected != nullptr ? detected : "", c.detected);
    ASSERT_EQ(qs(l).segments.size(), 1u);
    EXPECT_EQ(qs(l).segments[0].t1_ms, 1000);
    EXPECT_EQ(qs(l).truncated, 0);
  }
}

TEST(Qwen3AsrRun, EndsAtOnceOrAtTheBudget) {
  {
    Qwen3AsrSpec s = scripted();
    s.script_empty = true;
    Loaded l;
    load(write_fixture(s, "empty"), l);
    ASSERT_EQ(run_on(l, tone(0.5)), TRANSCRIBE_OK);
    EXPECT_STREQ(transcribe_full_text(l.session), "");
    EXPECT_EQ(qs(l).truncated, 0);
  }
  Loaded l;
  load(write_fixture(scripted(false), "endless"), l);
  LogCapture logs;
  ASSERT_EQ(run_on(l, tone(0.5)), TRANSCRIBE_ERR_OUTPUT_TRUNCATED);
  EXPECT_TRUE(logs.contains("qwen3_asr run: output truncated at 256 tokens \xE2\x80\x94 decode reached the generation "
                            "budget before end-of-stream; the transcript may be incomplete."));
  std::string want;
  for (int i = 0; i < kMaxNewTokens - 3; ++i) want += "hi";
  EXPECT_EQ(transcribe_full_text(l.session), want);  // 256 tokens: "language", " English", the tag, then "hi"s
  EXPECT_EQ(qs(l).truncated, 1);
}

TEST(Qwen3AsrRun, ContextLimitAndCacheReuse) {
  const std::string path = write_fixture(scripted(), "context");
  const auto audio = hundred_vectors();
  const struct {
    int32_t n_ctx;
    transcribe_status status;
  } cases[] = {{370, TRANSCRIBE_ERR_AUDIO_TOO_LONG}, {371, TRANSCRIBE_OK}, {0, TRANSCRIBE_OK}};
  for (const auto& c : cases) {
    Loaded l;
    load(path, l, c.n_ctx);
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    const vt::Buffer* cache = qs(l).kv.buffer;
    LogCapture logs;
    EXPECT_EQ(run_on(l, audio), c.status) << c.n_ctx;
    if (c.status != TRANSCRIBE_OK) {
      EXPECT_TRUE(logs.contains("qwen3_asr run: input too long \xE2\x80\x94 100 audio + 15 prompt tokens leave no room "
                                "for output within the 370-token context (need 371). Shorten the audio (see "
                                "transcribe_capabilities.max_audio_ms) or split it into segments."))
          << logs.lines().back().text;
      continue;
    }
    EXPECT_STREQ(transcribe_full_text(l.session), "hi");
    EXPECT_EQ(qs(l).kv.buffer, cache) << "the session's cache is reused";
    EXPECT_EQ(qs(l).kv.n_ctx, kSessionKvPositions);
  }
}

TEST(Qwen3AsrRun, RefusesUnknownLanguageBeforeAudioWork) {
  Loaded l;
  load(write_fixture(scripted(), "lang"), l);
  LogCapture logs;
  // Straight to the family: the engine's own check of the model's language list comes first otherwise.
  const auto audio = tone(0.5);
  transcribe_run_params p;
  transcribe_run_params_init(&p);
  p.language = "xx";
  EXPECT_EQ(run(l.session, audio.data(), static_cast<int32_t>(audio.size()), &p), TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE);
  EXPECT_TRUE(logs.contains("qwen3_asr: no canonical publisher name for language=\"xx\""));
  EXPECT_TRUE(qs(l).mel.empty());
  EXPECT_EQ(qs(l).compute_ctx, nullptr);
}

TEST(Qwen3AsrBatch, EachUtteranceItsOwnResult) {
  const auto a = tone(0.6), b = tone(0.9);
  const struct {
    bool with_eos;
    transcribe_status status;
  } cases[] = {{true, TRANSCRIBE_OK}, {false, TRANSCRIBE_ERR_OUTPUT_TRUNCATED}};
  for (const auto& c : cases)
    for (const bool flash : {false, true}) {  // decoder flash off: one single run per utterance
      Loaded l;
      load(write_fixture(scripted(c.with_eos), "batch"), l);
      qs(l).dec_flash = flash;
      const float* samples[] = {a.data(), nullptr, b.data()};
      const int32_t counts[] = {static_cast<int32_t>(a.size()), 0, static_cast<int32_t>(b.size())};
      ASSERT_EQ(run_batch(l.session, samples, counts, 3, nullptr), TRANSCRIBE_OK);
      const auto& r = qs(l).batch_results;
      ASSERT_EQ(r.size(), 3u) << flash;
      EXPECT_EQ(r[1].status, TRANSCRIBE_ERR_INVALID_ARGUMENT);
      EXPECT_TRUE(r[1].text.empty());
      for (size_t i : {0u, 2u}) {
        EXPECT_EQ(r[i].status, c.status) << i << flash;
        ASSERT_EQ(r[i].segments.size(), 1u) << i;
        EXPECT_EQ(r[i].segments[0].t1_ms, i == 0 ? 600 : 900);
        if (c.with_eos) EXPECT_EQ(r[i].text, "hi");
        else EXPECT_EQ(r[i].text.substr(0, 4), "hihi");
      }
    }
}

}  // namespace
}  // namespace transcribe::qwen3_asr::test

namespace transcribe::qwen3_asr::test {
namespace {

// The batched path (decoder flash on, two or more utterances, dumps off) and single runs give the
// same text for each utterance of a seeded model; a truncated utterance keeps its text.
TEST(Qwen3AsrBatch, BatchedPathMatchesSingleRuns) {
  const std::string path = write_fixture({}, "seeded");
  const auto a = tone(0.7, 300.0), b = tone(1.6, 520.0);
  const float* samples[] = {a.data(), b.data(), nullptr};
  const int32_t counts[] = {static_cast<int32_t>(a.size()), static_cast<int32_t>(b.size()), 0};
  Loaded batched;
  load(path, batched);
  ASSERT_EQ(run_batch(batched.session, samples, counts, 3, nullptr), TRANSCRIBE_OK);
  const auto& r = qs(batched).batch_results;
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[2].status, TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(r[2].segments.empty());
  for (size_t i = 0; i < 2; ++i) {
    Loaded single;
    load(path, single);
    const transcribe_status st = run(single.session, samples[i], counts[i], nullptr);
    EXPECT_EQ(r[i].status, st) << i;
    EXPECT_EQ(r[i].text, transcribe_full_text(single.session)) << i;
    EXPECT_GT(r[i].text.size(), 10u) << i << ": a seeded model writes some text";
    ASSERT_EQ(r[i].segments.size(), 1u);
  }
  Loaded endless;
  load(write_fixture(scripted(false), "batch-endless"), endless);
  ASSERT_EQ(run_batch(endless.session, samples, counts, 2, nullptr), TRANSCRIBE_OK);
  for (const auto& u : qs(endless).batch_results) {
    EXPECT_EQ(u.status, TRANSCRIBE_ERR_OUTPUT_TRUNCATED);
    EXPECT_EQ(u.text.size(), 2u * (kMaxNewTokens - 3));
  }
  EXPECT_EQ(qs(endless).truncated, 1);
}

}  // namespace
}  // namespace transcribe::qwen3_asr::test
