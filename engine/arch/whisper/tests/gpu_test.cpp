// Whisper on a GPU back end (the tensor layer's test device registered as "Vulkan"): the run
// decodes through the cached step graph and gives the CPU's per-step result at temperature 0.
#include <gtest/gtest.h>

#include <algorithm>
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

// The batched caches on the device: n sequences side by side, cross frames not rounded, one
// sequence the single form, and only F32 and F16 elements.
TEST(WhisperGpu, BatchedKvCaches) {
  transcribe_model* gpu = load_on(write_fixture(fixtures::WhisperSpec{}, "kv"), TRANSCRIBE_BACKEND_VULKAN);
  ASSERT_NE(gpu, nullptr);
  vt::Backend* backend = static_cast<WhisperModel*>(gpu)->backends.primary;
  const struct {
    int32_t n_seq, type;
    bool ok;
    int64_t self_n, cross_n, cross_alloc;
    vt::Type element;
    const char* name;
  } cases[] = {
      {3, 1, true, 2 * 16 * 64 * 3, 2 * 16 * 300 * 3, 300, vt::Type::F16, "kv_self_k_b"},
      {2, 0, true, 2 * 16 * 64 * 2, 2 * 16 * 300 * 2, 300, vt::Type::F32, "kv_self_k_b"},
      {1, 1, true, 2 * 16 * 64, 2 * 16 * 512, 512, vt::Type::F16, "kv_self_k"},
      {0, 0, true, 2 * 16 * 64, 2 * 16 * 512, 512, vt::Type::F32, "kv_self_k"},
      {3, 2, false, 0, 0, 0, vt::Type::F32, ""},
  };
  for (const auto& c : cases) {
    WhisperKvCache kv;
    ASSERT_TRUE(kv_cache_init(kv, backend, 8, 8, 16, 2, 0));  // an old record to be replaced
    kv.n_past = 5;
    const bool ok = kv_cache_init_batched(kv, backend, 64, 300, 16, 2, c.n_seq, c.type);
    EXPECT_EQ(ok, c.ok) << c.n_seq << "/" << c.type;
    if (ok) {
      EXPECT_EQ(kv.n_seq, std::max(c.n_seq, 1));
      EXPECT_EQ(kv.n_ctx, 64);
      EXPECT_EQ(kv.n_past, 0);
      EXPECT_EQ(kv.n_cross, 300);
      EXPECT_EQ(kv.n_cross_alloc, c.cross_alloc);
      EXPECT_FALSE(kv.cross_valid);
      for (vt::Tensor* t : {kv.kv_self_k, kv.kv_self_v}) EXPECT_EQ(t->ne[0], c.self_n);
      for (vt::Tensor* t : {kv.kv_cross_k, kv.kv_cross_v}) EXPECT_EQ(t->ne[0], c.cross_n);
      EXPECT_EQ(kv.kv_cross_v->type, c.element);
      EXPECT_STREQ(vt::get_name(kv.kv_self_k), c.name);
      std::vector<uint8_t> bytes(vt::nbytes(kv.kv_cross_v), 0xFF);  // cleared to zero
      vt::backend_tensor_get(kv.kv_cross_v, bytes.data(), 0, bytes.size());
      EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<std::ptrdiff_t>(bytes.size()));
    }
    kv_cache_free(kv);
  }
  transcribe_model_free(gpu);
}

}  // namespace
}  // namespace transcribe::whisper::test
