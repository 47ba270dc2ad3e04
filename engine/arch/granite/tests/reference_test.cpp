// Numerical truth: the granite_speech encoder, projector and prefill scores and greedy decoding
// against the float64 PyTorch reference (engine/core/tests/reference/granite.py) on the same seeded
// weights, with and without concatenated block outputs, on the CPU and the test GPU device. The
// program runs with TRANSCRIBE_DUMP_DIR set, so batches here take one run per utterance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "granite_test_util.h"
#include "reference_io.h"

namespace transcribe::granite::test {
namespace {

using transcribe::test::relative_error;

std::vector<float> as_floats(const std::vector<int32_t>& ids) {
  return ids.empty() ? std::vector<float>{-1.0f} : std::vector<float>(ids.begin(), ids.end());
}

// Greedy tokens compared (the reference recomputes the whole prompt for each one).
constexpr int32_t kReferenceTokens = 40;

TEST(GraniteReference, EncoderProjectorPrefillAndGreedyTokens) {
  std::filesystem::create_directories(std::getenv("TRANSCRIBE_DUMP_DIR"));
  GraniteSpec plain;
  plain.scale = 0.5f;
  GraniteSpec concatenated = plain;  // blocks 3 and 2 (the bypass block) kept, listed out of order; tied head
  concatenated.enc_layers = 4;
  concatenated.cat_hidden_layers = {3, 2};
  concatenated.tied = true;
  concatenated.role_tokens = false;
  const auto audio = tone(1.1, 290.0);  // 55 frames: a partial attention block and a partial window
  for (const GraniteSpec* spec : {&plain, &concatenated}) {
    const std::string path = write_fixture(*spec, spec->cat_hidden_layers.empty() ? "reference" : "reference-cat");
    transcribe::test::RefArrays want;  // the same features on both devices: one reference run
    for (const transcribe_backend_request backend : {TRANSCRIBE_BACKEND_CPU, TRANSCRIBE_BACKEND_METAL}) {
      Loaded l;
      load_f32(path, l, backend);
      ASSERT_EQ(l.status, TRANSCRIBE_OK);
      const transcribe_status st = run_on(l, audio);
      ASSERT_TRUE(st == TRANSCRIBE_OK || st == TRANSCRIBE_ERR_OUTPUT_TRUNCATED) << st;
      const GraniteSession& s = gs(l);
      const int32_t I = gm(l).hparams.enc.input_dim, L = gm(l).hparams.enc.n_layers;
      std::vector<int32_t> prefix, suffix;
      ASSERT_EQ(build_prompt(gm(l), nullptr, prefix, suffix), TRANSCRIBE_OK);
      transcribe::test::RefArrays in;
      in["features"] = {{static_cast<int64_t>(s.features.size()) / I, I}, s.features};
      in["prefix"] = {{static_cast<int64_t>(std::max<size_t>(prefix.size(), 1))}, as_floats(prefix)};
      in["suffix"] = {{static_cast<int64_t>(std::max<size_t>(suffix.size(), 1))}, as_floats(suffix)};
      in["budget"] = {{1}, {static_cast<float>(kReferenceTokens)}};
      if (want.empty()) want = transcribe::test::run_reference("granite.py", "run " + path, in);
      std::vector<std::string> names = {"enc.input_linear.out", "enc.block.0.out", "enc.out", "proj.qformer.out",
                                        "proj.out", "dec.logits_raw"};
      for (const int32_t b : {L / 2, L - 1}) names.push_back("enc.block." + std::to_string(b) + ".out");
      for (const std::string& name : names) {
        ASSERT_EQ(want.count(name), 1u) << name;
        const auto got = transcribe::test::read_float_dump(name);
        ASSERT_EQ(got.size(), want.at(name).values.size()) << name;
        EXPECT_LE(relative_error(got, want.at(name).values), 1e-4) << name << " on " << gm(l).backend_name;
      }
      std::vector<int32_t> tokens;
      for (float t : want.at("tokens").values)
        if (t >= 0) tokens.push_back(static_cast<int32_t>(std::lround(t)));
      ASSERT_EQ(tokens.size(), static_cast<size_t>(kReferenceTokens)) << "the seeded model writes on";
      const std::string want_text = gm(l).tokenizer_.detokenize(tokens.data(), kReferenceTokens);
      EXPECT_EQ(s.text.substr(0, want_text.size()), want_text) << gm(l).backend_name;  // the text may hold NUL bytes
    }
  }
}

// With dumps on, a batch runs utterance by utterance, which keeps no text of a truncated one.
TEST(GraniteReference, DumpsTakeThePerUtterancePath) {
  Loaded l;
  load(write_fixture(scripted({"w"}, false), "dump-batch"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto a = tone(1.0), b = tone(0.8);
  const float* samples[] = {a.data(), b.data()};
  const int32_t counts[] = {static_cast<int32_t>(a.size()), static_cast<int32_t>(b.size())};
  ASSERT_EQ(run_batch(l.session, samples, counts, 2, nullptr), TRANSCRIBE_OK);
  ASSERT_EQ(gs(l).batch_results.size(), 2u);
  for (const UtteranceResult& r : gs(l).batch_results) {
    EXPECT_EQ(r.status, TRANSCRIBE_ERR_OUTPUT_TRUNCATED);
    EXPECT_EQ(r.text, "");
  }
}

}  // namespace
}  // namespace transcribe::granite::test
