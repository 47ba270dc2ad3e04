// SenseVoice on a GPU back end (the tensor layer's test device registered as "Vulkan"): single
// runs and padded batches give the CPU's log-probabilities and tokens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "device_models.h"
#include "row.h"
#include "sensevoice_model.h"
#include "sensevoice_test_util.h"

namespace transcribe::sensevoice::test {
namespace {

using transcribe::test::load_on;
using transcribe::test::session_of;

float max_abs_diff(const std::vector<float>& a, const std::vector<float>& b) {
  EXPECT_EQ(a.size(), b.size());
  float m = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}

TEST(SenseVoiceGpu, RunsGiveTheCpuResults) {
  const std::string path = write_fixture(fixtures::SenseVoiceSpec{}, "gpu");
  transcribe_model* gpu = load_on(path, TRANSCRIBE_BACKEND_VULKAN);
  transcribe_model* cpu = load_on(path, TRANSCRIBE_BACKEND_CPU);
  ASSERT_NE(gpu, nullptr);
  ASSERT_NE(cpu, nullptr);
  EXPECT_NE(std::string(transcribe_model_backend(gpu)).find("Vulkan"), std::string::npos);
  transcribe_session* gs = session_of(gpu);
  transcribe_session* cs = session_of(cpu);
  auto& g = *static_cast<SenseVoiceSession*>(gs);
  auto& c = *static_cast<SenseVoiceSession*>(cs);
  const std::vector<std::vector<float>> audio = {tone(0.5, 250.0, 1), tone(0.8, 610.0, 2), tone(0.6, 120.0, 3)};
  const transcribe_run_params p = params("auto", 2);
  for (const auto& a : audio) {
    ASSERT_EQ(transcribe_run(gs, a.data(), static_cast<int32_t>(a.size()), &p), TRANSCRIBE_OK);
    ASSERT_EQ(transcribe_run(cs, a.data(), static_cast<int32_t>(a.size()), &p), TRANSCRIBE_OK);
    EXPECT_LE(max_abs_diff(g.log_probs, c.log_probs), 1e-4f);
    EXPECT_EQ(token_ids(gs), token_ids(cs));
    EXPECT_STREQ(transcribe_detected_language(gs), transcribe_detected_language(cs));
  }
  std::vector<const float*> samples;
  std::vector<int32_t> counts;
  for (const auto& a : audio) {
    samples.push_back(a.data());
    counts.push_back(static_cast<int32_t>(a.size()));
  }
  g.batch_results.clear();
  c.batch_results.clear();
  ASSERT_EQ(run_batch(gs, samples.data(), counts.data(), 3, &p), TRANSCRIBE_OK);
  ASSERT_EQ(run_batch(cs, samples.data(), counts.data(), 3, &p), TRANSCRIBE_OK);
  EXPECT_LE(max_abs_diff(g.log_probs, c.log_probs), 1e-4f);
  ASSERT_EQ(g.batch_results.size(), 3u);
  ASSERT_EQ(c.batch_results.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(g.batch_results[i].status, TRANSCRIBE_OK);
    EXPECT_EQ(g.batch_results[i].text, c.batch_results[i].text) << i;
    EXPECT_EQ(g.batch_results[i].tokens.size(), c.batch_results[i].tokens.size()) << i;
  }
  transcribe_session_free(gs);
  transcribe_session_free(cs);
  transcribe_model_free(gpu);
  transcribe_model_free(cpu);
}

}  // namespace
}  // namespace transcribe::sensevoice::test
