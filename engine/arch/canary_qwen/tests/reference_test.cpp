// Numerical truth: the canary_qwen encoder dumps, the prefill's scores and greedy decoding against
// the float64 PyTorch reference (engine/core/tests/reference/canary_qwen.py) on the same seeded
// weights, on the CPU and on the test GPU device; and which dumps a run writes. The program runs
// with TRANSCRIBE_DUMP_DIR set (dumps are read from the environment once per process).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "canary_qwen_test_util.h"
#include "reference_io.h"

namespace transcribe::canary_qwen::test {
namespace {

using transcribe::test::relative_error;

std::filesystem::path dump_file(const std::string& name) {
  return std::filesystem::path(std::getenv("TRANSCRIBE_DUMP_DIR")) / (name + ".f32");
}

// Loads `path` on `backend` with a one-thread session of 32-bit cache entries and runs `audio`.
void load_and_run(const std::string& path, transcribe_backend_request backend, const std::vector<float>& audio,
                  Loaded& l) {
  transcribe_model_load_params lp;
  transcribe_model_load_params_init(&lp);
  lp.backend = backend;
  ASSERT_EQ(transcribe_model_load_file(path.c_str(), &lp, &l.model), TRANSCRIBE_OK);
  transcribe_session_params sp;
  transcribe_session_params_init(&sp);
  sp.n_threads = 1;
  sp.compute_type = 1;
  ASSERT_EQ(transcribe_session_init(l.model, &sp, &l.session), TRANSCRIBE_OK);
  const transcribe_status st = run_on(l, audio);
  ASSERT_TRUE(st == TRANSCRIBE_OK || st == TRANSCRIBE_ERR_OUTPUT_TRUNCATED) << st;
}

TEST(CanaryQwenReference, EncoderPrefillAndGreedyTokens) {
  std::filesystem::create_directories(std::getenv("TRANSCRIBE_DUMP_DIR"));
  CanaryQwenSpec spec;
  spec.scale = 0.5f;
  const std::string path = write_fixture(spec, "reference");
  const auto audio = tone(1.0, 290.0);
  // The reference decodes without a cache: a few dozen tokens keep it quick, and the engine's
  // text must then begin with the reference's (byte-level pieces detokenise piece by piece).
  constexpr int kBudget = 40;
  transcribe::test::RefArrays want;
  for (const transcribe_backend_request backend : {TRANSCRIBE_BACKEND_CPU, TRANSCRIBE_BACKEND_METAL}) {
    Loaded l;
    load_and_run(path, backend, audio, l);
    if (HasFatalFailure()) return;
    const std::string where = cm(l).backend_name;
    const CanaryQwenSession& s = cs(l);
    if (want.empty()) {  // the features and the prompt are the same on both back ends
      const int64_t frames = static_cast<int64_t>(s.mel.size()) / 128;
      const std::vector<int32_t> prompt = build_prompt(cm(l), static_cast<int32_t>(s.enc_host.size() / 16));
      transcribe::test::RefArrays in;
      in["mel"] = {{128, frames}, s.mel};
      in["prompt"] = {{static_cast<int64_t>(prompt.size())}, std::vector<float>(prompt.begin(), prompt.end())};
      in["prefix"] = {{1}, {static_cast<float>(cm(l).prefix_ids.size())}};
      in["budget"] = {{1}, {static_cast<float>(kBudget)}};
      want = transcribe::test::run_reference("canary_qwen.py", "run " + path, in);
    }
    for (const char* name : {"enc.pre_encode.out", "enc.block.0.out", "enc.block.1.out", "enc.final",
                             "perception.proj.out", "dec.logits_raw.gen0"}) {
      ASSERT_EQ(want.count(name), 1u) << name;
      const auto got = transcribe::test::read_float_dump(name);
      ASSERT_EQ(got.size(), want.at(name).values.size()) << name;
      EXPECT_LE(relative_error(got, want.at(name).values), 1e-4) << name << " on " << where;
    }
    std::vector<int32_t> tokens;
    for (float t : want.at("tokens").values)
      if (t >= 0) tokens.push_back(static_cast<int32_t>(std::lround(t)));
    ASSERT_FALSE(tokens.empty()) << "the seeded model writes some tokens";
    const std::string ref = cm(l).tokenizer_.detokenize(tokens.data(), static_cast<int32_t>(tokens.size()));
    const std::string got = transcribe_full_text(l.session);
    if (static_cast<int>(tokens.size()) < kBudget) EXPECT_EQ(got, ref) << where;
    else EXPECT_EQ(got.substr(0, ref.size()), ref) << where;
  }
}

// "dec.logits_raw.gen8" only from runs of at least eight steps; the last decoder layer is both the
// middle and the last of two and is dumped under its one name.
TEST(CanaryQwenReference, StepDumpsOnlyAfterEightSteps) {
  std::filesystem::create_directories(std::getenv("TRANSCRIBE_DUMP_DIR"));
  const struct {
    bool with_eos;
    bool gen8;
  } cases[] = {{true, false}, {false, true}};
  for (const auto& c : cases) {
    std::filesystem::remove(dump_file("dec.logits_raw.gen8"));
    std::filesystem::remove(dump_file("dec.block.1.out"));
    Loaded l;
    load(write_fixture(scripted(c.with_eos), "dumps"), l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    run_on(l, tone(0.4));
    EXPECT_EQ(std::filesystem::exists(dump_file("dec.logits_raw.gen8")), c.gen8) << c.with_eos;
    EXPECT_TRUE(std::filesystem::exists(dump_file("dec.block.1.out")));
    if (c.gen8) {
      EXPECT_EQ(transcribe::test::read_float_dump("dec.logits_raw.gen8").size(), fixtures::canary_qwen_pieces().size());
    }
  }
}

}  // namespace
}  // namespace transcribe::canary_qwen::test
