// Parakeet on a GPU back end (the tensor layer's test device registered as "Vulkan"): the model
// loads without the CPU-only weight promotion, runs the unfolded pointwise convolutions, gives the
// CPU's result, and a thread abort hook stops the run while the encoder computes.
#include <gtest/gtest.h>

#include "device_models.h"
#include "parakeet_model.h"
#include "parakeet_test_util.h"

namespace transcribe::parakeet::test {
namespace {

using fixtures::ParakeetSpec;

using transcribe::test::load_on;

std::string text_of(transcribe_model* m, const std::vector<float>& audio, transcribe_status* st) {
  transcribe_session* s = nullptr;
  EXPECT_EQ(transcribe_session_init(m, nullptr, &s), TRANSCRIBE_OK);
  *st = transcribe_run(s, audio.data(), static_cast<int32_t>(audio.size()), nullptr);
  std::string text = transcribe_full_text(s);
  transcribe_session_free(s);
  return text;
}

int g_polls = 0;
int32_t stop_after_some(void*) { return ++g_polls > 3 ? 1 : 0; }

TEST(ParakeetGpu, RunsLikeTheCpuAndStopsOnTheThreadHook) {
  ParakeetSpec spec;
  spec.head = "ctc";
  spec.conv_type = vt::Type::F16;
  spec.scale = 0.5f;
  const std::string path = write_fixture(spec, "gpu");
  transcribe_model* gpu = load_on(path, TRANSCRIBE_BACKEND_VULKAN);
  transcribe_model* cpu = load_on(path, TRANSCRIBE_BACKEND_CPU);
  ASSERT_NE(gpu, nullptr);
  ASSERT_NE(cpu, nullptr);
  const auto& g = *static_cast<ParakeetModel*>(gpu);
  EXPECT_NE(g.backend_name.find("Vulkan"), std::string::npos) << g.backend_name;
  EXPECT_EQ(g.promoted_ctx, nullptr);  // F16 pointwise weights stay F16 off the CPU
  EXPECT_NE(static_cast<ParakeetModel*>(cpu)->promoted_ctx, nullptr);
  const auto audio = tone(1.5, 410.0, 2);
  transcribe_status st_gpu, st_cpu;
  const std::string a = text_of(gpu, audio, &st_gpu), b = text_of(cpu, audio, &st_cpu);
  EXPECT_EQ(st_gpu, TRANSCRIBE_OK);
  EXPECT_EQ(st_cpu, TRANSCRIBE_OK);
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a.empty());
  // The hook is polled while the graph computes (per node, and at layer outputs with a GPU in the
  // scheduler): its fourth answer stops the run.
  g_polls = 0;
  transcribe_vireth_set_thread_abort(&stop_after_some, nullptr);
  transcribe_status st;
  text_of(gpu, audio, &st);
  transcribe_vireth_set_thread_abort(nullptr, nullptr);
  EXPECT_EQ(st, TRANSCRIBE_ERR_ABORTED);
  EXPECT_GE(g_polls, 4);
  transcribe_model_free(gpu);
  transcribe_model_free(cpu);
}

}  // namespace
}  // namespace transcribe::parakeet::test
