// Numerical truth: the funasr_nano encoder, adaptor and prefill scores and greedy decoding against
// the float64 PyTorch reference (engine/core/tests/reference/funasr_nano.py) on the same seeded
// weights. The program runs with TRANSCRIBE_DUMP_DIR set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "funasr_nano_test_util.h"
#include "reference_io.h"

namespace transcribe::funasr_nano::test {
namespace {

using transcribe::test::relative_error;

// The reference recomputes the whole prompt for every token: it follows the first few.
constexpr int kReferenceTokens = 12;

TEST(FunasrNanoReference, EncoderAdaptorPrefillAndGreedyTokens) {
  std::filesystem::create_directories(std::getenv("TRANSCRIBE_DUMP_DIR"));
  FunasrNanoSpec spec;
  spec.scale = 0.5f;
  const std::string path = write_fixture(spec, "reference");
  const auto audio = fixtures::noisy_tone(1.1, 290.0);  // 18 feature rows: three audio tokens
  Loaded l;
  ASSERT_EQ(transcribe_model_load_file(path.c_str(), nullptr, &l.model), TRANSCRIBE_OK);
  transcribe_session_params sp;
  transcribe_session_params_init(&sp);
  sp.n_threads = 1;
  sp.compute_type = 1;  // 32-bit cache entries
  ASSERT_EQ(transcribe_session_init(l.model, &sp, &l.session), TRANSCRIBE_OK);
  const transcribe_status st = transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), nullptr);
  ASSERT_TRUE(st == TRANSCRIBE_OK || st == TRANSCRIBE_ERR_OUTPUT_TRUNCATED) << st;
  const FunAsrNanoSession& s = fs(l);
  const int64_t I = fm(l).hparams.d_input, T = static_cast<int64_t>(s.features.size()) / I;
  std::vector<int32_t> prompt;
  int32_t prefix = 0;
  ASSERT_EQ(build_prompt(fm(l).tokenizer_, fm(l).chat, nullptr, false,
                         audio_token_count(static_cast<int32_t>(T), true), prompt, prefix),
            TRANSCRIBE_OK);
  transcribe::test::RefArrays in;
  in["features"] = {{T, I}, s.features};
  in["prompt"] = {{static_cast<int64_t>(prompt.size())}, std::vector<float>(prompt.begin(), prompt.end())};
  in["prefix"] = {{1}, {static_cast<float>(prefix)}};
  in["budget"] = {{1}, {static_cast<float>(kReferenceTokens)}};
  const auto want = transcribe::test::run_reference("funasr_nano.py", "run " + path, in);
  for (const char* name : {"enc.encoders.0.out", "enc.tp_norm.out", "adaptor.out", "dec.logits_raw.prefill"}) {
    ASSERT_EQ(want.count(name), 1u) << name;
    const auto got = transcribe::test::read_float_dump(name);
    ASSERT_EQ(got.size(), want.at(name).values.size()) << name;
    EXPECT_LE(relative_error(got, want.at(name).values), 1e-4) << name;
  }
  std::vector<int32_t> tokens;
  for (float t : want.at("tokens").values)
    if (t >= 0) tokens.push_back(static_cast<int32_t>(std::lround(t)));
  EXPECT_FALSE(tokens.empty()) << "the seeded model writes some tokens";
  const std::string text = transcribe_full_text(l.session);
  const std::string head = fm(l).tokenizer_.detokenize(tokens.data(), static_cast<int32_t>(tokens.size()));
  EXPECT_EQ(text.substr(0, head.size()), head) << "the engine's greedy tokens start with the reference's";
}

// While tensors are dumped a batch goes utterance by utterance (each run dumps its own tensors).
TEST(FunasrNanoReference, BatchesRunOneByOneWhileDumping) {
  std::filesystem::create_directories(std::getenv("TRANSCRIBE_DUMP_DIR"));
  Loaded l;
  load(write_fixture(scripted(), "dump-batch"), l);
  ASSERT_NE(l.session, nullptr);
  const auto a = fixtures::noisy_tone(0.5, 330.0), b = fixtures::noisy_tone(0.7, 400.0);
  const float* samples[] = {a.data(), b.data()};
  const int32_t counts[] = {static_cast<int32_t>(a.size()), static_cast<int32_t>(b.size())};
  ASSERT_EQ(run_batch(l.session, samples, counts, 2, nullptr), TRANSCRIBE_OK);
  EXPECT_EQ(fs(l).kv_batched.buffer, nullptr) << "no batched cache was made";
  ASSERT_EQ(fs(l).batch_results.size(), 2u);
  for (const auto& r : fs(l).batch_results) EXPECT_EQ(r.text, "hi");
}

}  // namespace
}  // namespace transcribe::funasr_nano::test
