// Test helpers for the parakeet family: writing fixture files into the test's temporary folder,
// loading them through the engine's interface, and tones and silence as audio.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "parakeet_fixtures.h"
#include "loaded_model.h"
#include "parakeet_model.h"
#include "transcribe.h"

namespace transcribe::parakeet::test {

inline std::string fixture_path(const std::string& name) { return testing::TempDir() + "/" + name + ".gguf"; }

inline std::string write_fixture(const fixtures::ParakeetSpec& spec, const std::string& name) {
  const std::string path = fixture_path(name);
  auto r = fixtures::write_parakeet(spec, path);
  EXPECT_TRUE(r.has_value()) << name;
  return path;
}

using transcribe::test::Loaded;

// The parakeet model behind a loaded handle.
inline const ParakeetModel& pm(const Loaded& l) { return *static_cast<const ParakeetModel*>(l.model); }

inline void load(const fixtures::ParakeetSpec& spec, const std::string& name, Loaded& l, int threads = 2) {
  transcribe::test::load_file(write_fixture(spec, name), l, threads);
}

// `seconds` of a tone at `hz` (amplitude 0.3), 16 kHz.
inline std::vector<float> tone(double seconds, double hz, uint32_t seed = 0) {
  std::vector<float> v(static_cast<size_t>(seconds * 16000));
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * hz * (static_cast<double>(i) + seed) / 16000.0)) +
           0.01f * static_cast<float>(((i * 2654435761u + seed) % 1000) / 1000.0 - 0.5);
  return v;
}

// The three scripted pieces "▁he" (2 frames), "llo" (1), "▁world" (2).
inline std::vector<std::pair<std::string, int>> hello_world_script() {
  return {{"\xE2\x96\x81he", 2}, {"llo", 1}, {"\xE2\x96\x81world", 2}};
}

}  // namespace transcribe::parakeet::test
