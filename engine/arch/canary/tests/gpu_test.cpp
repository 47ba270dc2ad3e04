// canary on a GPU back end (the tensor layer's test device registered as "Metal"): the step-graph
// loop gives the CPU loop's tokens, and several utterances are decoded together, with their
// statuses, truncation, the cache a later single run keeps, and the per-utterance fallback.
#include <gtest/gtest.h>

#include <cstdlib>

#include "canary_test_util.h"
#include "log_capture.h"

namespace transcribe::canary::test {
namespace {

using transcribe::test::LogCapture;

constexpr transcribe_backend_request kGpu = TRANSCRIBE_BACKEND_METAL;

std::pair<std::string, transcribe_status> transcribe_on(const std::string& path, transcribe_backend_request backend,
                                                        int32_t n_ctx, const std::vector<float>& a) {
  Loaded l;
  open(path, l, n_ctx, backend);
  EXPECT_EQ(l.status, TRANSCRIBE_OK);
  const transcribe_status st = run_family(l, a, nullptr);
  return {text_of(l), st};
}

TEST(CanaryGpu, BothLoopsGiveTheSameTokens) {
  CanarySpec budget;
  budget.scripted = true;
  budget.script_eos = false;
  CanarySpec seeded;
  seeded.scale = 0.5f;
  seeded.prompt_format = "canary";
  const struct {
    const char* what;
    CanarySpec spec;
    int32_t n_ctx;
  } cases[] = {{"hello world", hello_world(), 0}, {"budget", budget, 12}, {"seeded", seeded, 40}};
  for (const auto& c : cases) {
    const std::string path = write_fixture(c.spec, "loops");
    const auto a = audio(1.2);
    const auto cpu = transcribe_on(path, TRANSCRIBE_BACKEND_CPU, c.n_ctx, a);
    const auto gpu = transcribe_on(path, kGpu, c.n_ctx, a);
    EXPECT_EQ(gpu.first, cpu.first) << c.what;
    EXPECT_EQ(gpu.second, cpu.second) << c.what;
    EXPECT_FALSE(gpu.first.empty()) << c.what;
  }
}

TEST(CanaryGpu, BatchedRun) {
  CanarySpec spec = hello_world();
  spec.pos_emb_max_len = 20;  // 1.6 s
  Loaded l;
  open(write_fixture(spec, "batched"), l, 0, kGpu);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  EXPECT_FALSE(session_of(l).enc_flash);  // off by default on Metal
  const auto a = audio(1.0), b = audio(0.7, 440.0), too_long = audio(3.0);
  const float* samples[] = {a.data(), nullptr, b.data(), too_long.data()};
  const int32_t counts[] = {static_cast<int32_t>(a.size()), 0, static_cast<int32_t>(b.size()),
                            static_cast<int32_t>(too_long.size())};
  setenv("TRANSCRIBE_PERF_DEBUG", "1", 1);
  LogCapture logs;
  ASSERT_EQ(run_batch(l.session, samples, counts, 4, nullptr), TRANSCRIBE_OK);
  unsetenv("TRANSCRIBE_PERF_DEBUG");
  EXPECT_TRUE(logs.contains_prefix("canary run_batch: n=4 T_enc_max=13 kv_cap=64 prompt=9\n  mel="));
  EXPECT_TRUE(logs.contains(
      "canary run_batch: utterance 3 too long \xE2\x80\x94 38 encoder frames exceed the 20 the model supports (~2 s max). "
      "See transcribe_capabilities.max_audio_ms."));
  const auto& r = session_of(l).batch_results;
  ASSERT_EQ(r.size(), size_t{4});
  EXPECT_EQ(r[1].status, TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(r[3].status, TRANSCRIBE_ERR_AUDIO_TOO_LONG);
  for (size_t i : {size_t{0}, size_t{2}}) {
    EXPECT_EQ(r[i].status, TRANSCRIBE_OK) << i;
    EXPECT_EQ(r[i].text, "hello world") << i;
    ASSERT_EQ(r[i].segments.size(), size_t{1}) << i;
    EXPECT_EQ(r[i].has_result, 1) << i;
  }
  CanaryKvCache& kv = session_of(l).kv;
  EXPECT_EQ(kv.n_batch, 4);
  vt::Buffer* batched = kv.buffer;
  // A single run of the batch's longest encoder length keeps the batched cache.
  EXPECT_EQ(run_family(l, a, nullptr), TRANSCRIBE_OK);
  EXPECT_EQ(kv.buffer, batched);
  EXPECT_EQ(text_of(l), "hello world");
  // Another length replaces it by a single cache.
  EXPECT_EQ(run_family(l, b, nullptr), TRANSCRIBE_OK);
  EXPECT_EQ(kv.n_batch, 1);
  EXPECT_EQ(text_of(l), "hello world");
}

TEST(CanaryGpu, BatchedTruncationAndFallback) {
  CanarySpec spec;
  spec.scripted = true;
  spec.script_eos = false;
  const std::string path = write_fixture(spec, "batch-cut");
  const auto a = audio(1.0), b = audio(0.5, 440.0);
  const float* samples[] = {a.data(), b.data()};
  const int32_t counts[] = {static_cast<int32_t>(a.size()), static_cast<int32_t>(b.size())};
  for (const bool no_flash : {false, true}) {
    if (no_flash) setenv("TRANSCRIBE_NO_FLASH", "1", 1);
    Loaded l;
    open(path, l, 12, kGpu);
    unsetenv("TRANSCRIBE_NO_FLASH");
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    ASSERT_EQ(run_batch(l.session, samples, counts, 2, nullptr), TRANSCRIBE_OK) << no_flash;
    const auto& r = session_of(l).batch_results;
    ASSERT_EQ(r.size(), size_t{2});
    // The single run's budget is n_ctx − prompt (3); the shared decode also takes the token
    // the last cache row gives.
    for (const auto& x : r) {
      EXPECT_EQ(x.status, TRANSCRIBE_ERR_OUTPUT_TRUNCATED) << no_flash;
      EXPECT_EQ(x.text, no_flash ? "la la la" : "la la la la") << no_flash;
    }
    EXPECT_EQ(session_of(l).truncated, 1);
    // Without flash attention every utterance ran on its own (single cache).
    EXPECT_EQ(session_of(l).kv.n_batch, no_flash ? 1 : 2) << no_flash;
  }
}

}  // namespace
}  // namespace transcribe::canary::test
