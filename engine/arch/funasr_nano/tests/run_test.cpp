// funasr_nano runs: the audio token count, the prompt and its instruction texts, the cache sizes,
// the encoder's dump names, and single and batched runs of scripted fixtures.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fixture_edits.h"
#include "log_capture.h"
#include "funasr_nano_test_util.h"
#include "tensor/ops.h"

namespace transcribe::funasr_nano::test {
namespace {

using transcribe::test::LogCapture;

// Lines that start with `prefix`.
int lines_starting(const LogCapture& logs, const std::string& prefix) {
  int n = 0;
  for (const auto& l : logs.lines()) n += l.text.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

transcribe_status run_with(const Loaded& l, const std::vector<float>& audio, const char* language, uint32_t itn) {
  transcribe_run_params p;
  transcribe_run_params_init(&p);
  p.language = language;
  p.itn = itn;
  return transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), &p);
}

TEST(FunasrNanoEncoder, AudioTokensAndPositions) {
  const struct {
    int32_t T;
    bool lfr;
    int32_t n;
  } cases[] = {{1, true, 1}, {8, true, 1}, {9, true, 2}, {17, true, 3}, {9, false, 9}, {0, true, 0}};
  for (const auto& c : cases) EXPECT_EQ(audio_token_count(c.T, c.lfr), c.n) << c.T << " " << c.lfr;
  std::vector<float> pe;
  sinusoidal_table(pe, 8, 1);  // the first row is position 1
  EXPECT_FLOAT_EQ(pe[0], std::sin(1.0f));
  EXPECT_FLOAT_EQ(pe[4], std::cos(1.0f));
  sinusoidal_table(pe, 3, 2);
  for (float v : pe) EXPECT_EQ(v, 0.0f);
}

TEST(FunasrNanoEncoder, MiddleAndLastBlockNames) {
  const struct {
    int n_blocks;
    const char *mid, *last;
  } cases[] = {{2, nullptr, nullptr}, {3, "enc.encoders.1.out", nullptr}, {6, "enc.encoders.2.out", "enc.encoders.4.out"}};
  for (const auto& c : cases) {
    FunasrNanoSpec spec;
    spec.n_blocks = c.n_blocks;
    Loaded l;
    load(write_fixture(spec, "blocks"), l);
    ASSERT_NE(l.model, nullptr);
    vt::Context* ctx = vt::init({size_t{32} << 20, nullptr, true});
    const EncoderGraph g = build_encoder_graph(ctx, fm(l).weights, fm(l).hparams, 4);
    ASSERT_NE(g.graph, nullptr);
    EXPECT_STREQ(g.block0->name, "enc.encoders.0.out");
    EXPECT_EQ(g.block_mid == nullptr, c.mid == nullptr) << c.n_blocks;
    if (c.mid != nullptr) {
      EXPECT_STREQ(g.block_mid->name, c.mid);
    }
    EXPECT_EQ(g.block_last == nullptr, c.last == nullptr) << c.n_blocks;
    if (c.last != nullptr) {
      EXPECT_STREQ(g.block_last->name, c.last);
    }
    vt::free(ctx);
  }
}

TEST(FunasrNanoPrompt, InstructionTexts) {
  const struct {
    const char* language;
    bool itn;
    std::string text;
  } cases[] = {
      {nullptr, false, "语音转写，不进行文本规整："},
      {"", false, "语音转写，不进行文本规整："},
      {"中文", true, "语音转写成中文："},
      {"English", false, "语音转写成English，不进行文本规整："},
      {nullptr, true, "语音转写："},
  };
  for (const auto& c : cases) EXPECT_EQ(instruction_text(c.language, c.itn), c.text);
  const struct {
    int32_t need, limit, positions;
  } sizes[] = {{956, 4096, 1024}, {956, 1000, 1000}, {1025, 4096, 2048}};
  for (const auto& s : sizes) EXPECT_EQ(kv_positions(s.need, s.limit), s.positions) << s.need;
}

TEST(FunasrNanoPrompt, MarkersAndPlaceholders) {
  Loaded l;
  load(write_fixture(FunasrNanoSpec{}, "prompt"), l);
  ASSERT_NE(l.model, nullptr);
  const Tokenizer& tok = fm(l).tokenizer_;
  const ChatPieceIds& c = fm(l).chat;
  std::vector<int32_t> ids;
  int32_t prefix = 0;
  ASSERT_EQ(build_prompt(tok, c, nullptr, false, 3, ids, prefix), TRANSCRIBE_OK);
  EXPECT_EQ(ids.front(), c.im_start);
  EXPECT_EQ(ids.back(), c.newline);
  ASSERT_GT(prefix, 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(ids[static_cast<size_t>(prefix + k)], 0);
  EXPECT_EQ(ids[static_cast<size_t>(prefix + 3)], c.im_end);
  const std::vector<int32_t> suffix(ids.begin() + prefix + 3, ids.end());
  std::vector<int32_t> again;
  ASSERT_EQ(encode_with_chat_markers(tok, c, "<|im_end|>\n<|im_start|>assistant\n", again), TRANSCRIBE_OK);
  EXPECT_EQ(again, suffix);
  const std::string header = tok.detokenize(ids.data(), prefix);
  EXPECT_EQ(header, "<|im_start|>system\nYou are a helpful assistant.<|im_end|>\n<|im_start|>user\n" +
                        instruction_text(nullptr, false));
}

TEST(FunasrNanoRun, ScriptedTranscriptAndShortInput) {
  Loaded l;
  load(write_fixture(scripted(), "hi"), l);
  ASSERT_NE(l.session, nullptr);
  const auto audio = fixtures::noisy_tone(1.0, 330.0);
  for (uint32_t itn : {0u, 1u, 2u}) {
    ASSERT_EQ(run_with(l, audio, itn == 2 ? "zh" : nullptr, itn), TRANSCRIBE_OK) << itn;
    EXPECT_STREQ(transcribe_full_text(l.session), "hi");
    ASSERT_EQ(transcribe_n_segments(l.session), 1);
    EXPECT_EQ(fs(l).segments[0].t1_ms, 1000);
  }
  LogCapture logs;
  const std::vector<float> short_audio(399, 0.1f);
  EXPECT_EQ(run_with(l, short_audio, nullptr, 0), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(logs.contains("funasr_nano run: input too short (n_samples=399 -> T_lfr=0)"));
}

TEST(FunasrNanoRun, EndsAtOnceOrAtTheBudget) {
  FunasrNanoSpec empty = scripted();
  empty.script_empty = true;
  Loaded e;
  load(write_fixture(empty, "empty"), e);
  ASSERT_EQ(run_with(e, fixtures::noisy_tone(0.5, 330.0), nullptr, 0), TRANSCRIBE_OK);
  EXPECT_STREQ(transcribe_full_text(e.session), "");
  EXPECT_EQ(transcribe_n_segments(e.session), 1);

  Loaded l;
  load(write_fixture(scripted(false), "endless"), l);
  LogCapture logs;
  ASSERT_EQ(run_with(l, fixtures::noisy_tone(0.5, 330.0), nullptr, 0), TRANSCRIBE_ERR_OUTPUT_TRUNCATED);
  std::string want;
  for (int i = 0; i < 256; ++i) want += "hi";
  EXPECT_EQ(transcribe_full_text(l.session), want);
  EXPECT_EQ(fs(l).truncated, 1);
  EXPECT_EQ(lines_starting(logs, "funasr_nano run: output truncated at 256 tokens \xE2\x80\x94 decode reached the generation "
                       "budget before end-of-stream; the transcript may be incomplete."),
            1);
}

TEST(FunasrNanoRun, ContextLimitAndCacheReuse) {
  // One second: 17 feature rows, 3 audio tokens; the prompt around them is fixed.
  const auto audio = fixtures::noisy_tone(1.0, 330.0);
  Loaded probe;
  load(write_fixture(scripted(), "limit"), probe);
  std::vector<int32_t> ids;
  int32_t prefix = 0;
  ASSERT_EQ(build_prompt(fm(probe).tokenizer_, fm(probe).chat, nullptr, false, 3, ids, prefix), TRANSCRIBE_OK);
  const int32_t need = static_cast<int32_t>(ids.size()) + 256;
  const struct {
    int32_t n_ctx;
    transcribe_status st;
  } cases[] = {{0, TRANSCRIBE_OK}, {8000, TRANSCRIBE_OK}, {need, TRANSCRIBE_OK}, {need - 1, TRANSCRIBE_ERR_AUDIO_TOO_LONG}};
  for (const auto& c : cases) {
    Loaded l;
    load(write_fixture(scripted(), "limit"), l, c.n_ctx);
    LogCapture logs;
    EXPECT_EQ(run_with(l, audio, nullptr, 0), c.st) << c.n_ctx;
    if (c.st == TRANSCRIBE_OK) {
      EXPECT_EQ(fs(l).kv.n_ctx, 2048) << "the session's cache is reused";
    } else {
      EXPECT_TRUE(logs.contains_prefix("funasr_nano run: input too long \xE2\x80\x94 3 audio + ")) << c.n_ctx;
    }
  }
}

// The run's prompt follows the language and the ITN request (itn 2 only) and ignores the task: a
// context of exactly the expected prompt plus the output budget is enough, one position less is not.
TEST(FunasrNanoRun, PromptFollowsLanguageItnAndNotTheTask) {
  FunasrNanoSpec spec = scripted();
  fixtures::edits::set<bool>("stt.capability.translate", true)(spec);
  const std::string path = write_fixture(spec, "prompt-length");
  const auto audio = fixtures::noisy_tone(1.0, 330.0);  // 3 audio tokens
  const struct {
    const char* language;
    uint32_t itn, task;
    const char* want_language;
    bool want_itn;
  } cases[] = {
      {nullptr, 0, 0, nullptr, false}, {"zh", 1, 0, "zh", false}, {"zh", 2, 0, "zh", true},
      {"", 2, 0, nullptr, true},       {nullptr, 0, 1, nullptr, false},
  };
  for (const auto& c : cases) {
    Loaded probe;
    load(path, probe);
    ASSERT_EQ(fm(probe).caps.translate, 1);
    std::vector<int32_t> ids;
    int32_t prefix = 0;
    ASSERT_EQ(build_prompt(fm(probe).tokenizer_, fm(probe).chat, c.want_language, c.want_itn, 3, ids, prefix),
              TRANSCRIBE_OK);
    const int32_t need = static_cast<int32_t>(ids.size()) + 256;
    for (const int32_t n_ctx : {need, need - 1}) {
      Loaded l;
      load(path, l, n_ctx);
      transcribe_run_params p;
      transcribe_run_params_init(&p);
      p.language = c.language;
      p.itn = c.itn;
      p.task = c.task;
      // The empty language goes to the family directly: the core checks languages against the list.
      const transcribe_status st = c.language != nullptr && c.language[0] == '\0'
                                       ? run(l.session, audio.data(), static_cast<int32_t>(audio.size()), &p)
                                       : transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), &p);
      EXPECT_EQ(st, n_ctx == need ? TRANSCRIBE_OK : TRANSCRIBE_ERR_AUDIO_TOO_LONG)
          << (c.language ? c.language : "(none)") << " itn " << c.itn << " task " << c.task << " n_ctx " << n_ctx;
      if (st == TRANSCRIBE_OK) {
        EXPECT_STREQ(transcribe_full_text(l.session), "hi");
      }
    }
  }
}

TEST(FunasrNanoBatch, PerUtterancePathAndBatchedPathAgree) {
  const std::string path = write_fixture(scripted(), "batch");
  const auto a = fixtures::noisy_tone(1.0, 330.0), b = fixtures::noisy_tone(0.6, 500.0);
  const float* samples[] = {a.data(), nullptr, b.data()};
  const int32_t counts[] = {static_cast<int32_t>(a.size()), 0, static_cast<int32_t>(b.size())};
  Loaded batched;
  load(path, batched);
  ASSERT_EQ(run_batch(batched.session, samples, counts, 3, nullptr), TRANSCRIBE_OK);
  const auto& r = fs(batched).batch_results;
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].status, TRANSCRIBE_OK);
  EXPECT_EQ(r[0].text, "hi");
  EXPECT_EQ(r[1].status, TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(r[1].text, "");
  EXPECT_EQ(r[2].text, "hi");
  EXPECT_EQ(r[2].segments.at(0).t1_ms, 600);
  const causal_lm::KvCache first = fs(batched).kv_batched;
  fs(batched).batch_results.clear();
  ASSERT_EQ(run_batch(batched.session, samples, counts, 3, nullptr), TRANSCRIBE_OK);
  EXPECT_EQ(fs(batched).kv_batched.buffer, first.buffer) << "the same shape reuses the batched cache";
  EXPECT_EQ(fs(batched).kv_batch, 3);
  fs(batched).batch_results.clear();
  ASSERT_EQ(run_batch(batched.session, samples, counts, 2, nullptr), TRANSCRIBE_OK);
  EXPECT_EQ(fs(batched).kv_batch, 2);

  // One utterance takes the per-utterance path.
  Loaded single;
  load(path, single);
  ASSERT_EQ(run_batch(single.session, samples, counts, 1, nullptr), TRANSCRIBE_OK);
  ASSERT_EQ(fs(single).batch_results.size(), 1u);
  EXPECT_EQ(fs(single).batch_results[0].text, "hi");
  EXPECT_EQ(fs(single).kv_batched.buffer, nullptr);
}

// On seeded weights the batched path writes the same text as single runs, and so does a session
// whose decoder runs without the fused attention.
TEST(FunasrNanoBatch, BatchedSingleAndUnfusedRunsAgree) {
  FunasrNanoSpec spec;
  spec.scale = 0.5f;
  const std::string path = write_fixture(spec, "seeded");
  const auto a = fixtures::noisy_tone(1.0, 330.0), b = fixtures::noisy_tone(1.6, 470.0);
  const float* samples[] = {a.data(), b.data()};
  const int32_t counts[] = {static_cast<int32_t>(a.size()), static_cast<int32_t>(b.size())};
  Loaded batched;
  load(path, batched);
  ASSERT_EQ(run_batch(batched.session, samples, counts, 2, nullptr), TRANSCRIBE_OK);
  ASSERT_NE(fs(batched).kv_batched.buffer, nullptr) << "the batched path ran";
  const auto& r = fs(batched).batch_results;
  ASSERT_EQ(r.size(), 2u);
  ::setenv("TRANSCRIBE_NO_FLASH", "1", 1);
  Loaded unfused;
  load(path, unfused);
  ::unsetenv("TRANSCRIBE_NO_FLASH");
  ASSERT_FALSE(fs(unfused).dec_flash);
  Loaded single;
  load(path, single);
  for (size_t i = 0; i < 2; ++i) {
    const transcribe_status st = run(single.session, samples[i], counts[i], nullptr);
    EXPECT_EQ(r[i].status, st) << i;
    EXPECT_FALSE(r[i].text.empty()) << i;
    EXPECT_EQ(r[i].text, transcribe_full_text(single.session)) << i;
    EXPECT_EQ(run(unfused.session, samples[i], counts[i], nullptr), st) << i;
    EXPECT_EQ(r[i].text, transcribe_full_text(unfused.session)) << i;
  }
  // Without the fused attention a batch goes utterance by utterance.
  ASSERT_EQ(run_batch(unfused.session, samples, counts, 2, nullptr), TRANSCRIBE_OK);
  EXPECT_EQ(fs(unfused).kv_batched.buffer, nullptr);
  ASSERT_EQ(fs(unfused).batch_results.size(), 2u);
  EXPECT_EQ(fs(unfused).batch_results[1].text, r[1].text);
}

TEST(FunasrNanoBatch, TruncatedAndTooLong) {
  const auto a = fixtures::noisy_tone(0.5, 330.0), b = fixtures::noisy_tone(0.7, 330.0);
  const float* samples[] = {a.data(), b.data()};
  const int32_t counts[] = {static_cast<int32_t>(a.size()), static_cast<int32_t>(b.size())};
  Loaded endless;
  load(write_fixture(scripted(false), "batch-endless"), endless);
  ASSERT_EQ(run_batch(endless.session, samples, counts, 2, nullptr), TRANSCRIBE_OK);
  for (const auto& u : fs(endless).batch_results) {
    EXPECT_EQ(u.status, TRANSCRIBE_ERR_OUTPUT_TRUNCATED);
    EXPECT_EQ(u.text.size(), 512u);
  }
  EXPECT_EQ(fs(endless).truncated, 1);
  // One utterance goes through a single run: its partial text is kept with status 18 as well.
  fs(endless).batch_results.clear();
  ASSERT_EQ(run_batch(endless.session, samples, counts, 1, nullptr), TRANSCRIBE_OK);
  ASSERT_EQ(fs(endless).batch_results.size(), 1u);
  EXPECT_EQ(fs(endless).batch_results[0].status, TRANSCRIBE_ERR_OUTPUT_TRUNCATED);
  EXPECT_EQ(fs(endless).batch_results[0].text.size(), 512u);

  Loaded tight;
  load(write_fixture(scripted(), "batch-tight"), tight, 300);
  LogCapture logs;
  ASSERT_EQ(run_batch(tight.session, samples, counts, 2, nullptr), TRANSCRIBE_OK);
  ASSERT_EQ(fs(tight).batch_results.size(), 2u);
  for (const auto& u : fs(tight).batch_results) {
    EXPECT_EQ(u.status, TRANSCRIBE_ERR_AUDIO_TOO_LONG);
    EXPECT_EQ(u.text, "");
  }
  EXPECT_TRUE(logs.contains_prefix("funasr_nano run_batch: utterance 0 input too long"));
  EXPECT_TRUE(logs.contains_prefix("funasr_nano run_batch: utterance 1 input too long"));
}

}  // namespace
}  // namespace transcribe::funasr_nano::test
