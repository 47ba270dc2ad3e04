// Test helpers for the sensevoice family: fixture files in the test's temporary folder, loading
// them through the engine's interface, tones, and runs with chosen parameters.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "loaded_model.h"
#include "sensevoice_fixtures.h"
#include "transcribe.h"

namespace transcribe::sensevoice::test {

using transcribe::test::Loaded;

inline std::string write_fixture(const fixtures::SenseVoiceSpec& spec, const std::string& name) {
  const std::string path = testing::TempDir() + "/" + name + ".gguf";
  auto r = fixtures::write_sensevoice(spec, path);
  EXPECT_TRUE(r.has_value()) << name;
  return path;
}

inline void load(const fixtures::SenseVoiceSpec& spec, const std::string& name, Loaded& l, int threads = 2) {
  transcribe::test::load_file(write_fixture(spec, name), l, threads);
}

inline std::vector<float> tone(double seconds, double hz, unsigned seed = 1) {
  return fixtures::noisy_tone(seconds, hz, seed);
}

inline fixtures::SenseVoiceSpec scripted() {
  fixtures::SenseVoiceSpec spec;
  spec.scripted = true;
  return spec;
}

// Run parameters with a language, an ITN value and the special-token flag.
inline transcribe_run_params params(const char* language, uint32_t itn = 0, bool special = false) {
  transcribe_run_params p;
  transcribe_run_params_init(&p);
  p.language = language;
  p.itn = itn;
  p.special_tokens = special ? 1 : 0;
  return p;
}

// The ids of the session's token list.
inline std::vector<int32_t> token_ids(const transcribe_session* s) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < transcribe_n_tokens(s); ++i) {
    transcribe_token t;
    transcribe_token_init(&t);
    if (transcribe_get_token(s, i, &t) == TRANSCRIBE_OK) ids.push_back(t.id);
  }
  return ids;
}

}  // namespace transcribe::sensevoice::test
