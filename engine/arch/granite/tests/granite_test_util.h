// Test helpers for the granite_speech family: fixture files in the test's temporary folder,
// sessions, runs through the engine's interface, and audio.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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

inline const GraniteModel& gm(const Loaded& l) { return *static_cast<const GraniteModel*>(l.model); }
inline GraniteSession& gs(const Loaded& l) { return *static_cast<GraniteSession*>(l.session); }

// `seconds` of a 16 kHz tone with a little noise.
inline std::vector<float> tone(double seconds, double hz = 330.0) {
  std::vector<float> v(static_cast<size_t>(seconds * 16000));
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i) / 16000.0)) +
           0.01f * static_cast<float>(((i * 2654435761u) % 1000) / 1000.0 - 0.5);
  return v;
}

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
