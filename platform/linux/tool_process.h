// One run of an outside program by its full path with an argument vector (no shell), its standard
// input given, its output and errors collected, and a time limit after which it is killed. Its
// output goes to files in memory, not pipes: a program that leaves a child of its own running
// (wl-copy serves the clipboard from one) does not keep the caller waiting.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::platform::linux_impl {

struct ProgramRun {
  int exit_code = -1;  // -1 when a signal ended it (or the time limit)
  bool timed_out = false;
  std::string out, err;
  bool ok() const { return exit_code == 0; }
};

// The run's result, or the system's reason when the program could not be started.
std::expected<ProgramRun, std::string> run_program(const std::filesystem::path& program,
                                                   const std::vector<std::string>& args, std::string_view input,
                                                   std::chrono::milliseconds limit);

// The text trimmed of white space at both ends (a tool's error output for a message).
std::string trimmed_output(std::string_view text);

}  // namespace vireth::platform::linux_impl
