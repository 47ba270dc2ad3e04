// Test helpers for the granite_speech family: fixture files in the test's temporary folder,
// sessions, runs through the engine's interface, and audio.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "granite.h"
#include "granite_fixtures.h"
#include "loaded_model.h"
#include "transcribe.h"

namespace transcribe::granite::test {

using fixtures::GraniteSpec;
using transcribe::test::Loaded;

inline std::string write_fixture(const GraniteSpec& spec, const std::string& name) {
  const std::string path = testing::TempDir() + "/granite-" + name + ".gguf";
  EXPECT_TRUE(fixtures::write_granite(spec, path).has_value()) << name;
  return path;
}

// Loads on `backend` and makes a one-thread session with `n_ctx` (0: none).
inline void load(const std::string& path, Loaded& l, int32_t n_ctx = 0,
                 transcribe_backend_request backend = TRANSCRIBE_BACKEND_CPU) {
  transcribe::test::load_on(path, l, n_ctx, backend);
}

// Loads on `backend` with a one-thread session of 32-bit cache entries (the precision the
// reference comparisons need).
inline void load_f32(const std::string& path, Loaded& l, transcribe_backend_request backend = TRANSCRIBE_BACKEND_CPU) {
  transcribe::test::load_on(path, l, 0, backend, 1);
}

inline const GraniteModel& gm(const Loaded& l) { return *static_cast<const GraniteModel*>(l.model); }
inline GraniteSession& gs(const Loaded& l) { return *static_cast<GraniteSession*>(l.session); }

// `seconds` of a 16 kHz tone with a little noise.
inline std::vector<float> tone(double seconds, double hz = 330.0) { return fixtures::noisy_tone(seconds, hz); }

inline transcribe_run_params run_params(uint32_t task = 0, const char* target = nullptr,
                                        transcribe_timestamp_kind ts = TRANSCRIBE_TIMESTAMPS_DEFAULT) {
  transcribe_run_params p;
  transcribe_run_params_init(&p);
  p.task = task;
  p.target_language = target;
  p.timestamps = ts;
  return p;
}

inline transcribe_status run_on(const Loaded& l, const std::vector<float>& audio, const transcribe_run_params* p = nullptr) {
  return transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), p);
}

inline GraniteSpec scripted(std::vector<std::string> script = {}, bool with_eos = true) {
  GraniteSpec s;
  s.scripted = true;
  if (!script.empty()) s.script = std::move(script);
  s.script_eos = with_eos;
  return s;
}

// The byte-level piece of a blank, which starts the pieces of words after the first.
inline const std::string kSpace = "\xC4\xA0";

}  // namespace transcribe::granite::test
