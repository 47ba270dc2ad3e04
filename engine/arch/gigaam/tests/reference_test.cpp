// Numerical truth: the gigaam front end, encoder dumps, CTC log-probabilities and greedy tokens
// of both heads against the float64 PyTorch reference (engine/core/tests/reference/gigaam.py) on
// the same seeded weights, on the CPU and on the test GPU device (whose unpadded runs take the
// fused attention). The program runs with TRANSCRIBE_DUMP_DIR set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "gigaam_test_util.h"
#include "reference_io.h"

namespace transcribe::gigaam::test {
namespace {

using transcribe::test::read_float_dump;
using transcribe::test::relative_error;

TEST(GigaamReference, DumpsAndTokensOfBothHeads) {
  std::filesystem::create_directories(std::getenv("TRANSCRIBE_DUMP_DIR"));
  for (const char* head : {"ctc", "rnnt"}) {
    GigaamSpec spec;
    spec.head = head;
    spec.scale = 0.5f;
    const std::string path = write_fixture(spec, std::string("reference-") + head);
    const auto audio = tone(16000, 290.0);
    for (const transcribe_backend_request backend : {TRANSCRIBE_BACKEND_CPU, TRANSCRIBE_BACKEND_METAL}) {
      Loaded l;
      transcribe_model_load_params lp;
      transcribe_model_load_params_init(&lp);
      lp.backend = backend;
      ASSERT_EQ(transcribe_model_load_file(path.c_str(), &lp, &l.model), TRANSCRIBE_OK);
      ASSERT_EQ(transcribe_session_init(l.model, nullptr, &l.session), TRANSCRIBE_OK);
      ASSERT_EQ(run_on(l, audio), TRANSCRIBE_OK);
      const std::string where = std::string(head) + " on " + gm(l).backend_name;
      const int64_t frames = static_cast<int64_t>(gs(l).mel.size()) / 16;
      transcribe::test::RefArrays in;
      in["audio"] = {{static_cast<int64_t>(audio.size())}, audio};
      in["mel"] = {{16, frames}, gs(l).mel};
      const auto want = transcribe::test::run_reference("gigaam.py", "run " + path, in);
      const std::pair<const char*, const char*> compared[] = {{"frontend.mel.out", "frontend.mel.out"},
                                                              {"enc.block.0.out", "enc.block.0.out"},
                                                              {"enc.block.1.out", "enc.block.last"},
                                                              {"ctc.log_probs", "ctc.log_probs"}};
      for (const auto& [dump, ref] : compared) {
        if (std::string(dump) == "ctc.log_probs" && std::string(head) != "ctc") continue;
        ASSERT_EQ(want.count(ref), 1u) << ref;
        const auto got = read_float_dump(dump);
        ASSERT_EQ(got.size(), want.at(ref).values.size()) << dump << " " << where;
        EXPECT_LE(relative_error(got, want.at(ref).values), 1e-4) << dump << " " << where;
      }
      std::vector<int32_t> expected;
      for (float t : want.at("tokens").values) expected.push_back(static_cast<int32_t>(std::lround(t)));
      std::vector<int32_t> ids;
      for (const auto& t : gs(l).tokens) ids.push_back(t.id);
      EXPECT_FALSE(expected.empty()) << where;
      EXPECT_EQ(ids, expected) << where;
      // The same utterance padded in a batch beside a longer one (the masked attention path on
      // every back end) keeps the reference's tokens.
      const auto longer = tone(24000, 500.0);
      const float* ptrs[] = {longer.data(), audio.data()};
      const int32_t counts[] = {24000, static_cast<int32_t>(audio.size())};
      l.session->batch_results.clear();
      ASSERT_EQ(run_batch(l.session, ptrs, counts, 2, nullptr), TRANSCRIBE_OK) << where;
      ASSERT_EQ(gs(l).batch_results.size(), 2u);
      ids.clear();
      for (const auto& t : gs(l).batch_results[1].tokens) ids.push_back(t.id);
      EXPECT_EQ(ids, expected) << where << " in a padded batch";
    }
  }
}

}  // namespace
}  // namespace transcribe::gigaam::test
