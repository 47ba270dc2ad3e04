// Test helpers for the realtime voxtral family: fixture files in the test's temporary folder and
// models loaded through the family's own entry points (the request made as the engine makes it).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "arch.h"
#include "backend.h"
#include "gguf_kv.h"
#include "transcribe.h"
#include "voxtral_realtime.h"
#include "voxtral_realtime_fixtures.h"

namespace transcribe::voxtral_realtime::test {

using fixtures::VoxtralRealtimeSpec;

inline std::string write_fixture(const VoxtralRealtimeSpec& spec, const std::string& name) {
  const std::string path = testing::TempDir() + "/vrt-" + name + ".gguf";
  EXPECT_TRUE(fixtures::write_voxtral_realtime(spec, path).has_value()) << name;
  return path;
}

// A noisy 330 Hz tone of `seconds` at 16 kHz.
inline std::vector<float> tone(double seconds) { return fixtures::noisy_tone(seconds, 330.0); }

// The model of `path` on the CPU, or null with the status in `st`.
struct Held {
  transcribe_model* model = nullptr;
  transcribe_session* session = nullptr;
  transcribe_status status = TRANSCRIBE_OK;
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    transcribe_session_free(session);
    transcribe_model_free(model);
  }
  Model& m() const { return *static_cast<Model*>(model); }
  Session& s() const { return *static_cast<Session*>(session); }
};

inline transcribe_status load_direct(const std::string& path, transcribe_model** out) {
  backend_init_once();
  transcribe_load_request req;
  req.path = path;
  auto file = vt::gguf::open(path);
  if (!file) return TRANSCRIBE_ERR_GGUF_LOAD;
  req.gguf = std::make_shared<const vt::gguf::File>(std::move(*file));
  kv_get_str(*req.gguf, "general.architecture", req.architecture);
  kv_get_str(*req.gguf, "stt.variant", req.variant);
  transcribe_model_load_params lp;
  transcribe_model_load_params_init(&lp);
  lp.backend = TRANSCRIBE_BACKEND_CPU;
  return load(&req, &lp, out);
}

// Loads and, when `session`, makes a one-thread session.
inline void load_held(const std::string& path, Held& h, bool session = true) {
  h.status = load_direct(path, &h.model);
  if (h.status != TRANSCRIBE_OK || !session) return;
  transcribe_session_params p;
  transcribe_session_params_init(&p);
  p.n_threads = 1;
  h.status = init_context(h.model, &p, &h.session);
}

}  // namespace transcribe::voxtral_realtime::test
