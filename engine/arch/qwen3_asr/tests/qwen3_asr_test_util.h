// Test helpers for the qwen3_asr family: fixture files in the test's temporary folder, sessions,
// runs through the engine's interface, and audio.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "loaded_model.h"
#include "qwen3_asr.h"
#include "qwen3_asr_fixtures.h"
#include "transcribe.h"

namespace transcribe::qwen3_asr::test {

using fixtures::Qwen3AsrSpec;
using transcribe::test::Loaded;

inline std::string write_fixture(const Qwen3AsrSpec& spec, const std::string& name) {
  const std::string path = testing::TempDir() + "/qwen3-asr-" + name + ".gguf";
  EXPECT_TRUE(fixtures::write_qwen3_asr(spec, path).has_value()) << name;
  return path;
}

// Loads on the CPU and makes a one-thread session with `n_ctx` (0: none).
inline void load(const std::string& path, Loaded& l, int32_t n_ctx = 0) {
  transcribe::test::load_on(path, l, n_ctx, TRANSCRIBE_BACKEND_CPU);
}

inline const QwenAsrModel& qm(const Loaded& l) { return *static_cast<const QwenAsrModel*>(l.model); }
inline QwenAsrSession& qs(const Loaded& l) { return *static_cast<QwenAsrSession*>(l.session); }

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

inline Qwen3AsrSpec scripted(bool with_eos = true) {
  Qwen3AsrSpec s;
  s.scripted = true;
  s.script_eos = with_eos;
  return s;
}

}  // namespace transcribe::qwen3_asr::test
