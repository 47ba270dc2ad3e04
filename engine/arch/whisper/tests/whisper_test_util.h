// Test helpers for the whisper family: writing fixture files into the test's temporary folder
// and loading them through the engine's interface.
#pragma once

#include <gtest/gtest.h>

#include <string>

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

inline void load(const fixtures::WhisperSpec& spec, const std::string& name, Loaded& l, int threads = 2) {
  transcribe::test::load_file(write_fixture(spec, name), l, threads);
}

}  // namespace transcribe::whisper::test
