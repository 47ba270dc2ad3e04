// Benchmark helper: a synthetic model file loaded on the CPU back end with one session.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "transcribe.h"

namespace transcribe::fixtures {

// Loads `path` on the CPU with a session of `threads` threads, then removes the file; false
// (with a line on standard error) when either step fails.
inline bool load_bench_model(const std::string& path, int threads, transcribe_model*& model,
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
  std::filesystem::remove(path);
  return ok;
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

}  // namespace transcribe::fixtures
