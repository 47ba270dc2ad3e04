// Test helpers for the canary family: fixture files in the test's temporary folder, sessions with
// a chosen context and back end, and runs with chosen parameters.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canary.h"
#include "canary_fixtures.h"
#include "fixtures.h"
#include "loaded_model.h"
#include "transcribe.h"

namespace transcribe::canary::test {

using fixtures::CanarySpec;
using transcribe::test::Loaded;

inline std::string write_fixture(const CanarySpec& spec, const std::string& name) {
  const std::string path = testing::TempDir() + "/canary-" + name + ".gguf";
  EXPECT_TRUE(fixtures::write_canary(spec, path).has_value()) << name;
  return path;
}

// Loads on `backend` and makes a one-thread session with `n_ctx` (0: the model's).
inline void open(const std::string& path, Loaded& l, int32_t n_ctx = 0,
                 transcribe_backend_request backend = TRANSCRIBE_BACKEND_CPU) {
  transcribe::test::load_on(path, l, n_ctx, backend);
}

inline const CanaryModel& model_of(const Loaded& l) { return *static_cast<const CanaryModel*>(l.model); }
inline CanarySession& session_of(const Loaded& l) { return *static_cast<CanarySession*>(l.session); }

inline std::vector<float> audio(double seconds, double hz = 330.0) { return fixtures::noisy_tone(seconds, hz); }

inline transcribe_run_params run_params() {
  transcribe_run_params p;
  transcribe_run_params_init(&p);
  return p;
}

// The family's own run (past the engine's checks of the parameters).
inline transcribe_status run_family(const Loaded& l, const std::vector<float>& a, const transcribe_run_params* p) {
  return run(l.session, a.data(), static_cast<int32_t>(a.size()), p);
}

inline std::string text_of(const Loaded& l) { return transcribe_full_text(l.session); }

// A scripted fixture spelling "hello world" (then the end token).
inline CanarySpec hello_world(const std::string& format = "canary2") {
  CanarySpec s;
  s.prompt_format = format;
  s.scripted = true;
  s.script = {"\xE2\x96\x81hello", "\xE2\x96\x81world"};
  return s;
}

}  // namespace transcribe::canary::test
