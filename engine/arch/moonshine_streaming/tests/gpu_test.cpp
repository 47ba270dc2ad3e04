// Streaming moonshine on a GPU back end (the tensor layer's test device registered as "Vulkan"):
// whole-utterance runs, batches and streams give the CPU's transcripts. Batches run utterance by
// utterance on every back end.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "moonshine_streaming_model.h"
#include "moonshine_streaming_test_util.h"
#include "row.h"

namespace transcribe::moonshine_streaming::test {
namespace {

struct Opened {
  transcribe_model* model = nullptr;
  transcribe_session* session = nullptr;
  ~Opened() {
    transcribe_session_free(session);
    transcribe_model_free(model);
  }
};

void open_on(const std::string& path, transcribe_backend_request backend, Opened& o) {
  transcribe_model_load_params p;
  transcribe_model_load_params_init(&p);
  p.backend = backend;
  ASSERT_EQ(transcribe_model_load_file(path.c_str(), &p, &o.model), TRANSCRIBE_OK);
  transcribe_session_params sp;
  transcribe_session_params_init(&sp);
  sp.n_threads = 1;
  ASSERT_EQ(transcribe_session_init(o.model, &sp, &o.session), TRANSCRIBE_OK);
}

std::string streamed(transcribe_session* s, const std::vector<float>& audio) {
  EXPECT_EQ(transcribe_stream_begin(s, nullptr, nullptr), TRANSCRIBE_OK);
  for (size_t at = 0; at < audio.size(); at += 1600)
    EXPECT_EQ(transcribe_stream_feed(s, audio.data() + at, static_cast<int32_t>(std::min<size_t>(1600, audio.size() - at)),
                                     nullptr),
              TRANSCRIBE_OK);
  EXPECT_EQ(transcribe_stream_finalize(s, nullptr), TRANSCRIBE_OK);
  std::string text = transcribe_full_text(s);
  transcribe_stream_reset(s);
  return text;
}

TEST(MoonshineStreamingGpu, RunsBatchesAndStreamsGiveTheCpuResults) {
  const std::string path = write_fixture(fixtures::MoonshineStreamingSpec{}, "gpu");
  Opened gpu, cpu;
  open_on(path, TRANSCRIBE_BACKEND_VULKAN, gpu);
  open_on(path, TRANSCRIBE_BACKEND_CPU, cpu);
  ASSERT_NE(gpu.session, nullptr);
  ASSERT_NE(cpu.session, nullptr);
  EXPECT_NE(std::string(transcribe_model_backend(gpu.model)).find("Vulkan"), std::string::npos);
  const std::vector<std::vector<float>> audio = {fixtures::noisy_tone(0.5, 250.0, 1), fixtures::noisy_tone(0.8, 610.0, 2)};
  for (const auto& a : audio) {
    const auto g = transcribe_run(gpu.session, a.data(), static_cast<int32_t>(a.size()), nullptr);
    const auto c = transcribe_run(cpu.session, a.data(), static_cast<int32_t>(a.size()), nullptr);
    EXPECT_EQ(g, c);
    EXPECT_EQ(std::string(transcribe_full_text(gpu.session)), std::string(transcribe_full_text(cpu.session)));
    EXPECT_EQ(streamed(gpu.session, a), streamed(cpu.session, a));
  }
  const float* samples[] = {audio[0].data(), audio[1].data()};
  const int32_t counts[] = {static_cast<int32_t>(audio[0].size()), static_cast<int32_t>(audio[1].size())};
  ASSERT_EQ(run_batch(gpu.session, samples, counts, 2, nullptr), TRANSCRIBE_OK);
  ASSERT_EQ(run_batch(cpu.session, samples, counts, 2, nullptr), TRANSCRIBE_OK);
  ASSERT_EQ(gpu.session->batch_results.size(), 2u);
  ASSERT_EQ(cpu.session->batch_results.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(gpu.session->batch_results[i].status, cpu.session->batch_results[i].status);
    EXPECT_EQ(gpu.session->batch_results[i].text, cpu.session->batch_results[i].text);
  }
}

}  // namespace
}  // namespace transcribe::moonshine_streaming::test
