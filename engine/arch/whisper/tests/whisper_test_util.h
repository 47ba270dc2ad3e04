// Test helpers for the whisper family: writing fixture files into the test's temporary folder
// and loading them through the engine's interface.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "transcribe.h"
#include "whisper_fixtures.h"

namespace transcribe::whisper::test {

inline std::string write_fixture(const fixtures::WhisperSpec& spec, const std::string& name) {
  const std::string path = testing::TempDir() + "/" + name + ".gguf";
  auto r = fixtures::write_whisper(spec, path);
  EXPECT_TRUE(r.has_value()) << name;
  return path;
}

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

inline void load(const fixtures::WhisperSpec& spec, const std::string& name, Loaded& l, int threads = 2) {
  l.status = transcribe_model_load_file(write_fixture(spec, name).c_str(), nullptr, &l.model);
  if (l.status != TRANSCRIBE_OK) return;
  transcribe_session_params p;
  transcribe_session_params_init(&p);
  p.n_threads = threads;
  l.status = transcribe_session_init(l.model, &p, &l.session);
}

}  // namespace transcribe::whisper::test
