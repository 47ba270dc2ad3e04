// Streaming moonshine on a GPU back end (the tensor layer's test device registered as "Vulkan"):
// whole-utterance runs and streams give the CPU's transcripts; batches take the batched step graph
// and agree with the CPU's utterance-by-utterance batches except where the batched form differs by
// design (no token budget, no token records, one empty segment for an immediate end token).
#include <gtest/gtest.h>

#include "fixtures.h"
#include "log_capture.h"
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

// run_batch over `audio` (an empty entry is passed as a null pointer) into fresh batch results.
const std::vector<UtteranceResult>& batch(transcribe_session* s, const std::vector<std::vector<float>>& audio) {
  std::vector<const float*> samples;
  std::vector<int32_t> counts;
  for (const auto& a : audio) {
    samples.push_back(a.empty() ? nullptr : a.data());
    counts.push_back(static_cast<int32_t>(a.size()));
  }
  s->batch_results.clear();
  EXPECT_EQ(run_batch(s, samples.data(), counts.data(), static_cast<int32_t>(audio.size()), nullptr), TRANSCRIBE_OK);
  return s->batch_results;
}

fixtures::MoonshineStreamingSpec scripted(std::vector<int32_t> tokens, int max_positions) {
  fixtures::MoonshineStreamingSpec spec;
  spec.script = {fixtures::kMsStart};
  spec.script.insert(spec.script.end(), tokens.begin(), tokens.end());
  spec.max_positions = max_positions;
  return spec;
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
    const UtteranceResult &g = gpu.session->batch_results[i], &c = cpu.session->batch_results[i];
    if (c.status == TRANSCRIBE_OK) {
      EXPECT_EQ(g.status, TRANSCRIBE_OK) << i;
      EXPECT_EQ(g.text, c.text) << i;
    } else {
      // The serial form stopped at its token budget; the batched one decodes on to the position cap.
      EXPECT_EQ(c.status, TRANSCRIBE_ERR_OUTPUT_TRUNCATED) << i;
      EXPECT_EQ(g.text.rfind(c.text, 0), 0u) << i << ": " << g.text << " / " << c.text;
    }
    EXPECT_TRUE(g.tokens.empty()) << i;
  }
  const auto& kv = static_cast<MoonshineStreamingSession*>(gpu.session)->kv;
  EXPECT_EQ(kv.n_batch, 2);
  EXPECT_EQ(kv.n_ctx, 64);  // the position cap of the fixture
}

TEST(MoonshineStreamingGpu, BatchedFormAgreesWithTheSerialOneWhereItShould) {
  using fixtures::kMsEnd, fixtures::kMsHello, fixtures::kMsWorld;
  const auto a = fixtures::noisy_tone(0.5, 250.0, 1), b = fixtures::noisy_tone(0.7, 420.0, 2);
  const std::vector<std::vector<float>> audio = {a, {}, b};
  const struct {
    const char* what;
    std::vector<int32_t> tokens;
    int max_positions;
    // batched: per utterance status and text (the middle one has no samples)
    transcribe_status status;
    std::string text;
  } cases[] = {
      {"ends", {kMsHello, kMsWorld, kMsEnd}, 64, TRANSCRIBE_OK, "hello world"},
      // 100 positions: the step graph starts over 64 rows and is rebuilt once over all 100.
      {"position cap, not budget", {kMsHello, kMsWorld}, 100, TRANSCRIBE_ERR_OUTPUT_TRUNCATED, [] {
         std::string t = "hello";
         for (int i = 1; i < 100; ++i) t += " world";
         return t;
       }()},
      {"end at once", {kMsEnd}, 64, TRANSCRIBE_OK, ""},
  };
  for (const auto& c : cases) {
    const std::string path = write_fixture(scripted(c.tokens, c.max_positions), "gpu_batch");
    Opened gpu, cpu;
    open_on(path, TRANSCRIBE_BACKEND_VULKAN, gpu);
    open_on(path, TRANSCRIBE_BACKEND_CPU, cpu);
    ASSERT_NE(gpu.session, nullptr) << c.what;
    ASSERT_NE(cpu.session, nullptr) << c.what;
    transcribe::test::LogCapture logs;
    const auto g = batch(gpu.session, audio);
    const auto k = batch(cpu.session, audio);
    ASSERT_EQ(g.size(), 3u) << c.what;
    ASSERT_EQ(k.size(), 3u) << c.what;
    EXPECT_EQ(g[1].status, TRANSCRIBE_ERR_INVALID_ARGUMENT) << c.what;
    EXPECT_EQ(k[1].status, TRANSCRIBE_ERR_INVALID_ARGUMENT) << c.what;
    EXPECT_TRUE(g[1].text.empty()) << c.what;
    for (size_t i : {size_t{0}, size_t{2}}) {
      EXPECT_EQ(g[i].status, c.status) << c.what << " " << i;
      EXPECT_EQ(g[i].text, c.text) << c.what << " " << i;
      EXPECT_TRUE(g[i].tokens.empty()) << c.what << " " << i;
      EXPECT_EQ(g[i].has_result, 1) << c.what << " " << i;
      ASSERT_EQ(g[i].segments.size(), 1u) << c.what << " " << i;
      EXPECT_EQ(g[i].segments[0].text, c.text) << c.what << " " << i;
      if (c.status == TRANSCRIBE_OK && !c.text.empty()) {
        EXPECT_EQ(k[i].status, TRANSCRIBE_OK) << c.what << " " << i;
        EXPECT_EQ(g[i].text, k[i].text) << c.what << " " << i;
      }
    }
    if (c.text.empty()) {  // the serial form leaves no segment for an immediate end token
      EXPECT_TRUE(k[0].segments.empty()) << c.what;
      EXPECT_EQ(k[0].status, TRANSCRIBE_OK) << c.what;
    }
    if (c.status == TRANSCRIBE_ERR_OUTPUT_TRUNCATED) {
      // The serial form stops at the token budget (27 and 28 tokens), keeping its text and records.
      EXPECT_EQ(k[0].status, TRANSCRIBE_ERR_OUTPUT_TRUNCATED) << c.what;
      EXPECT_EQ(k[0].tokens.size(), 27u) << c.what;
      EXPECT_EQ(k[2].tokens.size(), 28u) << c.what;
      EXPECT_EQ(c.text.rfind(k[0].text, 0), 0u) << c.what;
      EXPECT_TRUE(logs.contains("moonshine run_batch: 2 of 3 utterances truncated \xE2\x80\x94 decode reached the "
                                "position cap (100) before end-of-stream; those transcripts may be incomplete. This "
                                "model is intended for short utterances. See transcribe_capabilities.max_audio_ms."))
          << c.what;
      EXPECT_EQ(gpu.session->truncated, 1) << c.what;
    }
    const auto& kv = static_cast<MoonshineStreamingSession*>(gpu.session)->kv;
    EXPECT_EQ(kv.n_batch, 3) << c.what;
    EXPECT_EQ(kv.n_ctx, c.max_positions) << c.what;
    // A second batch of the same shape reuses the cache and gives the same results.
    const transcribe::moonshine::MoonshineKvCache before = kv;
    const auto again = batch(gpu.session, audio);
    EXPECT_EQ(kv.buffer, before.buffer) << c.what;
    ASSERT_EQ(again.size(), 3u) << c.what;
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(again[i].text, g[i].text) << c.what << " " << i;
  }
}

int abort_after(void* user) {
  auto* left = static_cast<int*>(user);
  return (*left)-- <= 0 ? 1 : 0;
}

// A batch with no usable utterance gives status 1 for each without decoding; an abort during the
// batched decode ends the call with 13 and no results.
TEST(MoonshineStreamingGpu, BatchWithoutSamplesAndAbort) {
  const std::string path = write_fixture(scripted({fixtures::kMsHello, fixtures::kMsWorld}, 64), "gpu_empty");
  Opened gpu;
  open_on(path, TRANSCRIBE_BACKEND_VULKAN, gpu);
  ASSERT_NE(gpu.session, nullptr);
  const auto& r = batch(gpu.session, std::vector<std::vector<float>>(2));
  ASSERT_EQ(r.size(), 2u);
  for (const auto& u : r) {
    EXPECT_EQ(u.status, TRANSCRIBE_ERR_INVALID_ARGUMENT);
    EXPECT_TRUE(u.text.empty());
  }
  const auto a = fixtures::noisy_tone(0.5, 250.0, 1);
  const float* samples[] = {a.data(), a.data()};
  const int32_t counts[] = {static_cast<int32_t>(a.size()), static_cast<int32_t>(a.size())};
  int left = 30;  // past the encodes, within the 64 steps
  transcribe_set_abort_callback(gpu.session, &abort_after, &left);
  gpu.session->batch_results.clear();
  EXPECT_EQ(run_batch(gpu.session, samples, counts, 2, nullptr), TRANSCRIBE_ERR_ABORTED);
  EXPECT_TRUE(gpu.session->batch_results.empty());
  EXPECT_EQ(gpu.session->aborted, 1);
  EXPECT_LT(left, 0);
  transcribe_set_abort_callback(gpu.session, nullptr, nullptr);
}

}  // namespace
}  // namespace transcribe::moonshine_streaming::test
