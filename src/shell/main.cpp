// The vireth program: the deep-link test, the command line (or the empty record of a deep-link
// launch), the learn self-test targets from the environment, the signal handlers before any
// thread exists, then the application builder, which never returns.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/entry.h"
#include "lib/run.h"
#include "signal_handle/signal_handle.h"

int main(int argc, char** argv) {
  using namespace vireth;
  const std::vector<std::string> args(argv, argv + argc);
  auto outcome = entry::command_line_record(args, std::getenv(entry::kLearnSelftestEnv));
  if (auto* exit = std::get_if<cli::ParseExit>(&outcome)) {
    std::fputs(exit->text.c_str(), exit->to_stdout ? stdout : stderr);
    return exit->status;
  }
  auto record = std::get<cli::CliArgs>(std::move(outcome));
  if (auto installed = signal_handle::install_signal_handlers(!entry::is_headless(record)); !installed) {
    std::fprintf(stderr, "vireth: %s\n", installed.error().c_str());
    return EXIT_FAILURE;
  }
  shell::run(std::move(record), args);
}
