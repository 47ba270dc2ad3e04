// The vireth program run as a user runs it, in a home of the test's own: HOME and the data,
// configuration and runtime folders all below `home`, the working folder `home`, standard output
// and standard error caught.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "test_fixtures.h"

namespace vireth::test_fixtures {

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
                              "' XDG_RUNTIME_DIR='" + (home / "run").string() + "' '" + bin.string() + "' " + args +
                              " >out.txt 2>err.txt";
  ProgramRun run;
  const int raw = std::system(command.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = read_text(home / "out.txt");
  run.err = read_text(home / "err.txt");
  return run;
}

}  // namespace vireth::test_fixtures
