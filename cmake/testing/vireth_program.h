// The vireth program run as a user runs it, in a home of the test's own: HOME and the data,
// configuration and runtime folders all below `home`, the working folder `home`, standard output
// and standard error caught. Every test that runs the program (this run, and the long-running
// program of the desktop tests, tests/vireth_child.h) fails when its standard error holds a
// CRITICAL or WARNING of GLib or GTK.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "own_process_group.h"
#include "test_fixtures.h"

namespace vireth::test_fixtures {

// The lines of `output` that are GLib's own CRITICAL or WARNING messages, from any log domain
// (GLib, GObject, GIO, GTK, GDK and the libraries that log through GLib): "(vireth:42):
// GLib-GObject-CRITICAL **: …", or "** (vireth:42): WARNING **: …" without a domain.
inline std::vector<std::string> glib_complaints(std::string_view output) {
  static const std::regex complaint(R"(\([^()\s]+:\d+\): (?:[\w.+-]+-)?(?:CRITICAL|WARNING) \*\*)");
  std::vector<std::string> found;
  std::size_t start = 0;
  while (start < output.size()) {
    auto end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    const std::string line(output.substr(start, end - start));
    if (std::regex_search(line, complaint)) found.push_back(line);
    start = end + 1;
  }
  return found;
}

// Fails the running test when `output` (what `who` wrote) holds GLib complaints, naming them;
// a complaint that contains one of `tolerated` is left out.
inline void expect_no_glib_complaints(std::string_view output, std::string_view who,
                                      const std::vector<std::string>& tolerated = {}) {
  auto found = glib_complaints(output);
  std::erase_if(found, [&](const std::string& line) {
    return std::any_of(tolerated.begin(), tolerated.end(), [&](const std::string& t) { return line.find(t) != std::string::npos; });
  });
  if (found.empty()) return;
  std::string shown;
  for (std::size_t i = 0; i < found.size() && i < 12; ++i) shown += found[i] + "\n";
  if (found.size() > 12) shown += "… and " + std::to_string(found.size() - 12) + " more\n";
  ADD_FAILURE() << who << " wrote " << found.size() << " GLib or GTK CRITICAL or WARNING line(s) on its standard error:\n"
                << shown;
}

struct ProgramRun {
  int status = -1;
  std::string out, err;
};

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream t;
  t << in.rdbuf();
  return t.str();
}

// `args` are given to the shell as written (quote paths yourself).
inline ProgramRun run_vireth(const std::filesystem::path& home, const std::string& args) {
  const auto bin = from_environment("VIRETH_BIN", binary_dir() / "bin" / "vireth");
  const std::string command = "cd '" + home.string() + "' && HOME='" + home.string() + "' XDG_DATA_HOME='" +
                              (home / "data").string() + "' XDG_CONFIG_HOME='" + (home / "config").string() +
                              "' XDG_STATE_HOME='" + (home / "state").string() + "' XDG_RUNTIME_DIR='" +
                              (home / "run").string() + "' '" + bin.string() + "' " + args + " >out.txt 2>err.txt";
  ProgramRun run;
  (void)join_own_process_group();
  const int raw = std::system(command.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = read_text(home / "out.txt");
  run.err = read_text(home / "err.txt");
  expect_no_glib_complaints(run.err, "vireth " + args);
  return run;
}

}  // namespace vireth::test_fixtures
