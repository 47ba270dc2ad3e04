// Where the tests find their fixtures. Under ctest the environment names the source and build
// trees (VIRETH_SOURCE_DIR, VIRETH_BINARY_DIR) and each fixture (its own variable); a test run
// directly falls back to the trees it was built from, so it finds the same files. A fixture that
// is missing skips its test with a message saying what makes it.
#pragma once

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

namespace vireth::test_fixtures {

// The environment variable `name` when it is set and not empty, else `fallback`.
inline std::filesystem::path from_environment(const char* name, const std::filesystem::path& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::filesystem::path(value) : fallback;
}

inline std::filesystem::path source_dir() { return from_environment("VIRETH_SOURCE_DIR", VIRETH_TEST_SOURCE_DIR); }
inline std::filesystem::path binary_dir() { return from_environment("VIRETH_BINARY_DIR", VIRETH_TEST_BINARY_DIR); }

// The small English model trained on espeak-ng speech (engine/tools/train/*.gguf), or an empty path
// while the tree has none.
inline std::filesystem::path trained_model() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(source_dir() / "engine/tools/train", ec))
    if (e.path().extension() == ".gguf") return e.path();
  return {};
}

}  // namespace vireth::test_fixtures

// Skips the running test when the file `fixture` does not exist. Models come from
// scripts/install-deps, generated files from the build (ctest builds them first).
#define VIRETH_SKIP_WITHOUT_FIXTURE(fixture)                                                              \
  do {                                                                                                    \
    const std::filesystem::path vireth_fixture_path_ = (fixture);                                         \
    if (!std::filesystem::exists(vireth_fixture_path_))                                                   \
      GTEST_SKIP() << "Fixture missing: " << vireth_fixture_path_.string()                                \
                   << " (models: scripts/install-deps; generated files: build the tests' targets)";       \
  } while (false)
