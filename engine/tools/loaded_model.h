// Test helper: a model file loaded through the engine's interface with one session, both freed
// when the holder goes.
#pragma once

#include <string>

#include "transcribe.h"

namespace transcribe::test {

struct Loaded {
  transcribe_model* model = nullptr;
  transcribe_session* session = nullptr;
  transcribe_status status = TRANSCRIBE_OK;
  Loaded() = default;
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
  ~Loaded() {
    transcribe_session_free(session);
    transcribe_model_free(model);
  }
};

// Loads `path` into `l` and makes a session with `threads` threads; `l.status` tells how far it got.
inline void load_file(const std::string& path, Loaded& l, int threads = 2) {
  l.status = transcribe_model_load_file(path.c_str(), nullptr, &l.model);
  if (l.status != TRANSCRIBE_OK) return;
  transcribe_session_params p;
  transcribe_session_params_init(&p);
  p.n_threads = threads;
  l.status = transcribe_session_init(l.model, &p, &l.session);
}

// Loads `path` on `backend` into `l` and makes a one-thread session with the context `n_ctx` (0: the
// model's own) and `compute_type` (1: 32-bit cache entries where a family keeps a cache).
inline void load_on(const std::string& path, Loaded& l, int32_t n_ctx, transcribe_backend_request backend,
                    uint32_t compute_type = 0) {
  transcribe_model_load_params lp;
  transcribe_model_load_params_init(&lp);
  lp.backend = backend;
  l.status = transcribe_model_load_file(path.c_str(), &lp, &l.model);
  if (l.status != TRANSCRIBE_OK) return;
  transcribe_session_params p;
  transcribe_session_params_init(&p);
  p.n_threads = 1;
  p.n_ctx = n_ctx;
  p.compute_type = compute_type;
  l.status = transcribe_session_init(l.model, &p, &l.session);
}

}  // namespace transcribe::test
