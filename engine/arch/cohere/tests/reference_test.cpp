// Numerical truth: the cohere_asr encoder dumps, the prompt pass's scores and greedy decoding
// against the float64 PyTorch reference (engine/core/tests/reference/cohere.py) on the same seeded
// weights, on the CPU and on the test GPU device. The program runs with TRANSCRIBE_DUMP_DIR set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cohere_test_util.h"
#include "reference_io.h"

namespace transcribe::cohere::test {
namespace {

using transcribe::test::relative_error;

std::vector<float> read_dump(const std::string& name) { return transcribe::test::read_float_dump(name); }

TEST(CohereReference, EncoderPromptAndGreedyTokens) {
  std::filesystem::create_directories(std::getenv("TRANSCRIBE_DUMP_DIR"));
  CohereSpec spec;
  spec.scale = 0.5f;
  const std::string path = write_fixture(spec, "reference");
  const auto audio = tone(1.0, 290.0);
  constexpr int32_t kContext = 30;
  for (const transcribe_backend_request backend : {TRANSCRIBE_BACKEND_CPU, TRANSCRIBE_BACKEND_METAL}) {
    Loaded l;
    load(path, l, kContext, backend);
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    const transcribe_status st = run_on(l, audio);
    ASSERT_TRUE(st == TRANSCRIBE_OK || st == TRANSCRIBE_ERR_OUTPUT_TRUNCATED) << st;
    const CohereSession& s = cs(l);
    std::vector<int32_t> prompt;
    ASSERT_TRUE(prompt_ids(cm(l).tokenizer_, "en", prompt, nullptr));
    const int64_t frames = static_cast<int64_t>(s.mel.size()) / 128;
    transcribe::test::RefArrays in;
    in["mel"] = {{128, frames}, s.mel};
    in["prompt"] = {{10}, std::vector<float>(prompt.begin(), prompt.end())};
    in["budget"] = {{1}, {static_cast<float>(output_budget(kContext))}};
    const auto want = transcribe::test::run_reference("cohere.py", "run " + path, in);
    for (const char* name : {"enc.pre_encode.out", "enc.block.0.out", "enc.final", "enc_dec_proj.out", "dec.logits"}) {
      ASSERT_EQ(want.count(name), 1u) << name;
      const auto got = read_dump(name);
      ASSERT_EQ(got.size(), want.at(name).values.size()) << name;
      EXPECT_LE(relative_error(got, want.at(name).values), 1e-4) << name << " on " << cm(l).backend_name;
    }
    std::vector<int32_t> tokens;
    for (float t : want.at("tokens").values) tokens.push_back(static_cast<int32_t>(std::lround(t)));
    ASSERT_FALSE(tokens.empty());
    std::string text = cm(l).tokenizer_.detokenize(tokens.data(), static_cast<int32_t>(tokens.size()));
    if (!text.empty() && text[0] == ' ') text.erase(0, 1);
    EXPECT_EQ(std::string(transcribe_full_text(l.session)), text) << cm(l).backend_name;
  }
}

}  // namespace
}  // namespace transcribe::cohere::test
