// Where the tests find their fixtures. Under ctest the environment names the source and build
// trees (VIRETH_SOURCE_DIR, VIRETH_BINARY_DIR) and each fixture (its own variable); a test run
// directly falls back to the trees it was built from, so it finds the same files. A fixture that
// is missing skips its test with a message saying what makes it (in CI it fails the test).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vireth::test_fixtures {

// The environment variable `name` when it is set and not empty, else `fallback`.
inline std::filesystem::path from_environment(const char* name, const std::filesystem::path& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::filesystem::path(value) : fallback;
}

// Whether the tests run in CI (CI=true, which .ci/run sets): there everything scripts/install-deps
// installs is at hand and the hub is reached, so a test that cannot run fails instead of skipping.
inline bool in_ci() {
  const char* value = std::getenv("CI");
  return value != nullptr && std::string_view(value) == "true";
}

// The exit status of scripts/fetch-models, and of the install scripts that run it, when the hub
// cannot be reached (every other failure exits 1).
inline constexpr int kHubUnreachable = 75;

// The source and build trees this program was built from (a generated file of the build).
extern const char* const kBuiltSourceDir;
extern const char* const kBuiltBinaryDir;

inline std::filesystem::path source_dir() { return from_environment("VIRETH_SOURCE_DIR", kBuiltSourceDir); }
inline std::filesystem::path binary_dir() { return from_environment("VIRETH_BINARY_DIR", kBuiltBinaryDir); }
// A program this build makes (every program goes to the build tree's bin folder). Named here rather
// than compiled into a test as a path, so a test's object does not depend on where the tree is built.
inline std::string built_program(const char* name) { return (binary_dir() / "bin" / name).string(); }

// The small English model trained on espeak-ng speech (engine/tools/train/*.gguf), or an empty path
// while the tree has none.
inline std::filesystem::path trained_model() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(source_dir() / "engine/tools/train", ec))
    if (e.path().extension() == ".gguf") return e.path();
  return {};
}

// The words of a transcript as the trained model's checks compare them: lower-case runs of
// letters, digits and apostrophes.
inline std::vector<std::string> spoken_words(const std::string& text) {
  std::vector<std::string> out;
  std::string w;
  for (char c : text + " ") {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
      w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!w.empty()) {
      out.push_back(w);
      w.clear();
    }
  }
  return out;
}

// Word errors (substitutions, insertions, deletions) of what was heard against what was said.
inline std::size_t word_errors(const std::string& heard, const std::string& said) {
  const auto a = spoken_words(heard), b = spoken_words(said);
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

// Makes a FIFO at `fifo` that nobody writes to and calls `use` with its path. Should `use` block
// on it (an open or a read that waits for a writer), a writer opens and closes the FIFO once
// `patience` has passed, again every 100 ms, so that `use` comes back; the result says whether it
// came back on its own before that.
inline bool returns_without_a_writer(const std::filesystem::path& fifo, const std::function<void(const std::string&)>& use,
                                     std::chrono::seconds patience = std::chrono::seconds(60)) {
  std::filesystem::remove(fifo);
  if (::mkfifo(fifo.c_str(), 0600) != 0) {
    ADD_FAILURE() << "mkfifo " << fifo;
    return false;
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  bool released = false;
  std::thread releaser([&] {
    std::unique_lock lock(mutex);
    if (changed.wait_for(lock, patience, [&] { return done; })) return;
    released = true;
    while (!changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; })) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // fails while no reader has it open
      if (fd >= 0) ::close(fd);
    }
  });
  use(fifo.string());
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  changed.notify_all();
  releaser.join();
  std::filesystem::remove(fifo);
  return !released;
}

}  // namespace vireth::test_fixtures

// Skips the running test with `message` (a stream expression), or fails it in CI.
#define VIRETH_SKIP_OR_FAIL_IN_CI(message)                                                                \
  do {                                                                                                    \
    if (::vireth::test_fixtures::in_ci()) FAIL() << message;                                              \
    GTEST_SKIP() << message;                                                                              \
  } while (false)

// Skips the running test (fails it in CI) when the file `fixture` does not exist. Models come from
// scripts/install-deps, generated files from the build (ctest builds them first).
#define VIRETH_SKIP_WITHOUT_FIXTURE(fixture)                                                              \
  do {                                                                                                    \
    const std::filesystem::path vireth_fixture_path_ = (fixture);                                         \
    if (!std::filesystem::exists(vireth_fixture_path_))                                                   \
      VIRETH_SKIP_OR_FAIL_IN_CI("Fixture missing: " << vireth_fixture_path_.string()                      \
                                << " (models: scripts/install-deps; generated files: build the tests' targets)"); \
  } while (false)

// When a model of the hub could not be installed (`status` the exit status of scripts/fetch-models
// or of the install script that ran it, not 0; `why` what it said): the running test skips, naming
// `command`, which installs it, only when the hub could not be reached and the tests do not run in
// CI, where the hub always is; any other failure of the script fails the test.
#define VIRETH_REQUIRE_HUB_MODEL(status, why, command)                                                    \
  do {                                                                                                    \
    const int vireth_status_ = (status);                                                                  \
    if (vireth_status_ != 0) {                                                                            \
      if (vireth_status_ != ::vireth::test_fixtures::kHubUnreachable || ::vireth::test_fixtures::in_ci()) \
        FAIL() << "the hub model could not be installed (exit status " << vireth_status_ << "):\n" << (why); \
      GTEST_SKIP() << "the hub cannot be reached; install the model with: " << (command) << "\n" << (why); \
    }                                                                                                     \
  } while (false)
