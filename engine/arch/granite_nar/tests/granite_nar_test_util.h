// Test helpers for the non-autoregressive granite_speech family: fixture files in the test's
// temporary folder, sessions, runs through the engine's interface, and audio.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "granite_nar.h"
#include "granite_nar_fixtures.h"
#include "loaded_model.h"
#include "transcribe.h"

namespace transcribe::granite_nar::test {

using fixtures::GraniteNarSpec;
using transcribe::test::Loaded;

inline std::string write_fixture(const GraniteNarSpec& spec, const std::string& name) {
  const std::string path = testing::TempDir() + "/granite-nar-" + name + ".gguf";
  EXPECT_TRUE(fixtures::write_granite_nar(spec, path).has_value()) << name;
  return path;
}

// Loads on `backend` and makes a one-thread session with `n_ctx` (0: none).
inline void load(const std::string& path, Loaded& l, int32_t n_ctx = 0,
                 transcribe_backend_request backend = TRANSCRIBE_BACKEND_CPU) {
  transcribe::test::load_on(path, l, n_ctx, backend);
}

inline const GraniteNarModel& nm(const Loaded& l) { return *static_cast<const GraniteNarModel*>(l.model); }
inline GraniteNarSession& ns(const Loaded& l) { return *static_cast<GraniteNarSession*>(l.session); }

inline std::vector<float> tone(double seconds, double hz = 330.0) { return fixtures::noisy_tone(seconds, hz); }

inline transcribe_status run_on(const Loaded& l, const std::vector<float>& audio) {
  return transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), nullptr);
}

inline GraniteNarSpec scripted(bool silent = false) {
  GraniteNarSpec s;
  s.scripted = true;
  s.silent = silent;
  return s;
}

}  // namespace transcribe::granite_nar::test
