// Benchmark helper: a synthetic model file loaded on the CPU back end with one session.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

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

}  // namespace transcribe::fixtures
