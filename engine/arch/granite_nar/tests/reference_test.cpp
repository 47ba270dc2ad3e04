// Numerical truth: the non-autoregressive granite_speech heads, first pass, refinement scores and
// final tokens against the float64 PyTorch reference (engine/core/tests/reference/granite_nar.py)
// on the same seeded weights, on the CPU and the test GPU device. The program runs with
// TRANSCRIBE_DUMP_DIR set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "granite_nar_test_util.h"
#include "reference_io.h"

namespace transcribe::granite_nar::test {
namespace {

using transcribe::test::relative_error;

std::vector<float> log_softmax_rows(const std::vector<float>& x, size_t width) {
  std::vector<float> out(x.size());
  for (size_t r = 0; r < x.size() / width; ++r) {
    const float* row = x.data() + r * width;
    const double top = *std::max_element(row, row + width);
    double sum = 0;
    for (size_t c = 0; c < width; ++c) sum += std::exp(row[c] - top);
    for (size_t c = 0; c < width; ++c) out[r * width + c] = static_cast<float>(row[c] - top - std::log(sum));
  }
  return out;
}

std::vector<int32_t> ids(const transcribe::test::RefArray& a) {
  std::vector<int32_t> v;
  for (float t : a.values)
    if (t >= 0) v.push_back(static_cast<int32_t>(std::lround(t)));
  return v;
}

TEST(GraniteNarReference, HeadsFirstPassRefinementAndTokens) {
  std::filesystem::create_directories(std::getenv("TRANSCRIBE_DUMP_DIR"));
  GraniteNarSpec spec;  // four blocks, two captures (one the bypass block), grouped key/value heads
  spec.enc_layers = 4;
  spec.layer_indices = {2, -1};
  spec.scale = 0.5f;
  spec.bpe_pool_window = 1;
  spec.tensor_values["enc.ctc_bpe.bias"] = 0.0f;  // the frames choose the first pass, not the bias
  const std::string path = write_fixture(spec, "reference");
  // 45 frames (a partial attention block and a partial window) of two tones and a gap.
  std::vector<float> audio = tone(0.4, 290.0);
  audio.resize(audio.size() + 1600, 0.0f);
  const auto high = tone(0.4, 2300.0);
  audio.insert(audio.end(), high.begin(), high.end());
  transcribe::test::RefArrays want;
  for (const transcribe_backend_request backend : {TRANSCRIBE_BACKEND_CPU, TRANSCRIBE_BACKEND_METAL}) {
    Loaded l;
    load(path, l, 0, backend);
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    ASSERT_EQ(run_on(l, audio), TRANSCRIBE_OK);
    const GraniteNarSession& s = ns(l);
    const GraniteNarParams& hp = nm(l).hparams;
    if (want.empty()) {
      transcribe::test::RefArrays in;
      in["features"] = {{s.T, hp.enc.input_dim}, s.features};
      want = transcribe::test::run_reference("granite_nar.py", "run " + path, in);
    }
    ASSERT_EQ(want.count("tokens"), 1u);
    const std::string where = nm(l).backend_name;
    EXPECT_LE(relative_error(s.ctc_logits, want.at("enc.ctc_logits").values), 1e-4) << where;
    for (const char* name : {"enc.block.0.post_ff1", "enc.block.0.post_attn", "enc.block.0.post_conv",
                             "enc.block.0.post_ff2", "enc.block.0.out", "enc.block.1.out", "enc.block.2.out",
                             "enc.block.3.out"}) {
      ASSERT_EQ(want.count(name), 1u) << name;
      const auto got = transcribe::test::read_float_dump(name);
      ASSERT_EQ(got.size(), want.at(name).values.size()) << name;
      EXPECT_LE(relative_error(got, want.at(name).values), 1e-4) << name << where;
    }
    const auto log_probs = log_softmax_rows(s.bpe_logits, static_cast<size_t>(hp.bpe_output_dim));
    ASSERT_EQ(log_probs.size(), want.at("bpe_log_probs").values.size());
    EXPECT_LE(relative_error(log_probs, want.at("bpe_log_probs").values), 1e-4) << where;
    const std::vector<int32_t> draft = ids(want.at("first_pass"));
    ASSERT_GE(draft.size(), 2u) << "the seeded model's first pass should give tokens";
    const auto logits = transcribe::test::read_float_dump("dec.text_logits");
    ASSERT_EQ(logits.size(), want.at("dec.text_logits").values.size()) << where;
    EXPECT_LE(relative_error(logits, want.at("dec.text_logits").values), 1e-4) << where;
    const std::vector<int32_t> tokens = ids(want.at("tokens"));
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(s.text, nm(l).tokenizer_.detokenize(tokens.data(), static_cast<int32_t>(tokens.size()))) << where;
  }
}

}  // namespace
}  // namespace transcribe::granite_nar::test
