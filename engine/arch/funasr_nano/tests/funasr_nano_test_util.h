// Test helpers for the funasr_nano family: fixture files in the test's temporary folder, sessions,
// runs through the engine's interface, and audio.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "funasr_nano.h"
#include "funasr_nano_fixtures.h"
#include "loaded_model.h"
#include "transcribe.h"

namespace transcribe::funasr_nano::test {

using fixtures::FunasrNanoSpec;
using transcribe::test::Loaded;

inline std::string write_fixture(const FunasrNanoSpec& spec, const std::string& name) {
  const std::string path = testing::TempDir() + "/funasr-nano-" + name + ".gguf";
  EXPECT_TRUE(fixtures::write_funasr_nano(spec, path).has_value()) << name;
  return path;
}

// Loads on the CPU and makes a one-thread session with `n_ctx` (0: none).
inline void load(const std::string& path, Loaded& l, int32_t n_ctx = 0) {
  transcribe::test::load_on(path, l, n_ctx, TRANSCRIBE_BACKEND_CPU);
}

inline const FunAsrNanoModel& fm(const Loaded& l) { return *static_cast<const FunAsrNanoModel*>(l.model); }
inline FunAsrNanoSession& fs(const Loaded& l) { return *static_cast<FunAsrNanoSession*>(l.session); }

// `seconds` of a 16 kHz tone with a little noise.
inline std::vector<float> tone(double seconds, double hz = 330.0) {
  std::vector<float> v(static_cast<size_t>(seconds * 16000));
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i) / 16000.0)) +
           0.01f * static_cast<float>(((i * 2654435761u) % 1000) / 1000.0 - 0.5);
  return v;
}

inline FunasrNanoSpec scripted(bool with_eos = true) {
  FunasrNanoSpec s;
  s.scripted = true;
  s.script_eos = with_eos;
  return s;
}

}  // namespace transcribe::funasr_nano::test
