// The real `vireth` as the end-to-end tests start it. Its standard error always lands in a file
// (with its standard output where the test gives one, or in a file of its own beside a piped
// standard output), and whenever the program ends (stopped, ended by itself, or let go) the
// lines GLib or GTK wrote there as a CRITICAL or a WARNING fail the test that runs: a toolkit
// object used after it was freed, or never made, shows there long before it crashes the program.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "vireth_program.h"
#include "x11_session.h"

namespace vireth::testing {

inline std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Where `text` first appears in the file `path` (a program's output) at or after byte `from`,
// waiting at most `limit`.
inline std::optional<std::size_t> wait_for_text(const std::filesystem::path& path, std::string_view text, std::size_t from,
                                                std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  do {
    const auto out = read_whole_file(path);
    if (const auto at = out.find(text, std::min(from, out.size())); at != std::string::npos) return at;
    usleep(50000);
  } while (std::chrono::steady_clock::now() < until);
  return std::nullopt;
}

// A second `vireth` with `option`, which hands it to the running one: its exit status. What it
// writes goes to `said`, and holds no GLib complaint.
inline int second_vireth(const std::string& option, const std::filesystem::path& said) {
  const std::string command = "'" + test_fixtures::built_program("vireth") + "' " + option + " >'" + said.string() + "' 2>&1";
  (void)test_fixtures::join_own_process_group();
  const int raw = std::system(command.c_str());
  test_fixtures::expect_no_glib_complaints(read_whole_file(said), "the second vireth");
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

class Vireth : public Child {
 public:
  Vireth() = default;
  ~Vireth() { stop(); }

  // As Child::start; with an empty `output_file` the standard error goes to a file of this
  // object's own (in the test's temporary folder, removed with it). With VIRETH_TEST_ATK_CHECK in
  // the test's environment (tests/atk_thread_preload.c) the program runs with that library
  // preloaded, unless the test starts it through env with a preload of its own.
  bool start(std::vector<std::string> argv, bool pipes, const std::string& output_file = "") {
    if (const char* check = std::getenv("VIRETH_TEST_ATK_CHECK"); check && *check && !argv.empty() && argv[0] != "/usr/bin/env")
      argv.insert(argv.begin(), {"/usr/bin/env", std::string("LD_PRELOAD=") + check});
    if (output_file.empty()) {
      std::string pattern = (std::filesystem::path(::testing::TempDir()) / "vireth-stderr-XXXXXX").string();
      const int fd = ::mkstemp(pattern.data());
      if (fd < 0) return false;
      ::close(fd);
      own_file_ = true;
      file_ = pattern;
      started_ = Child::start(argv, pipes, -1, "", file_);
    } else {
      file_ = output_file;
      started_ = Child::start(argv, pipes, -1, file_);
    }
    checked_ = 0;
    return started_;
  }

  // What the program wrote on its standard error so far.
  std::string error_output() const { return file_.empty() ? std::string() : read_whole_file(file_); }

  // Checks what the program wrote since the last check.
  void expect_quiet_toolkit() {
    if (file_.empty()) return;
    const auto text = read_whole_file(file_);
    if (text.size() <= checked_) return;
    test_fixtures::expect_no_glib_complaints(std::string_view(text).substr(checked_), "vireth", tolerated_);
    checked_ = text.size();
  }
  // A complaint a test provokes on purpose in a library the program uses (it must say why):
  // lines that contain `part` are not counted.
  void tolerate(std::string part) { tolerated_.push_back(std::move(part)); }

  void stop() {
    Child::stop();
    if (started_) expect_quiet_toolkit();
    started_ = false;
    if (own_file_ && !file_.empty()) {
      std::error_code ignored;
      std::filesystem::remove(file_, ignored);
      file_.clear();
    }
  }

  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    auto status = Child::wait_exit(timeout);
    if (started_ && pid() == 0) expect_quiet_toolkit();
    return status;
  }

 private:
  std::string file_;
  std::vector<std::string> tolerated_;
  bool own_file_ = false, started_ = false;
  std::size_t checked_ = 0;
};

}  // namespace vireth::testing
