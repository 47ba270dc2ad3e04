// canary_qwen runs: the prompt around the audio, the context limit, scripted decoding (text kept
// as it is, the end token first, the generation budget), the checks before any work, and the
// batched path against single runs.
#include <gtest/gtest.h>

#include "canary_qwen_test_util.h"
#include "log_capture.h"

namespace transcribe::canary_qwen::test {
namespace {

using transcribe::test::LogCapture;

// Enough audio for 100 encoder vectors: 797 mel frames.
std::vector<float> hundred_vectors() { return tone(796 * 160 / 16000.0); }

TEST(CanaryQwenPrompt, AudioBetweenPrefixAndSuffix) {
  CanaryQwenModel m;
  m.prefix_ids = {1, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  m.suffix_ids = {2, 5, 1, 21, 5};
  m.hparams.audio_locator_id = 3;
  const std::vector<int32_t> p = build_prompt(m, 100);
  ASSERT_EQ(p.size(), 117u);
  EXPECT_TRUE(std::equal(m.prefix_ids.begin(), m.prefix_ids.end(), p.begin()));
  EXPECT_TRUE(std::all_of(p.begin() + 12, p.begin() + 112, [](int32_t id) { return id == 3; }));
  EXPECT_TRUE(std::equal(m.suffix_ids.begin(), m.suffix_ids.end(), p.begin() + 112));
  EXPECT_EQ(p.size() + audio_lm::kMaxNewTokens, 373u) << "the context a run needs";
  EXPECT_EQ(build_prompt(m, 0).size(), 17u);
}

TEST(CanaryQwenRun, ContextLimit) {
  const std::string path = write_fixture(scripted(), "context");
  const auto audio = hundred_vectors();
  Loaded probe;
  load(path, probe);
  const int32_t fixed = static_cast<int32_t>(cm(probe).prefix_ids.size() + cm(probe).suffix_ids.size());
  const int32_t need = fixed + 100 + audio_lm::kMaxNewTokens;
  const struct {
    int32_t n_ctx;
    transcribe_status status;
  } cases[] = {{need - 1, TRANSCRIBE_ERR_AUDIO_TOO_LONG}, {need, TRANSCRIBE_OK}, {0, TRANSCRIBE_OK}};
  for (const auto& c : cases) {
    Loaded l;
    load(path, l, c.n_ctx);
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    const vt::Buffer* cache = cs(l).kv.buffer;
    LogCapture logs;
    EXPECT_EQ(run_on(l, audio), c.status) << c.n_ctx;
    EXPECT_EQ(cs(l).enc_host.size(), size_t{16} * 100);
    if (c.status != TRANSCRIBE_OK) {
      const std::string want = "canary_qwen run: input too long \xE2\x80\x94 100 audio + " + std::to_string(fixed) +
                               " prompt tokens leave no room for output within the " + std::to_string(need - 1) +
                               "-token context (need " + std::to_string(need) +
                               "). Shorten the audio (see transcribe_capabilities.max_audio_ms) or split it into "
                               "segments.";
      EXPECT_TRUE(logs.contains(want)) << logs.lines().back().text;
      continue;
    }
    EXPECT_EQ(text_of(l), "<asr_text>hi");
    EXPECT_EQ(cs(l).kv.buffer, cache) << "the session's cache is reused";
  }
}

TEST(CanaryQwenRun, ScriptedDecoding) {
  CanaryQwenSpec empty = scripted();
  empty.script_empty = true;
  const struct {
    const char* what;
    CanaryQwenSpec spec;
    transcribe_status status;
    std::string text;
  } cases[] = {
      {"tag kept", scripted(), TRANSCRIBE_OK, "<asr_text>hi"},
      {"end token first", empty, TRANSCRIBE_OK, ""},
  };
  for (const auto& c : cases) {
    Loaded l;
    load(write_fixture(c.spec, "scripted"), l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    ASSERT_EQ(run_on(l, tone(0.5)), c.status) << c.what;
    EXPECT_EQ(text_of(l), c.text) << c.what;
    EXPECT_EQ(cs(l).truncated, 0) << c.what;
    ASSERT_EQ(cs(l).segments.size(), 1u);
    EXPECT_EQ(cs(l).segments[0].t1_ms, 500);
  }
  Loaded l;
  load(write_fixture(scripted(false), "endless"), l);
  LogCapture logs;
  ASSERT_EQ(run_on(l, tone(0.5)), TRANSCRIBE_ERR_OUTPUT_TRUNCATED);
  EXPECT_TRUE(logs.contains("canary_qwen run: output truncated at 256 tokens \xE2\x80\x94 decode reached the generation "
                            "budget before end-of-stream; the transcript may be incomplete."));
  std::string want = "<asr_text>";
  for (int i = 1; i < audio_lm::kMaxNewTokens; ++i) want += "hi";
  EXPECT_EQ(text_of(l), want);
  EXPECT_EQ(cs(l).truncated, 1);
  // The next run starts clean.
  Loaded again;
  load(write_fixture(scripted(), "after-endless"), again);
  ASSERT_EQ(run_on(again, tone(0.5)), TRANSCRIBE_OK);
  ASSERT_EQ(run_on(again, tone(0.5)), TRANSCRIBE_OK);
  EXPECT_EQ(cs(again).segments.size(), 1u) << "each run clears the results of the one before";
}

int32_t count_abort(void* user) {
  ++*static_cast<int*>(user);
  return 0;
}

TEST(CanaryQwenRun, ChecksBeforeAnyWork) {
  Loaded l;
  load(write_fixture(scripted(), "checks"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  int asked = 0;
  transcribe_set_abort_callback(l.session, &count_abort, &asked);
  const auto audio = tone(0.3);
  const int32_t n = static_cast<int32_t>(audio.size());
  EXPECT_EQ(run(nullptr, audio.data(), n, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(run(l.session, nullptr, n, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(run(l.session, audio.data(), 0, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  auto& m = const_cast<CanaryQwenModel&>(cm(l));
  m.frontend.reset();
  EXPECT_EQ(run(l.session, audio.data(), n, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  const float* samples[] = {audio.data()};
  EXPECT_EQ(run_batch(l.session, samples, &n, 1, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(asked, 0) << "the front end is checked before the abort callback";
  EXPECT_TRUE(cs(l).mel.empty());
  m.frontend.emplace(*m.frontend_config);
  EXPECT_EQ(run(l.session, audio.data(), n, nullptr), TRANSCRIBE_OK);
  EXPECT_GE(asked, 1);
}

int32_t always_abort(void*) { return 1; }

TEST(CanaryQwenBatch, EachUtteranceItsOwnResult) {
  const auto a = tone(0.6), b = tone(0.9);
  const struct {
    bool with_eos;
    transcribe_status status;
  } cases[] = {{true, TRANSCRIBE_OK}, {false, TRANSCRIBE_ERR_OUTPUT_TRUNCATED}};
  for (const auto& c : cases)
    for (const bool flash : {false, true}) {  // decoder flash off: one single run per utterance
      Loaded l;
      load(write_fixture(scripted(c.with_eos), "batch"), l);
      cs(l).dec_flash = flash;
      const float* samples[] = {a.data(), nullptr, b.data()};
      const int32_t counts[] = {static_cast<int32_t>(a.size()), 0, static_cast<int32_t>(b.size())};
      ASSERT_EQ(run_batch(l.session, samples, counts, 3, nullptr), TRANSCRIBE_OK);
      const auto& r = cs(l).batch_results;
      ASSERT_EQ(r.size(), 3u) << flash;
      EXPECT_EQ(r[1].status, TRANSCRIBE_ERR_INVALID_ARGUMENT);
      EXPECT_TRUE(r[1].text.empty());
      for (size_t i : {0u, 2u}) {
        EXPECT_EQ(r[i].status, c.status) << i << flash;
        ASSERT_EQ(r[i].segments.size(), 1u) << i;
        EXPECT_EQ(r[i].segments[0].t1_ms, i == 0 ? 600 : 900);
        if (c.with_eos) EXPECT_EQ(r[i].text, "<asr_text>hi");
        else EXPECT_EQ(r[i].text.size(), 10u + 2u * (audio_lm::kMaxNewTokens - 1)) << i << flash;
      }
      EXPECT_EQ(cs(l).truncated, c.with_eos ? 0 : 1);
    }
  Loaded l;
  load(write_fixture(scripted(), "batch-abort"), l);
  transcribe_set_abort_callback(l.session, &always_abort, nullptr);
  const float* samples[] = {a.data(), b.data()};
  const int32_t counts[] = {static_cast<int32_t>(a.size()), static_cast<int32_t>(b.size())};
  EXPECT_EQ(run_batch(l.session, samples, counts, 2, nullptr), TRANSCRIBE_ERR_ABORTED);
}

// The batched path (decoder flash on, two or more utterances, dumps off) and single runs give the
// same text for each utterance of a seeded model.
TEST(CanaryQwenBatch, BatchedPathMatchesSingleRuns) {
  const std::string path = write_fixture({}, "seeded");
  const auto a = tone(0.7, 300.0), b = tone(1.6, 520.0);
  const float* samples[] = {a.data(), b.data(), nullptr};
  const int32_t counts[] = {static_cast<int32_t>(a.size()), static_cast<int32_t>(b.size()), 0};
  Loaded batched;
  load(path, batched);
  ASSERT_EQ(run_batch(batched.session, samples, counts, 3, nullptr), TRANSCRIBE_OK);
  const auto& r = cs(batched).batch_results;
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[2].status, TRANSCRIBE_ERR_INVALID_ARGUMENT);
  for (size_t i = 0; i < 2; ++i) {
    Loaded single;
    load(path, single);
    const transcribe_status st = run(single.session, samples[i], counts[i], nullptr);
    EXPECT_EQ(r[i].status, st) << i;
    EXPECT_EQ(r[i].text, text_of(single)) << i;
    EXPECT_GT(r[i].text.size(), 10u) << i << ": a seeded model writes some text";
  }
}

}  // namespace
}  // namespace transcribe::canary_qwen::test
