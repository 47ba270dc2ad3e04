// Benchmark helper: a synthetic model file loaded on the CPU back end with one session.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "transcribe.h"

namespace transcribe::fixtures {

// Loads `path` on the CPU with a session of `threads` threads; false (with a line on standard
// error) when either step fails.
inline bool open_bench_model(const std::string& path, int threads, transcribe_model*& model,
                             transcribe_session*& session) {
  transcribe_model_load_params lp;
  transcribe_model_load_params_init(&lp);
  lp.backend = TRANSCRIBE_BACKEND_CPU;
  transcribe_session_params sp;
  transcribe_session_params_init(&sp);
  sp.n_threads = threads;
  const bool ok = transcribe_model_load_file(path.c_str(), &lp, &model) == TRANSCRIBE_OK &&
                  transcribe_session_init(model, &sp, &session) == TRANSCRIBE_OK;
  if (!ok) std::fprintf(stderr, "cannot load %s\n", path.c_str());
  return ok;
}

// open_bench_model, then removes the file (a synthetic model written for the run).
inline bool load_bench_model(const std::string& path, int threads, transcribe_model*& model,
                             transcribe_session*& session) {
  const bool ok = open_bench_model(path, threads, model, session);
  std::filesystem::remove(path);
  return ok;
}

// The benchmarks' log sink: the engine's warnings and errors on standard error.
inline void print_problem(uint32_t level, const char* message) {
  if (level == TRANSCRIBE_LOG_WARN || level == TRANSCRIBE_LOG_ERROR) std::fprintf(stderr, "%s\n", message);
}

// Writes a synthetic model with `write(path)` (true, or a value that tests true, on success) into a
// temporary folder of its own (`name` and the process id), loads it as load_bench_model does and
// removes the folder; false (with a line on standard error) when a step fails.
template <typename Write>
bool write_bench_model(const std::string& name, const Write& write, int threads, transcribe_model*& model,
                       transcribe_session*& session) {
  const auto dir = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "model.gguf").string();
  std::printf("writing the synthetic model...\n");
  bool ok = static_cast<bool>(write(path));
  if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  ok = ok && load_bench_model(path, threads, model, session);
  std::filesystem::remove_all(dir);
  return ok;
}

// write_bench_model with the engine's log on print_problem.
template <typename Write>
bool write_and_load_bench_model(const std::string& name, const Write& write, int threads, transcribe_model*& model,
                                transcribe_session*& session) {
  transcribe_log_set([](uint32_t level, const char* m, void*) { print_problem(level, m); }, nullptr);
  return write_bench_model(name, write, threads, model, session);
}

// The fastest of two timed runs of `audio` after an untimed first one (which also sizes the
// buffers), in seconds; a negative value when a run fails (with a line on standard error).
inline double best_run_seconds(transcribe_session* session, const std::vector<float>& audio) {
  double best = 1e30;
  for (int r = 0; r < 3; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    if (transcribe_run(session, audio.data(), static_cast<int32_t>(audio.size()), nullptr) != TRANSCRIBE_OK) {
      std::fprintf(stderr, "run failed\n");
      return -1.0;
    }
    if (r > 0) best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// A benchmark's synthetic model, loaded, with the timed run of its audio. Frees both when it goes.
struct BenchRun {
  transcribe_model* model = nullptr;
  transcribe_session* session = nullptr;
  double wall = -1.0;  // seconds of the best timed run
  transcribe_timings timings{};
  BenchRun() = default;
  BenchRun(const BenchRun&) = delete;
  BenchRun& operator=(const BenchRun&) = delete;
  ~BenchRun() {
    transcribe_session_free(session);
    transcribe_model_free(model);
  }
};

// Receives every engine log line during a benchmark run.
using BenchLogLine = void (*)(uint32_t level, const char* line);

// `write` makes the model file in a private temporary folder named after `name` (removed again once
// loaded); it is loaded on the CPU with a session of `threads` threads and runs `audio` as
// best_run_seconds does, leaving the stage times of the last run. Warnings and errors of the engine
// log go to standard error, and every line to `on_line` when given. False (with a line on standard
// error) when a step fails.
inline bool run_synthetic_model(const std::string& name, const std::function<bool(const std::string&)>& write,
                                int threads, const std::vector<float>& audio, BenchRun& out,
                                BenchLogLine on_line = nullptr) {
  const auto dir = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "model.gguf").string();
  std::printf("writing the synthetic model...\n");
  if (!write(path)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::filesystem::remove_all(dir);
    return false;
  }
  static BenchLogLine hook = nullptr;
  hook = on_line;
  transcribe_log_set([](uint32_t level, const char* m, void*) {
    if (level == TRANSCRIBE_LOG_WARN || level == TRANSCRIBE_LOG_ERROR) std::fprintf(stderr, "%s\n", m);
    if (hook != nullptr) hook(level, m);
  }, nullptr);
  const bool loaded = load_bench_model(path, threads, out.model, out.session);
  std::filesystem::remove_all(dir);
  if (!loaded) return false;
  out.wall = best_run_seconds(out.session, audio);
  if (out.wall < 0) return false;
  transcribe_timings_init(&out.timings);
  transcribe_get_timings(out.session, &out.timings);
  return true;
}

// `seconds` of 16 kHz audio shaped like speech: a gliding tone under a 3 Hz envelope with a little
// seeded noise.
inline std::vector<float> speechlike_audio(double seconds) {
  std::vector<float> v(static_cast<size_t>(seconds * 16000));
  uint32_t x = 12345;
  for (size_t i = 0; i < v.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    const double t = static_cast<double>(i) / 16000.0;
    const double env = 0.5 + 0.5 * std::sin(2 * M_PI * 3.0 * t);
    v[i] = static_cast<float>(env * (0.2 * std::sin(2 * M_PI * (200 + 80 * std::sin(t)) * t) +
                                     0.05 * ((x >> 8) / 16777216.0 - 0.5)));
  }
  return v;
}

// The fastest timed run (best_run_seconds) of `seconds` of speech-like audio in `wall` and the
// session's stage times after the runs in `tm`; false when a run fails.
inline bool time_runs(transcribe_session* session, double seconds, double& wall, transcribe_timings& tm) {
  wall = best_run_seconds(session, speechlike_audio(seconds));
  if (wall < 0) return false;
  transcribe_timings_init(&tm);
  transcribe_get_timings(session, &tm);
  return true;
}

// A bench's synthetic model (write_and_load_bench_model, on the CPU with `threads` threads):
// `seconds` of speech-like audio are timed and "<family>_stage_ms_t<threads> …" and
// "<family>_rtf_t<threads> …" printed; false (with a line on standard error) when a step fails.
template <typename Write>
bool time_bench_model(const char* family, int threads, double seconds, const Write& write) {
  transcribe_model* model = nullptr;
  transcribe_session* session = nullptr;
  double wall = -1.0;
  transcribe_timings tm;
  const bool ok = write_and_load_bench_model(std::string(family) + "-bench", write, threads, model, session) &&
                  time_runs(session, seconds, wall, tm);
  if (ok) {
    std::printf("%s_stage_ms_t%d mel %.0f encode %.0f decode %.0f (%d tokens)\n", family, threads, tm.mel_ms,
                tm.encode_ms, tm.decode_ms, transcribe_n_tokens(session));
    std::printf("%s_rtf_t%d %.4f\n", family, threads, wall / seconds);
  }
  transcribe_session_free(session);
  transcribe_model_free(model);
  return ok;
}

// The sizes of a conformer encoder that subsamples by 8.
struct ConformerDims {
  int layers, d_model, d_ff, channels, mels;
};

// Flops of such an encoder's matrix products for T encoder frames (the pre-encode convolutions as
// products too): two per multiply-add.
inline double conformer_encoder_flops(double T, const ConformerDims& c) {
  const double T_mel = T * 8, d = c.d_model, ff = c.d_ff, ch = c.channels, mels = c.mels;
  double f = 9.0 * ch * (T_mel / 2) * (mels / 2);  // conv 0 (1 → ch, 3×3)
  f += ch * ch * (T_mel / 4) * (mels / 4);         // conv 3 (pointwise)
  f += ch * ch * (T_mel / 8) * (mels / 8);         // conv 6 (pointwise)
  f += ch * (mels / 8) * d * T;                    // pre-encode output
  double layer = 2 * 2.0 * d * ff * T;             // two feed-forward halves, two products each
  layer += 4.0 * d * d * T + d * d * (2 * T - 1);  // q, k, v, out and the positions
  layer += 2.0 * T * T * d + T * (2 * T - 1) * d;  // scores, values, position scores
  layer += d * 2.0 * d * T + d * d * T;            // pointwise convolutions
  return 2.0 * (f + c.layers * layer);
}

}  // namespace transcribe::fixtures
