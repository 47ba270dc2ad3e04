// Test helpers for the canary_qwen family: fixture files in the test's temporary folder, loading
// on a chosen back end, runs through the engine's interface, and audio.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canary_qwen.h"
#include "canary_qwen_fixtures.h"
#include "fixtures.h"
#include "loaded_model.h"
#include "transcribe.h"

namespace transcribe::canary_qwen::test {

using fixtures::CanaryQwenSpec;
using transcribe::test::Loaded;

inline std::string write_fixture(const CanaryQwenSpec& spec, const std::string& name) {
  const std::string path = testing::TempDir() + "/canary-qwen-" + name + ".gguf";
  EXPECT_TRUE(fixtures::write_canary_qwen(spec, path).has_value()) << name;
  return path;
}

// Loads on `backend` and makes a one-thread session with `n_ctx` (0: none).
inline void load(const std::string& path, Loaded& l, int32_t n_ctx = 0,
                 transcribe_backend_request backend = TRANSCRIBE_BACKEND_CPU) {
  transcribe::test::load_on(path, l, n_ctx, backend);
}

inline const CanaryQwenModel& cm(const Loaded& l) { return *static_cast<const CanaryQwenModel*>(l.model); }
inline CanaryQwenSession& cs(const Loaded& l) { return *static_cast<CanaryQwenSession*>(l.session); }

inline std::vector<float> tone(double seconds, double hz = 330.0) { return fixtures::noisy_tone(seconds, hz); }

inline transcribe_status run_on(const Loaded& l, const std::vector<float>& audio) {
  transcribe_run_params p;
  transcribe_run_params_init(&p);
  return transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), &p);
}

inline std::string text_of(const Loaded& l) {
  const char* t = transcribe_full_text(l.session);
  return t != nullptr ? t : "";
}

inline CanaryQwenSpec scripted(bool with_eos = true) {
  CanaryQwenSpec s;
  s.scripted = true;
  s.script_eos = with_eos;
  return s;
}

}  // namespace transcribe::canary_qwen::test
