// Whisper on a GPU back end (the tensor layer's test device registered as "Vulkan"): the run
// decodes through the cached step graph and gives the CPU's per-step result at temperature 0;
// the batched run decodes short utterances together and gives each one's single-run result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "device_models.h"
#include "arch.h"
#include "batch.h"
#include "log_capture.h"
#include "whisper_model.h"
#include "whisper_test_util.h"

namespace transcribe::whisper::test {
namespace {

using transcribe::test::load_on;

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
    // Several sequences replace an old record themselves; for one, the caller frees it first.
    if (c.n_seq > 1) {
      ASSERT_TRUE(kv_cache_init(kv, backend, 8, 8, 16, 2, 0));
      kv.n_past = 5;
    }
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

std::vector<float> chirp(double seconds, double f0) {
  std::vector<float> v(static_cast<size_t>(seconds * 16000));
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * (f0 + 300.0 * double(i) / double(v.size())) * double(i) / 16000.0));
  return v;
}

// One call of the batched run on a session of its own; `records` is what it appended.
struct BatchRun {
  transcribe_status status = TRANSCRIBE_OK;
  std::vector<UtteranceResult> records;
  int32_t kv_sequences = 0;  // of the cache the session keeps afterwards
};

BatchRun run_batch_on(transcribe_session* s, const std::vector<const std::vector<float>*>& audio,
                      const transcribe_run_params& p) {
  std::vector<const float*> samples;
  std::vector<int32_t> counts;
  for (const auto* a : audio) {
    samples.push_back(a ? a->data() : nullptr);
    counts.push_back(a ? static_cast<int32_t>(a->size()) : 0);
  }
  s->batch_results.clear();
  BatchRun r;
  r.status = s->model->ops->run_batch(s, samples.data(), counts.data(), static_cast<int32_t>(samples.size()), &p);
  r.records = s->batch_results;
  r.kv_sequences = static_cast<WhisperSession*>(s)->kv.n_seq;
  return r;
}

UtteranceResult run_alone(transcribe_session* s, const std::vector<float>& audio, const transcribe_run_params& p) {
  const transcribe_status st = transcribe_run(s, audio.data(), static_cast<int32_t>(audio.size()), &p);
  UtteranceResult r = take_utterance_result(*s, st);
  if (st != TRANSCRIBE_OK) r = UtteranceResult{}, r.status = st;
  return r;
}

void expect_same(const UtteranceResult& a, const UtteranceResult& b, const std::string& what) {
  EXPECT_EQ(a.status, b.status) << what;
  EXPECT_EQ(a.text, b.text) << what;
  EXPECT_EQ(a.detected_language, b.detected_language) << what;
  EXPECT_EQ(a.returned_timestamps, b.returned_timestamps) << what;
  EXPECT_EQ(a.has_result, b.has_result) << what;
  ASSERT_EQ(a.segments.size(), b.segments.size()) << what;
  for (size_t i = 0; i < a.segments.size(); ++i) {
    EXPECT_EQ(a.segments[i].text, b.segments[i].text) << what << " segment " << i;
    EXPECT_EQ(a.segments[i].t0_ms, b.segments[i].t0_ms) << what << " segment " << i;
    EXPECT_EQ(a.segments[i].t1_ms, b.segments[i].t1_ms) << what << " segment " << i;
  }
}

struct Greedy {
  transcribe_whisper_run_ext ext;
  transcribe_run_params params;
  Greedy(int32_t timestamps, const char* language) {
    transcribe_whisper_run_ext_init(&ext);
    ext.temperature_increment = 0.0f;  // no fallback
    ext.condition_on_prev_tokens = 0;
    ext.seed = 7;
    transcribe_run_params_init(&params);
    params.timestamps = timestamps;
    params.language = language;
    params.ext = reinterpret_cast<const transcribe_ext_header*>(&ext);
  }
};

transcribe_session* session_on(transcribe_model* m) {
  transcribe_session* s = nullptr;
  EXPECT_EQ(transcribe_session_init(m, nullptr, &s), TRANSCRIBE_OK);
  return s;
}

// At temperature 0 without fallback or earlier text, every utterance of a batch decoded together
// gets the record the single run gives it: with and without timestamps, with the language given
// or detected per utterance, with a prompt; long, missing and empty utterances keep their place.
TEST(WhisperGpu, BatchedRunEqualsTheSerialRun) {
  transcribe_model* gpu = load_on(write_fixture(fixtures::WhisperSpec{}, "batch"), TRANSCRIBE_BACKEND_VULKAN);
  ASSERT_NE(gpu, nullptr);
  transcribe_session* s = session_on(gpu);
  const auto a = chirp(1.0, 300), b = chirp(2.5, 900), c = chirp(4.0, 2000), longer = chirp(40.0, 500);
  const struct {
    int32_t timestamps;
    const char* language;
    const char* prompt;
    std::vector<const std::vector<float>*> audio;
    const char* trace;  // the start of the batch's performance line
  } cases[] = {
      {TRANSCRIBE_TIMESTAMPS_NONE, "en", nullptr, {&a, &b, &c}, "n=3 batched=3 serial=0 tiers=1 want_ts=0"},
      {TRANSCRIBE_TIMESTAMPS_SEGMENT, "en", nullptr, {&a, &b, &c}, "n=3 batched=3 serial=0 tiers=1 want_ts=1"},
      {TRANSCRIBE_TIMESTAMPS_SEGMENT, nullptr, nullptr, {&c, &a, &b}, "n=3 batched=3 serial=0 tiers=1 want_ts=1"},
      {TRANSCRIBE_TIMESTAMPS_NONE, "de", "hello there", {&b, &c}, "n=2 batched=2 serial=0 tiers=1 want_ts=0"},
      {TRANSCRIBE_TIMESTAMPS_SEGMENT, "fr", nullptr, {&a, nullptr, &longer, &b}, "n=4 batched=2 serial=1 tiers=1 want_ts=1"},
  };
  for (const auto& k : cases) {
    const std::string what = std::string(k.language ? k.language : "detected") + "/" + std::to_string(k.timestamps) +
                             "/" + std::to_string(k.audio.size());
    Greedy g(k.timestamps, k.language);
    g.ext.initial_prompt = k.prompt;
    std::vector<UtteranceResult> alone;
    for (const auto* audio : k.audio) {
      if (audio == nullptr) {
        alone.push_back(UtteranceResult{});
        alone.back().status = TRANSCRIBE_ERR_INVALID_ARGUMENT;
      } else {
        alone.push_back(run_alone(s, *audio, g.params));
      }
    }
    ::setenv("TRANSCRIBE_PERF_DEBUG", "1", 1);
    transcribe::test::LogCapture cap;
    const BatchRun r = run_batch_on(s, k.audio, g.params);
    ::unsetenv("TRANSCRIBE_PERF_DEBUG");
    ASSERT_EQ(r.status, TRANSCRIBE_OK) << what;
    EXPECT_TRUE(cap.contains_prefix(std::string("whisper run_batch: ") + k.trace)) << what << ": not decoded together";
    ASSERT_EQ(r.records.size(), alone.size()) << what;
    for (size_t u = 0; u < alone.size(); ++u) expect_same(r.records[u], alone[u], what + " #" + std::to_string(u));
    EXPECT_FALSE(r.records[0].text.empty()) << what;
    if (k.language == nullptr) {
      EXPECT_FALSE(r.records[0].detected_language.empty()) << what;
    }
  }
  transcribe_session_free(s);
  transcribe_model_free(gpu);
}

// A decoder that always picks one text token (the final norm passes only its bias, along which
// only that token's embedding row points): a batched sequence stops after 256 appended tokens,
// or at the end of the key/value window when the decoder context is shorter.
TEST(WhisperGpu, BatchedSequencesStopAtTheirLimits) {
  for (const int context : {448, 64}) {
    fixtures::WhisperSpec spec;
    spec.max_target_positions = context;
    const auto vocab = fixtures::whisper_vocab(spec.multilingual, spec.languages);
    const int32_t letter = static_cast<int32_t>(std::find(vocab.pieces.begin(), vocab.pieces.end(), "a") - vocab.pieces.begin());
    ASSERT_LT(letter, static_cast<int32_t>(vocab.pieces.size()));
    for (const auto& t : fixtures::whisper_tensors(spec)) {
      if (t.name != "dec.token_embd.weight") continue;
      std::vector<float> v = t.values;
      for (size_t row = 0; row * 16 < v.size(); ++row) v[row * 16] = row == static_cast<size_t>(letter) ? 50.0f : 0.0f;
      spec.tensor_values[t.name] = v;
    }
    spec.tensor_values["dec.final_norm.weight"] = std::vector<float>(16, 0.0f);
    std::vector<float> bias(16, 0.0f);
    bias[0] = 1.0f;
    spec.tensor_values["dec.final_norm.bias"] = bias;
    transcribe_model* gpu = load_on(write_fixture(spec, "letter" + std::to_string(context)), TRANSCRIBE_BACKEND_VULKAN);
    ASSERT_NE(gpu, nullptr);
    transcribe_session* s = session_on(gpu);
    Greedy g(TRANSCRIBE_TIMESTAMPS_NONE, "en");
    const auto a = chirp(1.0, 300), b = chirp(2.0, 700);
    const BatchRun r = run_batch_on(s, {&a, &b}, g.params);
    ASSERT_EQ(r.status, TRANSCRIBE_OK);
    ASSERT_EQ(r.records.size(), 2u);
    const size_t prefix = 4;  // SOT, language, task, no timestamps
    const size_t expected = std::min<size_t>(256, 1 + static_cast<size_t>(context) - prefix);
    for (const auto& rec : r.records) EXPECT_EQ(rec.text, std::string(expected, 'a')) << context;
    expect_same(r.records[0], run_alone(s, a, g.params), "alone " + std::to_string(context));
    transcribe_session_free(s);
    transcribe_model_free(gpu);
  }
}

int32_t abort_after(void* user) {
  auto* left = static_cast<int*>(user);
  return (*left)-- <= 0 ? 1 : 0;
}

// Sampling seeds are fixed per utterance index, so a seed of 0 repeats; an abort while encoding
// or decoding, or a step that fails, ends the call with nothing appended; with flash attention
// off every utterance runs alone.
TEST(WhisperGpu, BatchedSeedsAbortAndSerialConfigurations) {
  transcribe_model* gpu = load_on(write_fixture(fixtures::WhisperSpec{}, "seeds"), TRANSCRIBE_BACKEND_VULKAN);
  ASSERT_NE(gpu, nullptr);
  transcribe_session* s = session_on(gpu);
  const auto a = chirp(1.0, 300), b = chirp(2.5, 900);
  Greedy g(TRANSCRIBE_TIMESTAMPS_SEGMENT, "en");
  g.ext.seed = 0;
  g.ext.temperature = 0.8f;
  const BatchRun first = run_batch_on(s, {&a, &b}, g.params), second = run_batch_on(s, {&a, &b}, g.params);
  ASSERT_EQ(first.records.size(), 2u);
  ASSERT_EQ(second.records.size(), 2u);
  EXPECT_EQ(first.kv_sequences, 2);
  for (size_t u = 0; u < 2; ++u) expect_same(first.records[u], second.records[u], "seed 0 #" + std::to_string(u));

  for (const int polls : {0, 1, 6, 12}) {  // 0: before the first encoder pass; 1: before the second
    int left = polls;
    transcribe_set_abort_callback(s, abort_after, &left);
    s->batch_results.clear();
    const float* samples[] = {a.data(), b.data()};
    const int32_t counts[] = {static_cast<int32_t>(a.size()), static_cast<int32_t>(b.size())};
    EXPECT_EQ(gpu->ops->run_batch(s, samples, counts, 2, &g.params), TRANSCRIBE_ERR_ABORTED) << polls;
    EXPECT_TRUE(s->batch_results.empty()) << polls;
    EXPECT_EQ(s->aborted, 1) << polls;
    transcribe_set_abort_callback(s, nullptr, nullptr);
    s->aborted = 0;
  }

  // A step that cannot be computed (a caller's prompt id outside the vocabulary) fails the call.
  Greedy bad(TRANSCRIBE_TIMESTAMPS_SEGMENT, "en");
  const int32_t outside[] = {static_cast<WhisperModel*>(gpu)->hparams.vocab_size + 5};
  bad.ext.prompt_tokens = outside;
  bad.ext.n_prompt_tokens = 1;
  const BatchRun failed = run_batch_on(s, {&a, &b}, bad.params);
  EXPECT_EQ(failed.status, TRANSCRIBE_ERR_GGUF_LOAD);
  EXPECT_TRUE(failed.records.empty());

  static_cast<WhisperSession*>(s)->decoder_flash = false;
  Greedy greedy(TRANSCRIBE_TIMESTAMPS_SEGMENT, "en");
  const BatchRun serial = run_batch_on(s, {&a, &b}, greedy.params);
  ASSERT_EQ(serial.records.size(), 2u);
  EXPECT_EQ(serial.kv_sequences, 1);
  expect_same(serial.records[1], run_alone(s, b, greedy.params), "flash off");
  transcribe_session_free(s);
  transcribe_model_free(gpu);
}

}  // namespace
}  // namespace transcribe::whisper::test
