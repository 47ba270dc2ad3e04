// Moonshine on a GPU back end (the tensor layer's test device registered as "Vulkan"): the run
// takes the step-graph path and the batch the batched step graph, and both give the CPU's
// results, except where the batched form differs by design (an immediate end token still gives
// one empty segment).
#include <gtest/gtest.h>

#include "device_models.h"
#include "moonshine_model.h"
#include "moonshine_test_util.h"
#include "row.h"

namespace transcribe::moonshine::test {
namespace {

using transcribe::test::load_on;
using transcribe::test::session_of;

struct Result {
  transcribe_status status;
  std::string text;
};

std::vector<Result> batch(transcribe_session* s, const std::vector<std::vector<float>>& audio) {
  std::vector<const float*> samples;
  std::vector<int32_t> counts;
  for (const auto& a : audio) {
    samples.push_back(a.data());
    counts.push_back(static_cast<int32_t>(a.size()));
  }
  s->batch_results.clear();
  EXPECT_EQ(run_batch(s, samples.data(), counts.data(), static_cast<int32_t>(audio.size()), nullptr), TRANSCRIBE_OK);
  std::vector<Result> out;
  for (const auto& r : s->batch_results) out.push_back({static_cast<transcribe_status>(r.status), r.text});
  return out;
}

TEST(MoonshineGpu, StepGraphsGiveTheCpuResults) {
  const auto id = fixtures::moonshine_token_ids();
  const struct {
    const char* what;
    fixtures::MoonshineSpec spec;
  } cases[] = {
      {"seeded", [] {
         fixtures::MoonshineSpec s;
         s.max_positions = 10;
         return s;
       }()},
      {"scripted", hello_world()},
      {"padded heads", [] {
         fixtures::MoonshineSpec s;
         s.max_positions = 10;
         s.pad_head_dim = 24;
         return s;
       }()},
  };
  const std::vector<std::vector<float>> audio = {tone(0.5, 250.0, 1), tone(0.8, 610.0, 2), tone(0.6, 120.0, 3)};
  for (const auto& c : cases) {
    const std::string path = write_fixture(c.spec, "gpu");
    transcribe_model* gpu = load_on(path, TRANSCRIBE_BACKEND_VULKAN);
    transcribe_model* cpu = load_on(path, TRANSCRIBE_BACKEND_CPU);
    ASSERT_NE(gpu, nullptr);
    ASSERT_NE(cpu, nullptr);
    EXPECT_NE(std::string(transcribe_model_backend(gpu)).find("Vulkan"), std::string::npos) << c.what;
    transcribe_session* gs = session_of(gpu);
    transcribe_session* cs = session_of(cpu);
    for (const auto& a : audio) {
      const auto g = transcribe_run(gs, a.data(), static_cast<int32_t>(a.size()), nullptr);
      const auto k = transcribe_run(cs, a.data(), static_cast<int32_t>(a.size()), nullptr);
      EXPECT_EQ(g, k) << c.what;
      EXPECT_EQ(std::string(transcribe_full_text(gs)), std::string(transcribe_full_text(cs))) << c.what;
    }
    const auto gb = batch(gs, audio), cb = batch(cs, audio);
    ASSERT_EQ(gb.size(), 3u) << c.what;
    ASSERT_EQ(cb.size(), 3u) << c.what;
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(gb[i].status, cb[i].status) << c.what << " " << i;
      EXPECT_EQ(gb[i].text, cb[i].text) << c.what << " " << i;
    }
    const auto& kv = static_cast<MoonshineSession*>(gs)->kv;
    EXPECT_EQ(kv.n_batch, 3) << c.what;
    EXPECT_EQ(kv.n_ctx, 64) << c.what;  // the batched cache holds a power of two of rows
    transcribe_session_free(gs);
    transcribe_session_free(cs);
    transcribe_model_free(gpu);
    transcribe_model_free(cpu);
  }
  // An immediate end token: no result in a single run, one empty segment in a batch.
  const std::string path = write_fixture(scripted({id.eos}), "gpu_eos");
  transcribe_model* gpu = load_on(path, TRANSCRIBE_BACKEND_VULKAN);
  ASSERT_NE(gpu, nullptr);
  transcribe_session* s = session_of(gpu);
  EXPECT_EQ(transcribe_run(s, audio[0].data(), static_cast<int32_t>(audio[0].size()), nullptr), TRANSCRIBE_OK);
  EXPECT_EQ(transcribe_n_segments(s), 0);
  batch(s, {audio[0], audio[1]});
  ASSERT_EQ(s->batch_results.size(), 2u);
  for (const auto& r : s->batch_results) {
    EXPECT_EQ(r.status, TRANSCRIBE_OK);
    EXPECT_EQ(r.has_result, 1);
    ASSERT_EQ(r.segments.size(), 1u);
    EXPECT_TRUE(r.text.empty());
  }
  transcribe_session_free(s);
  transcribe_model_free(gpu);
}

}  // namespace
}  // namespace transcribe::moonshine::test
