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

std::vector<float> read_dump(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(std::getenv("TRANSCRIBE_DUMP_DIR")) / (name + ".f32");
  std::ifstream f(path, std::ios::binary);
  EXPECT_TRUE(f.good()) << path;
  std::vector<float> v(std::filesystem::exists(path) ? std::filesystem::file_size(path) / 4 : 0);
  f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * 4));
  return v;
}

// Largest difference relative to the reference tensor's largest magnitude.
double relative_error(const std::vector<float>& got, const std::vector<float>& want) {
  double scale = 0, worst = 0;
  for (float w : want) scale = std::max(scale, static_cast<double>(std::abs(w)));
  for (size_t i = 0; i < got.size() && i < want.size(); ++i)
    worst = std::max(worst, std::abs(static_cast<double>(got[i]) - want[i]));
  return scale > 0 ? worst / scale : worst;
}

TEST(Qwen3AsrReference, EncoderPrefillAndGreedyTokens) {
  std::filesystem::create_directories(std::getenv("TRANSCRIBE_DUMP_DIR"));
  Qwen3AsrSpec spec;
  spec.scale = 0.5f;
  const std::string path = write_fixture(spec, "reference");
  const auto audio = tone(1.3, 290.0);  // two chunks, the second one short
  Loaded l;
  load(path, l, 0, 1);  // 32-bit cache entries
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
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
    const auto got = read_dump(name);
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
