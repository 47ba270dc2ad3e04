// Numerical truth: the qwen3_asr encoder output, the prefill scores and greedy decoding against
// the float64 PyTorch reference (engine/core/tests/reference/qwen3_asr.py) on the same seeded
// weights. The program runs with TRANSCRIBE_DUMP_DIR set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "qwen3_asr_test_util.h"
#include "reference_io.h"

namespace transcribe::qwen3_asr::test {
namespace {

using transcribe::test::relative_error;

// Declared first, so its batch is the program's first call: the dumps are set up before the
// choice of path, so the batch still goes utterance by utterance and each run dumps its scores.
TEST(Qwen3AsrReference, FirstCallBatchWithDumpsRunsEachUtterance) {
  std::filesystem::create_directories(std::getenv("TRANSCRIBE_DUMP_DIR"));
  const auto dumped = std::filesystem::path(std::getenv("TRANSCRIBE_DUMP_DIR")) / "dec.logits_raw.f32";
  std::filesystem::remove(dumped);
  Loaded l;
  load(write_fixture(scripted(), "batch-dumps"), l);
  const auto a = tone(0.5), b = tone(0.8);
  const float* samples[] = {a.data(), b.data()};
  const int32_t counts[] = {static_cast<int32_t>(a.size()), static_cast<int32_t>(b.size())};
  ASSERT_EQ(run_batch(l.session, samples, counts, 2, nullptr), TRANSCRIBE_OK);
  ASSERT_EQ(qs(l).batch_results.size(), 2u);
  for (const UtteranceResult& r : qs(l).batch_results) EXPECT_EQ(r.text, "hi");
  EXPECT_TRUE(std::filesystem::exists(dumped)) << "the batched path dumps nothing";
}

TEST(Qwen3AsrReference, EncoderPrefillAndGreedyTokens) {
  std::filesystem::create_directories(std::getenv("TRANSCRIBE_DUMP_DIR"));
  Qwen3AsrSpec spec;
  spec.scale = 0.5f;
  const std::string path = write_fixture(spec, "reference");
  const auto audio = tone(1.3, 290.0);  // two chunks, the second one short
  Loaded l;
  ASSERT_TRUE(transcribe::test::open_for_reference(path, l.model, l.session));
  const transcribe_status st = run_on(l, audio);
  ASSERT_TRUE(st == TRANSCRIBE_OK || st == TRANSCRIBE_ERR_OUTPUT_TRUNCATED) << st;
  const QwenAsrSession& s = qs(l);
  const int64_t frames = static_cast<int64_t>(s.mel.size()) / 128;
  const int32_t t_enc = compute_encoder_timing(static_cast<int32_t>(frames), qm(l).hparams).t_enc;
  std::vector<int32_t> prompt, audio_pos;
  build_prompt(qm(l).hparams, qm(l).chat, t_enc, nullptr, prompt, audio_pos);
  transcribe::test::RefArrays in;
  in["mel"] = {{128, frames}, s.mel};
  in["prompt"] = {{static_cast<int64_t>(prompt.size())}, std::vector<float>(prompt.begin(), prompt.end())};
  in["budget"] = {{1}, {static_cast<float>(kMaxNewTokens)}};
  const auto want = transcribe::test::run_reference("qwen3_asr.py", "run " + path, in);
  for (const char* name : {"enc.proj.out", "dec.logits_raw"}) {
    ASSERT_EQ(want.count(name), 1u) << name;
    const auto got = transcribe::test::read_float_dump(name);
    ASSERT_EQ(got.size(), want.at(name).values.size()) << name;
    EXPECT_LE(relative_error(got, want.at(name).values), 1e-4) << name;
  }
  std::vector<int32_t> tokens;
  for (float t : want.at("tokens").values)
    if (t >= 0) tokens.push_back(static_cast<int32_t>(std::lround(t)));
  const std::string decoded = qm(l).tokenizer_.detokenize(tokens.data(), static_cast<int32_t>(tokens.size()));
  std::string detected;
  EXPECT_EQ(std::string(transcribe_full_text(l.session)), clean_transcript(decoded, false, detected));
  EXPECT_FALSE(tokens.empty()) << "the seeded model writes some tokens";
}

}  // namespace
}  // namespace transcribe::qwen3_asr::test
