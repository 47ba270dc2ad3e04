// Numerical truth: the medasr encoder's dumps, its CTC log-probabilities and greedy tokens against
// the float64 PyTorch reference (engine/core/tests/reference/medasr.py) on the same seeded
// weights and the engine's features, with F32 and F16 matrices; the same utterance padded in a
// batch keeps the reference's tokens. The program runs with TRANSCRIBE_DUMP_DIR set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "medasr_test_util.h"
#include "reference_io.h"

namespace transcribe::medasr::test {
namespace {

using transcribe::test::read_float_dump;
using transcribe::test::relative_error;

// Every test of the program runs with dumps on: their folder exists before the first.
const char* const kDumpDir = std::getenv("TRANSCRIBE_DUMP_DIR");
[[maybe_unused]] const bool kDumpFolderMade = kDumpDir != nullptr && (std::filesystem::create_directories(kDumpDir) || true);

std::vector<float> log_softmax_rows(const std::vector<float>& logits, size_t vocab) {
  std::vector<float> out(logits.size());
  for (size_t r = 0; r < logits.size() / vocab; ++r) {
    const float* row = logits.data() + r * vocab;
    double m = row[0], sum = 0.0;
    for (size_t c = 1; c < vocab; ++c) m = std::max(m, static_cast<double>(row[c]));
    for (size_t c = 0; c < vocab; ++c) sum += std::exp(row[c] - m);
    for (size_t c = 0; c < vocab; ++c) out[r * vocab + c] = static_cast<float>(row[c] - m - std::log(sum));
  }
  return out;
}

TEST(MedasrReference, DumpsLogProbabilitiesAndTokens) {
  ASSERT_NE(kDumpDir, nullptr) << "the program runs with TRANSCRIBE_DUMP_DIR set";
  for (const vt::Type type : {vt::Type::F32, vt::Type::F16}) {
    MedasrSpec spec;
    spec.scale = 0.5f;
    spec.conv_kernel = 4;  // uneven padding around the depthwise convolution
    spec.ff_residual_w0 = 0.9f;
    spec.conv_residual_w1 = 0.8f;
    spec.weight_type = type;
    const std::string where = type == vt::Type::F32 ? "f32" : "f16";
    const std::string path = write_fixture(spec, "reference-" + where);
    Loaded l;
    transcribe::test::load_file(path, l, 2);
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    const auto audio = glide(16000, 290.0);
    ASSERT_EQ(run_on(l, audio), TRANSCRIBE_OK);
    const MedAsrSession& s = ms(l);
    const int64_t frames = static_cast<int64_t>(s.features.size()) / 16;
    transcribe::test::RefArrays in;
    in["mel"] = {{frames, 16}, s.features};
    const auto want = transcribe::test::run_reference("medasr.py", "run " + path, in);
    for (const char* name : {"enc.subsampling.out", "enc.block.0.post_ff1", "enc.block.0.post_attn",
                             "enc.block.0.post_conv", "enc.block.0.post_ff2", "enc.block.1.out",
                             "enc.out_norm.out"}) {
      ASSERT_EQ(want.count(name), 1u) << name;
      const auto got = read_float_dump(name);
      ASSERT_EQ(got.size(), want.at(name).values.size()) << name << " " << where;
      EXPECT_LE(relative_error(got, want.at(name).values), type == vt::Type::F32 ? 1e-4 : 5e-3) << name << " " << where;
    }
    ASSERT_EQ(want.count("ctc.log_probs"), 1u);
    const auto log_probs = log_softmax_rows(s.logits, 9);
    ASSERT_EQ(log_probs.size(), want.at("ctc.log_probs").values.size());
    EXPECT_LE(relative_error(log_probs, want.at("ctc.log_probs").values), type == vt::Type::F32 ? 1e-4 : 5e-3)
        << where;
    std::vector<int32_t> expected;
    for (float t : want.at("tokens").values) expected.push_back(static_cast<int32_t>(std::lround(t)));
    EXPECT_FALSE(expected.empty()) << where;
    EXPECT_EQ(ids_of(s.tokens), expected) << where;
    // Beside a longer utterance, padded and masked, the same tokens.
    const auto longer = glide(24000, 500.0);
    ASSERT_EQ(batch(l, {longer.data(), audio.data()}, {24000, static_cast<int32_t>(audio.size())}), TRANSCRIBE_OK);
    ASSERT_EQ(s.batch_results.size(), 2u);
    EXPECT_EQ(ids_of(s.batch_results[1].tokens), expected) << where << " in a padded batch";
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(kDumpDir) / "dec.enc_out.b1.f32"));
  }
}

}  // namespace
}  // namespace transcribe::medasr::test
