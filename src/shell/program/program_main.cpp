// The program's start from its command line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/program/entry.h"
#include "shell/program/run.h"
#include "shell/signal_handle/signal_handle.h"

namespace vireth::shell {

int program_main(int argc, char** argv) {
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
  run(std::move(record), args);
}

}  // namespace vireth::shell
