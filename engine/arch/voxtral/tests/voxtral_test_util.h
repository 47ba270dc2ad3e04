// Test helpers for the voxtral family: fixture files in the test's temporary folder, sessions,
// runs through the engine's interface, and audio.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures.h"
#include "loaded_model.h"
#include "voxtral.h"
#include "voxtral_fixtures.h"
#include "transcribe.h"

namespace transcribe::voxtral::test {

using fixtures::VoxtralSpec;
using transcribe::test::Loaded;

inline std::string write_fixture(const VoxtralSpec& spec, const std::string& name) {
  const std::string path = testing::TempDir() + "/voxtral-" + name + ".gguf";
  EXPECT_TRUE(fixtures::write_voxtral(spec, path).has_value()) << name;
  return path;
}

// Loads on the CPU and makes a one-thread session with `n_ctx` (0: none).
inline void load(const std::string& path, Loaded& l, int32_t n_ctx = 0) {
  transcribe::test::load_on(path, l, n_ctx, TRANSCRIBE_BACKEND_CPU);
}

inline const VoxtralModel& vm(const Loaded& l) { return *static_cast<const VoxtralModel*>(l.model); }
inline VoxtralSession& vs(const Loaded& l) { return *static_cast<VoxtralSession*>(l.session); }

inline std::vector<float> tone(double seconds, double hz = 330.0) { return fixtures::noisy_tone(seconds, hz); }

inline VoxtralSpec scripted(bool with_eos = true) {
  VoxtralSpec s;
  s.scripted = true;
  s.script_eos = with_eos;
  return s;
}

inline int32_t id_of(const Loaded& l, const char* piece) { return vm(l).tokenizer_.token_to_id(piece); }

}  // namespace transcribe::voxtral::test
