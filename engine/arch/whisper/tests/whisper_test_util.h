// Test helpers for the whisper family: writing fixture files into the test's temporary folder
// and loading them through the engine's interface.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "loaded_model.h"
#include "transcribe.h"
#include "whisper_fixtures.h"

namespace transcribe::whisper::test {

inline std::string write_fixture(const fixtures::WhisperSpec& spec, const std::string& name) {
  const std::string path = testing::TempDir() + "/" + name + ".gguf";
  auto r = fixtures::write_whisper(spec, path);
  EXPECT_TRUE(r.has_value()) << name;
  return path;
}

using transcribe::test::Loaded;

// The value a masked logit or attention weight takes.
inline constexpr float kNegInf = -std::numeric_limits<float>::infinity();

// `seconds` of a 440 Hz tone at 16 kHz.
inline std::vector<float> tone(double seconds) {
  std::vector<float> v(static_cast<size_t>(seconds * 16000));
  for (size_t i = 0; i < v.size(); ++i) v[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 440.0 * double(i) / 16000.0));
  return v;
}

inline void load(const fixtures::WhisperSpec& spec, const std::string& name, Loaded& l, int threads = 2) {
  transcribe::test::load_file(write_fixture(spec, name), l, threads);
}

}  // namespace transcribe::whisper::test
