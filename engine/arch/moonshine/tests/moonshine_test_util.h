// Test helpers for the moonshine family: fixture files in the test's temporary folder, loading
// them through the engine's interface, tones, and the scripted "hello world" decoder.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "loaded_model.h"
#include "moonshine_fixtures.h"
#include "transcribe.h"

namespace transcribe::moonshine::test {

using transcribe::test::Loaded;

inline std::string write_fixture(const fixtures::MoonshineSpec& spec, const std::string& name) {
  const std::string path = testing::TempDir() + "/" + name + ".gguf";
  auto r = fixtures::write_moonshine(spec, path);
  EXPECT_TRUE(r.has_value()) << name;
  return path;
}

inline void load(const fixtures::MoonshineSpec& spec, const std::string& name, Loaded& l, int threads = 2) {
  transcribe::test::load_file(write_fixture(spec, name), l, threads);
}

// `seconds` of a tone with a little seeded noise.
inline std::vector<float> tone(double seconds, double hz, unsigned seed = 1) {
  std::vector<float> v(static_cast<size_t>(seconds * 16000));
  unsigned x = seed;
  for (size_t i = 0; i < v.size(); ++i) {
    x = x * 1103515245u + 12345u;
    const float noise = static_cast<float>((x >> 16) & 0x7fff) / 32768.0f - 0.5f;
    v[i] = 0.4f * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i) / 16000.0)) + 0.05f * noise;
  }
  return v;
}

// A decoder that emits `tokens` after the start token.
inline fixtures::MoonshineSpec scripted(std::vector<int32_t> tokens) {
  fixtures::MoonshineSpec spec;
  spec.script = {fixtures::moonshine_token_ids().bos};
  spec.script.insert(spec.script.end(), tokens.begin(), tokens.end());
  return spec;
}

inline fixtures::MoonshineSpec hello_world() {
  const auto id = fixtures::moonshine_token_ids();
  return scripted({id.space_hello, id.space_world, id.eos});
}

}  // namespace transcribe::moonshine::test
