// The whisper run on fixture models: short and long audio as windows with their times, language
// detection, timestamps off and on, the setup errors with their statuses and messages, a decoder
// pass that cannot be computed, the bounded temperature list, and seeded sampling.
#include <gtest/gtest.h>

#include <cmath>

#include "arch.h"
#include "log_capture.h"
#include "run.h"
#include "whisper_model.h"
#include "whisper_test_util.h"

namespace transcribe::whisper::test {
namespace {

const WhisperSession& ws(const Loaded& l) { return *static_cast<const WhisperSession*>(l.session); }

// A decoder that always ends at once: the final norm passes only its bias, a unit vector, and
// only the end-of-text row of the tied embedding points along it.
fixtures::WhisperSpec eot_only() {
  fixtures::WhisperSpec spec;
  const auto eot = fixtures::whisper_vocab(spec.multilingual, spec.languages).ids.eot;
  for (const auto& t : fixtures::whisper_tensors(spec)) {
    if (t.name != "dec.token_embd.weight") continue;
    std::vector<float> v = t.values;
    for (size_t row = 0; row * 16 < v.size(); ++row) v[row * 16] = row == static_cast<size_t>(eot) ? 50.0f : 0.0f;
    spec.tensor_values[t.name] = v;
  }
  spec.tensor_values["dec.final_norm.weight"] = std::vector<float>(16, 0.0f);
  std::vector<float> bias(16, 0.0f);
  bias[0] = 1.0f;
  spec.tensor_values["dec.final_norm.bias"] = bias;
  return spec;
}

TEST(WhisperRun, WindowsAndTheirTimes) {
  Loaded l;
  load(fixtures::WhisperSpec{}, "run", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  transcribe_run_params p;
  transcribe_run_params_init(&p);
  p.timestamps = TRANSCRIBE_TIMESTAMPS_NONE;
  const auto audio = tone(2.0);
  ASSERT_EQ(transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), &p), TRANSCRIBE_OK);
  const WhisperSession& s = ws(l);
  EXPECT_EQ(s.has_result, 1);
  EXPECT_EQ(s.returned_timestamps, 0u);
  ASSERT_EQ(s.segments.size(), 1u);
  EXPECT_EQ(s.segments[0].t1_ms, 0);
  EXPECT_EQ(s.segments[0].text, s.text);
  EXPECT_TRUE(s.detected_language == "en" || s.detected_language == "de" || s.detected_language == "fr")
      << s.detected_language;
  ASSERT_EQ(s.chunk_traces.size(), 1u);
  EXPECT_EQ(s.chunk_traces[0].end_ms, 30000);
  EXPECT_GE(s.encode_us, 0);

  // 45 s: a long-form run of two windows, the second one 15 s long; a caller language is not detected.
  Loaded quiet;
  load(eot_only(), "eot", quiet);
  ASSERT_EQ(quiet.status, TRANSCRIBE_OK);
  p.language = "de";
  p.timestamps = TRANSCRIBE_TIMESTAMPS_SEGMENT;
  const auto longer = tone(45.0);
  ASSERT_EQ(transcribe_run(quiet.session, longer.data(), static_cast<int32_t>(longer.size()), &p), TRANSCRIBE_OK);
  const WhisperSession& q = ws(quiet);
  ASSERT_EQ(q.chunk_traces.size(), 2u);
  EXPECT_EQ(q.chunk_traces[0].start_ms, 0);
  EXPECT_EQ(q.chunk_traces[0].end_ms, 30000);
  EXPECT_EQ(q.chunk_traces[1].start_ms, 30000);
  EXPECT_EQ(q.chunk_traces[1].end_ms, 45000);
  EXPECT_TRUE(q.detected_language.empty());
  EXPECT_TRUE(q.text.empty());
  EXPECT_TRUE(q.segments.empty());
  EXPECT_EQ(q.returned_timestamps, static_cast<uint32_t>(TRANSCRIBE_TIMESTAMPS_SEGMENT));
  EXPECT_EQ(q.kv.n_cross, 1500);
  // The random decoder on the same audio: its timestamps decide the seeks, every window starts
  // where the last one's advance ended, and the last one ends with the audio.
  p.timestamps = TRANSCRIBE_TIMESTAMPS_NONE;
  ASSERT_EQ(transcribe_run(l.session, longer.data(), static_cast<int32_t>(longer.size()), &p), TRANSCRIBE_OK);
  ASSERT_GE(s.chunk_traces.size(), 2u);
  EXPECT_EQ(s.chunk_traces[0].start_ms, 0);
  EXPECT_EQ(s.chunk_traces.back().end_ms, 45000);
  for (const auto& t : s.chunk_traces) EXPECT_EQ(t.end_ms - t.start_ms, std::min<int64_t>(30000, 45000 - t.start_ms));
}

TEST(WhisperRun, SeededSamplingRepeats) {
  Loaded l;
  load(fixtures::WhisperSpec{}, "seeded", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  transcribe_whisper_run_ext e;
  transcribe_whisper_run_ext_init(&e);
  e.temperature = 0.7f;
  e.temperature_increment = 0.0f;
  e.seed = 1234;
  transcribe_run_params p;
  transcribe_run_params_init(&p);
  p.timestamps = TRANSCRIBE_TIMESTAMPS_SEGMENT;
  p.language = "en";
  p.ext = reinterpret_cast<const transcribe_ext_header*>(&e);
  const auto audio = tone(3.0);
  ASSERT_EQ(transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), &p), TRANSCRIBE_OK);
  const std::string first = ws(l).text;
  const float lp = ws(l).chunk_traces.at(0).avg_logprob;
  EXPECT_EQ(ws(l).returned_timestamps, static_cast<uint32_t>(TRANSCRIBE_TIMESTAMPS_SEGMENT));
  EXPECT_EQ(ws(l).chunk_traces.at(0).temperature, 0.7f);
  ASSERT_EQ(transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), &p), TRANSCRIBE_OK);
  EXPECT_EQ(ws(l).text, first);
  EXPECT_EQ(ws(l).chunk_traces.at(0).avg_logprob, lp);
  // A second run with windows of the same length keeps the session's device buffers.
  const vt::Buffer* kv = ws(l).kv.buffer;
  const vt::Buffer* enc = ws(l).enc_out.buffer;
  ASSERT_EQ(transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), &p), TRANSCRIBE_OK);
  EXPECT_EQ(ws(l).kv.buffer, kv);
  EXPECT_EQ(ws(l).enc_out.buffer, enc);
}

TEST(WhisperRun, SetupErrors) {
  Loaded multi, english;
  load(fixtures::WhisperSpec{}, "multi", multi);
  fixtures::WhisperSpec en_spec;
  en_spec.multilingual = false;
  load(en_spec, "english", english);
  ASSERT_EQ(multi.status, TRANSCRIBE_OK);
  ASSERT_EQ(english.status, TRANSCRIBE_OK);
  const int32_t sop = static_cast<const WhisperModel*>(multi.model)->hparams.prev_sot_token_id;
  const int32_t bad_tokens[] = {sop, 5};
  struct Case {
    const char* what;
    bool english;
    std::function<void(transcribe_run_params&, transcribe_whisper_run_ext&)> edit;
    transcribe_status want;
    std::string message;
  } cases[] = {
      {"word timestamps", false, [](auto& p, auto&) { p.timestamps = TRANSCRIBE_TIMESTAMPS_WORD; },
       TRANSCRIBE_ERR_UNSUPPORTED_TIMESTAMPS, ""},
      // The engine's shared checks refuse a language or task the model does not announce.
      {"unknown language", false, [](auto& p, auto&) { p.language = "xx"; }, TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE, ""},
      {"english-only german", true, [](auto& p, auto&) { p.language = "de"; }, TRANSCRIBE_ERR_INVALID_ARGUMENT,
       "whisper run: language 'de' is not supported by this non-multilingual model (only 'en')"},
      {"english-only translate", true, [](auto& p, auto&) { p.task = 1; }, TRANSCRIBE_ERR_UNSUPPORTED_TASK, ""},
      {"all segments alone", false, [](auto&, auto& e) { e.prompt_condition = 1; }, TRANSCRIBE_ERR_INVALID_ARGUMENT,
       "whisper run: prompt_condition=ALL_SEGMENTS requires condition_on_prev_tokens=true (HF parity)"},
      {"prompt tokens with sop", false,
       [&](auto&, auto& e) {
         e.prompt_tokens = bad_tokens;
         e.n_prompt_tokens = 2;
       },
       TRANSCRIBE_ERR_INVALID_ARGUMENT,
       "whisper run: prompt_tokens must not include <|startofprev|> (id " + std::to_string(sop) +
           ") at index 0; the library prepends it. See transcribe_whisper_run_ext docs."},
      {"special piece in the prompt", false, [](auto&, auto& e) { e.initial_prompt = "say <|endoftext|> now"; },
       TRANSCRIBE_ERR_INVALID_ARGUMENT, ""},
      {"short extension", false, [](auto&, auto& e) { e.struct_size = 64; }, TRANSCRIBE_ERR_STRUCT_SIZE, ""},
  };
  const auto audio = tone(1.0);
  for (const auto& c : cases) {
    transcribe_whisper_run_ext e;
    transcribe_whisper_run_ext_init(&e);
    transcribe_run_params p;
    transcribe_run_params_init(&p);
    p.ext = reinterpret_cast<const transcribe_ext_header*>(&e);
    c.edit(p, e);
    transcribe::test::LogCapture logs;
    const Loaded& l = c.english ? english : multi;
    EXPECT_EQ(transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), &p), c.want) << c.what;
    if (!c.message.empty()) {
      EXPECT_TRUE(logs.contains(c.message)) << c.what;
    }
  }
  // A blank prompt is no prompt, and "en" on the English-only model adds no token.
  transcribe_whisper_run_ext e;
  transcribe_whisper_run_ext_init(&e);
  e.initial_prompt = " \t\n";
  transcribe_run_params p;
  transcribe_run_params_init(&p);
  p.ext = reinterpret_cast<const transcribe_ext_header*>(&e);
  p.language = "en";
  EXPECT_EQ(transcribe_run(english.session, audio.data(), static_cast<int32_t>(audio.size()), &p), TRANSCRIBE_OK);
}

// A start token outside the vocabulary cannot be embedded: without a language the one-token
// pass of the language detection fails before any cross keys and values are made, so the run
// ends with status 4 and no detected language; with the language given, detection is skipped and
// the prompt pass fails after the cross pass.
TEST(WhisperRun, StartTokenOutsideTheVocabularyFailsTheDecoderPass) {
  fixtures::WhisperSpec spec;
  const uint32_t vocab = static_cast<uint32_t>(fixtures::whisper_vocab(spec.multilingual, spec.languages).ids.vocab_size);
  spec.edit_keys = [vocab](vt::gguf::Writer& w) { w.set<uint32_t>("stt.whisper.decoder_start_token_id", vocab); };
  Loaded l;
  load(spec, "sot-outside", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto audio = tone(1.0);
  const struct {
    const char* language;
    int32_t cross_passes;
  } cases[] = {{nullptr, 0}, {"en", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language ? c.language : "detect");
    transcribe_run_params p;
    transcribe_run_params_init(&p);
    p.language = c.language;
    transcribe::test::LogCapture logs;
    EXPECT_EQ(transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), &p), TRANSCRIBE_ERR_GGUF_LOAD);
    EXPECT_TRUE(logs.contains_prefix("get_rows: row " + std::to_string(vocab) + " out of range"));
    EXPECT_EQ(ws(l).perf.count[kEncCompute], 1);
    EXPECT_EQ(ws(l).perf.count[kCrossCompute], c.cross_passes);
    EXPECT_EQ(ws(l).detected_language, "");
    EXPECT_EQ(ws(l).has_result, 0);
  }
}

TEST(WhisperRun, TemperatureListIsBounded) {
  struct Case {
    float start, increment;
    size_t size;
    float last;
  } cases[] = {
      {0.0f, 0.2f, 6, 1.0f},  {0.0f, 0.1f, 11, 1.0f}, {0.0f, 1e-9f, 11, 0.0f}, {0.5f, 0.0f, 1, 0.5f},
      {2.0f, 0.2f, 1, 2.0f},  {0.0f, -0.2f, 1, 0.0f},
  };
  for (const auto& c : cases) {
    const auto list = temperature_list(c.start, c.increment);
    EXPECT_EQ(list.size(), c.size) << c.start << " " << c.increment;
    EXPECT_NEAR(list.back(), c.last, 1e-5) << c.start << " " << c.increment;
  }
  EXPECT_EQ(temperature_list(-1e9f, 0.2f).size(), kMaxTemperatures);
}

// The performance trace: its switch, its line count, and the counters of a run that ends at the
// first step (one window, one encoder, cross and prompt pass; the first pick may not be the end).
TEST(WhisperRun, PerformanceTrace) {
  Loaded l;
  load(eot_only(), "perf", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto audio = tone(1.0);
  const struct {
    const char* value;  // null: unset
    size_t lines;
  } cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"0cpu", 0}, {"1", 6}, {"yes", 6}, {"cpu", 9}, {"all", 9}, {"1,cpu", 9},
               {"overall", 9}};
  for (const auto& c : cases) {
    if (c.value) ::setenv("TRANSCRIBE_PERF_DEBUG", c.value, 1);
    else ::unsetenv("TRANSCRIBE_PERF_DEBUG");
    transcribe::test::LogCapture cap;
    transcribe_whisper_run_ext e;  // one attempt
    transcribe_whisper_run_ext_init(&e);
    e.temperature_increment = 0.0f;
    transcribe_run_params p;
    transcribe_run_params_init(&p);
    p.language = "en";
    p.ext = reinterpret_cast<const transcribe_ext_header*>(&e);
    ASSERT_EQ(transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), &p), TRANSCRIBE_OK);
    size_t lines = 0;
    for (const auto& line : cap.lines()) lines += line.text.rfind("[whisper-perf] ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(lines, c.lines) << (c.value ? c.value : "unset");
    if (c.lines > 0) {
      EXPECT_TRUE(cap.contains_prefix("[whisper-perf] chunks=1  encs=1  crosses=1  prompts=1  steps=1"));
    }
  }
  ::unsetenv("TRANSCRIBE_PERF_DEBUG");
  // The counters start again with every run.
  const PerfCounters& perf = ws(l).perf;
  EXPECT_EQ(perf.chunks, 1);
  for (PerfPhase ph : {kEncBuild, kEncAlloc, kEncCompute, kCrossBuild, kCrossAlloc, kCrossCompute, kPromptBuild,
                       kPromptAlloc, kPromptCompute, kPromptCpu, kPromptSuppress, kPromptTs, kPromptSample, kStepBuild,
                       kStepAlloc, kStepCompute, kStepTget, kStepCpu, kStepSample})
    EXPECT_EQ(perf.count[ph], 1) << ph;
  EXPECT_EQ(perf.count[kPromptTget], 2);  // the no-speech row and the last row
  for (PerfPhase ph : {kEncTget, kPromptLogprob, kStepLogprob})
    EXPECT_EQ(perf.count[ph], 0) << ph;
  EXPECT_EQ(perf.total_us[kEncTget], 0u);
}

// Several utterances at once on the CPU: one by one through the single run, records in input
// order, a missing one refused alone.
TEST(WhisperRun, BatchOnTheCpuRunsEachUtteranceAlone) {
  Loaded l;
  load(fixtures::WhisperSpec{}, "batch", l, 1);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  transcribe_whisper_run_ext e;
  transcribe_whisper_run_ext_init(&e);
  e.temperature_increment = 0.0f;
  e.seed = 7;
  transcribe_run_params p;
  transcribe_run_params_init(&p);
  p.language = "en";
  p.timestamps = TRANSCRIBE_TIMESTAMPS_SEGMENT;
  p.ext = reinterpret_cast<const transcribe_ext_header*>(&e);
  const auto a = tone(1.0), b = tone(2.5);
  std::vector<std::string> alone;
  for (const auto* audio : {&a, &b}) {
    ASSERT_EQ(transcribe_run(l.session, audio->data(), static_cast<int32_t>(audio->size()), &p), TRANSCRIBE_OK);
    alone.push_back(ws(l).text);
  }
  const float* samples[] = {a.data(), nullptr, b.data()};
  const int32_t counts[] = {static_cast<int32_t>(a.size()), 100, static_cast<int32_t>(b.size())};
  auto* run_batch = l.model->ops->run_batch;
  ASSERT_NE(run_batch, nullptr);
  l.session->batch_results.clear();
  ASSERT_EQ(run_batch(l.session, samples, counts, 3, &p), TRANSCRIBE_OK);
  const auto& r = l.session->batch_results;
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].status, 0);
  EXPECT_EQ(r[0].text, alone[0]);
  EXPECT_EQ(r[1].status, TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(r[1].text.empty());
  EXPECT_EQ(r[2].status, 0);
  EXPECT_EQ(r[2].text, alone[1]);
  EXPECT_EQ(r[2].returned_timestamps, static_cast<uint32_t>(TRANSCRIBE_TIMESTAMPS_SEGMENT));
  // Calls it refuses as a whole append nothing.
  transcribe_whisper_run_ext bad = e;
  bad.kind = fourcc("XXXX");
  p.ext = reinterpret_cast<const transcribe_ext_header*>(&bad);
  EXPECT_NE(run_batch(l.session, samples, counts, 3, &p), TRANSCRIBE_OK);
  EXPECT_EQ(run_batch(l.session, samples, counts, 0, &p), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(run_batch(l.session, nullptr, counts, 3, &p), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(r.size(), 3u);
}

}  // namespace
}  // namespace transcribe::whisper::test
