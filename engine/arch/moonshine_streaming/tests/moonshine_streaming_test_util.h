// Test helpers for the streaming moonshine family: fixture files in the test's temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "moonshine_streaming_fixtures.h"

namespace transcribe::moonshine_streaming::test {

inline std::string write_fixture(const fixtures::MoonshineStreamingSpec& spec, const std::string& name) {
  const std::string path = testing::TempDir() + "/" + name + ".gguf";
  EXPECT_TRUE(fixtures::write_moonshine_streaming(spec, path).has_value()) << name;
  return path;
}

}  // namespace transcribe::moonshine_streaming::test
