// Test helpers for the moonshine family: fixture files in the test's temporary folder, loading
// them through the engine's interface, tones, and the scripted "hello world" decoder.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixtures.h"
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
  return fixtures::noisy_tone(seconds, hz, seed);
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
