// Whisper on a GPU back end (the tensor layer's test device registered as "Vulkan"): the run
// decodes through the cached step graph and gives the CPU's per-step result at temperature 0.
#include <gtest/gtest.h>

#include <cmath>

#include "whisper_model.h"
#include "whisper_test_util.h"

namespace transcribe::whisper::test {
namespace {

transcribe_model* load_on(const std::string& path, transcribe_backend_request backend) {
  transcribe_model_load_params p;
  transcribe_model_load_params_init(&p);
  p.backend = backend;
  transcribe_model* m = nullptr;
  EXPECT_EQ(transcribe_model_load_file(path.c_str(), &p, &m), TRANSCRIBE_OK);
  return m;
}

struct Result {
  std::string text;
  std::vector<transcribe_whisper_chunk_trace> traces;
};

Result run_on(transcribe_model* m, const std::vector<float>& audio) {
  transcribe_session* s = nullptr;
  EXPECT_EQ(transcribe_session_init(m, nullptr, &s), TRANSCRIBE_OK);
  transcribe_whisper_run_ext e;
  transcribe_whisper_run_ext_init(&e);
  e.temperature_increment = 0.0f;  // no fallback: one greedy attempt per window
  transcribe_run_params p;
  transcribe_run_params_init(&p);
  p.timestamps = TRANSCRIBE_TIMESTAMPS_SEGMENT;
  p.ext = reinterpret_cast<const transcribe_ext_header*>(&e);
  EXPECT_EQ(transcribe_run(s, audio.data(), static_cast<int32_t>(audio.size()), &p), TRANSCRIBE_OK);
  Result r{transcribe_full_text(s), static_cast<WhisperSession*>(s)->chunk_traces};
  transcribe_session_free(s);
  return r;
}

TEST(WhisperGpu, CachedStepsGiveTheCpuResult) {
  fixtures::WhisperSpec spec;
  spec.max_target_positions = 64;  // a short context keeps the step loop short on the test device
  const std::string path = write_fixture(spec, "gpu");
  transcribe_model* gpu = load_on(path, TRANSCRIBE_BACKEND_VULKAN);
  transcribe_model* cpu = load_on(path, TRANSCRIBE_BACKEND_CPU);
  ASSERT_NE(gpu, nullptr);
  ASSERT_NE(cpu, nullptr);
  EXPECT_NE(gpu->backend_name.find("Vulkan"), std::string::npos) << gpu->backend_name;
  std::vector<float> audio(16000 * 2);
  for (size_t i = 0; i < audio.size(); ++i) audio[i] = 0.3f * static_cast<float>(std::sin(0.17 * double(i)));
  const Result a = run_on(gpu, audio), b = run_on(cpu, audio);
  EXPECT_EQ(a.text, b.text);
  EXPECT_FALSE(a.text.empty());
  ASSERT_EQ(a.traces.size(), b.traces.size());
  for (size_t i = 0; i < a.traces.size(); ++i) EXPECT_NEAR(a.traces[i].avg_logprob, b.traces[i].avg_logprob, 1e-3);
  transcribe_model_free(gpu);
  transcribe_model_free(cpu);
}

}  // namespace
}  // namespace transcribe::whisper::test
