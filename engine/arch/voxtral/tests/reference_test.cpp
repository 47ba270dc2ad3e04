// Numerical truth: the first chunk's voxtral encoder and projector outputs, the prefill scores and
// greedy decoding against the float64 PyTorch reference (engine/core/tests/reference/voxtral.py)
// on the same seeded weights. The program runs with TRANSCRIBE_DUMP_DIR set, so runs dump their
// tensors, compute the prompt's scores at every position and take the single path of a batch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "reference_io.h"
#include "voxtral_test_util.h"

namespace transcribe::voxtral::test {
namespace {

using transcribe::test::relative_error;

TEST(VoxtralReference, EncoderProjectorPrefillAndGreedyTokens) {
  std::filesystem::create_directories(std::getenv("TRANSCRIBE_DUMP_DIR"));
  VoxtralSpec spec;
  spec.enc_layers = 2;
  spec.scale = 0.5f;
  const std::string path = write_fixture(spec, "reference");
  const auto audio = tone(0.3, 290.0);  // two chunks: only the first is dumped
  Loaded l;
  ASSERT_TRUE(transcribe::test::open_for_reference(path, l.model, l.session));
  const transcribe_status st = transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), nullptr);
  ASSERT_TRUE(st == TRANSCRIBE_OK || st == TRANSCRIBE_ERR_OUTPUT_TRUNCATED) << st;
  const VoxtralSession& s = vs(l);
  const int64_t frames = static_cast<int64_t>(s.mel.size()) / 128;
  std::vector<int32_t> prompt;
  int32_t prefix = 0, suffix = 0;
  ASSERT_EQ(build_prompt(vm(l), {}, 4, prompt, prefix, suffix), TRANSCRIBE_OK);
  transcribe::test::RefArrays in;
  in["mel"] = {{128, frames}, s.mel};
  in["prompt"] = {{static_cast<int64_t>(prompt.size())}, std::vector<float>(prompt.begin(), prompt.end())};
  in["budget"] = {{1}, {static_cast<float>(kOutputReserve)}};
  const auto want = transcribe::test::run_reference("voxtral.py", "run " + path, in);
  for (const char* name : {"enc.block.0.out", "enc.block.1.out", "enc.out", "proj.out", "dec.logits_raw"}) {
    ASSERT_EQ(want.count(name), 1u) << name;
    const auto got = transcribe::test::read_float_dump(name);
    ASSERT_EQ(got.size(), want.at(name).values.size()) << name;
    EXPECT_LE(relative_error(got, want.at(name).values), 1e-4) << name;
  }
  std::vector<int32_t> tokens;
  for (float t : want.at("tokens").values)
    if (t >= 0) tokens.push_back(static_cast<int32_t>(std::lround(t)));
  EXPECT_FALSE(tokens.empty()) << "the seeded model writes some tokens";
  EXPECT_EQ(std::string(transcribe_full_text(l.session)), tokens_to_text(vm(l), tokens));
  // With dumps on a batch takes the single runs, which give the same text.
  const float* samples[] = {audio.data(), audio.data()};
  const int32_t counts[] = {static_cast<int32_t>(audio.size()), static_cast<int32_t>(audio.size())};
  ASSERT_EQ(run_batch(l.session, samples, counts, 2, nullptr), TRANSCRIBE_OK);
  for (const auto& r : s.batch_results) EXPECT_EQ(r.text, tokens_to_text(vm(l), tokens));
}

}  // namespace
}  // namespace transcribe::voxtral::test
