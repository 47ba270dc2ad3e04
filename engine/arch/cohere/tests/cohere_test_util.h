// Test helpers for the cohere_asr family: fixture files in the test's temporary folder, sessions
// with a chosen context, runs through the engine's interface, and audio.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cohere.h"
#include "cohere_fixtures.h"
#include "loaded_model.h"
#include "transcribe.h"

namespace transcribe::cohere::test {

using fixtures::CohereSpec;
using transcribe::test::Loaded;

inline std::string fixture_path(const std::string& name) { return testing::TempDir() + "/cohere-" + name + ".gguf"; }

inline std::string write_fixture(const CohereSpec& spec, const std::string& name) {
  const std::string path = fixture_path(name);
  EXPECT_TRUE(fixtures::write_cohere(spec, path).has_value()) << name;
  return path;
}

// Loads on `backend` (0: the engine's choice) and makes a one-thread session with `n_ctx` (0: none).
inline void load(const std::string& path, Loaded& l, int32_t n_ctx = 0,
                 transcribe_backend_request backend = TRANSCRIBE_BACKEND_CPU) {
  transcribe::test::load_on(path, l, n_ctx, backend);
}

inline const CohereModel& cm(const Loaded& l) { return *static_cast<const CohereModel*>(l.model); }
inline CohereSession& cs(const Loaded& l) { return *static_cast<CohereSession*>(l.session); }

// `seconds` of a 16 kHz tone with a little noise.
inline std::vector<float> tone(double seconds, double hz = 330.0) {
  std::vector<float> v(static_cast<size_t>(seconds * 16000));
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i) / 16000.0)) +
           0.01f * static_cast<float>(((i * 2654435761u) % 1000) / 1000.0 - 0.5);
  return v;
}

inline transcribe_status run_on(const Loaded& l, const std::vector<float>& audio, const char* language = nullptr) {
  transcribe_run_params p;
  transcribe_run_params_init(&p);
  p.language = language;
  return transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), &p);
}

// A scripted fixture spelling "hello world" (then end-of-stream).
inline CohereSpec hello_world() {
  CohereSpec s;
  s.scripted = true;
  s.script = {"\xE2\x96\x81hello", "\xE2\x96\x81world"};
  return s;
}

}  // namespace transcribe::cohere::test
