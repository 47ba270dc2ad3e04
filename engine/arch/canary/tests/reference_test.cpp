// Numerical truth: the canary encoder dumps, the prompt pass's log-probabilities and greedy
// decoding against the float64 PyTorch reference (engine/core/tests/reference/canary.py) on the
// same seeded weights, with and without the projection, on the CPU and on the test GPU device.
// The program runs with TRANSCRIBE_DUMP_DIR set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "canary_test_util.h"
#include "reference_io.h"
#include "tensor/backend.h"
#include "tensor/sched.h"

namespace transcribe::canary::test {
namespace {

using transcribe::test::relative_error;

std::vector<float> read_dump(const std::string& name) { return transcribe::test::read_float_dump(name); }

// The prompt pass again over the session's cache (its cross entries are the run's): the
// log-probabilities of every prompt position.
std::vector<float> prompt_logits(CanarySession& s, const std::vector<int32_t>& prompt) {
  const CanaryModel& m = s.cmodel();
  const int32_t n = static_cast<int32_t>(prompt.size());
  EXPECT_TRUE(new_compute_ctx(s, size_t{4} << 20));
  const CanaryDecoderGraph g =
      build_decoder_graph_kv(s.compute_ctx, m.weights, m.hparams, s.kv, n, 0, s.kv.n_cross, false, s.dec_flash);
  EXPECT_NE(g.graph, nullptr);
  vt::sched_reset(s.sched);
  EXPECT_TRUE(vt::sched_alloc_graph(s.sched, g.graph));
  std::vector<int32_t> pos(prompt.size());
  for (int32_t i = 0; i < n; ++i) pos[static_cast<size_t>(i)] = i;
  std::vector<float> mask(static_cast<size_t>(n * n));
  for (int32_t q = 0; q < n; ++q)
    for (int32_t k = 0; k < n; ++k) mask[static_cast<size_t>(q * n + k)] = k <= q ? 0.0f : -1e9f;
  vt::backend_tensor_set(g.token_ids, prompt.data(), 0, prompt.size() * sizeof(int32_t));
  vt::backend_tensor_set(g.pos_ids, pos.data(), 0, pos.size() * sizeof(int32_t));
  vt::backend_tensor_set(g.causal_mask, mask.data(), 0, mask.size() * sizeof(float));
  EXPECT_EQ(vt::sched_graph_compute(s.sched, g.graph), vt::Status::Success);
  std::vector<float> out(static_cast<size_t>(vt::nelements(g.logits)));
  vt::backend_tensor_get(g.logits, out.data(), 0, out.size() * sizeof(float));
  return out;
}

TEST(CanaryReference, EncoderPromptAndGreedyTokens) {
  std::filesystem::create_directories(std::getenv("TRANSCRIBE_DUMP_DIR"));
  const auto a = audio(1.0, 290.0);
  constexpr int32_t kContext = 30;
  for (const bool projected : {false, true}) {
    CanarySpec spec;
    spec.scale = 0.5f;
    spec.encoder_decoder_proj = projected;
    if (projected) spec.enc_d_model = 32, spec.enc_d_ff = 64;
    const std::string path = write_fixture(spec, projected ? "reference-proj" : "reference");
    for (const transcribe_backend_request backend : {TRANSCRIBE_BACKEND_CPU, TRANSCRIBE_BACKEND_METAL}) {
      Loaded l;
      open(path, l, kContext, backend);
      ASSERT_EQ(l.status, TRANSCRIBE_OK);
      const std::string where = model_of(l).backend_name + (projected ? " projected" : "");
      const transcribe_status st = run_family(l, a, nullptr);
      ASSERT_TRUE(st == TRANSCRIBE_OK || st == TRANSCRIBE_ERR_OUTPUT_TRUNCATED) << st;
      CanarySession& s = session_of(l);
      std::vector<int32_t> prompt;
      ASSERT_EQ(make_prompt(model_of(l), prompt_request(nullptr), false, prompt), TRANSCRIBE_OK);
      const int64_t frames = static_cast<int64_t>(s.mel.size()) / 128;
      transcribe::test::RefArrays in;
      in["mel"] = {{128, frames}, s.mel};
      in["prompt"] = {{static_cast<int64_t>(prompt.size())}, std::vector<float>(prompt.begin(), prompt.end())};
      in["budget"] = {{1}, {static_cast<float>(kContext - static_cast<int32_t>(prompt.size()))}};
      const auto want = transcribe::test::run_reference("canary.py", "run " + path, in);
      for (const char* name : {"enc.pre_encode.out", "enc.block.0.out", "enc.block.1.out", "enc.final"}) {
        ASSERT_EQ(want.count(name), 1u) << name;
        const auto got = read_dump(name);
        ASSERT_EQ(got.size(), want.at(name).values.size()) << name;
        EXPECT_LE(relative_error(got, want.at(name).values), 1e-4) << name << " on " << where;
      }
      std::vector<int32_t> tokens;
      for (float t : want.at("tokens").values) tokens.push_back(static_cast<int32_t>(std::lround(t)));
      ASSERT_FALSE(tokens.empty());
      EXPECT_EQ(text_of(l), transcript_text(model_of(l), tokens, nullptr)) << where;
      const auto logits = prompt_logits(s, prompt);
      EXPECT_LE(relative_error(logits, want.at("dec.logits").values), 1e-4) << where;
    }
  }
}

}  // namespace
}  // namespace transcribe::canary::test
