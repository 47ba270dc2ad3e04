// The local model server as a child process: spawned with its arguments, environment, working
// folder and output; asked whether it has ended without waiting; stopped with SIGTERM, then
// SIGKILL when it has not ended within the grace period. A handle dropped without a stop kills
// and reaps its process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vireth::ollama {

struct SpawnError {
  bool not_found = false;  // the executable does not exist
  std::string text;
};

class ChildProcess {
 public:
  // Starts `program` with `args` in `folder`. `output_fd` receives standard output and a
  // duplicate of it standard error; -1 discards both. Standard input is /dev/null.
  static std::expected<ChildProcess, SpawnError> spawn(const std::filesystem::path& program,
                                                       const std::vector<std::string>& args,
                                                       const std::vector<std::string>& environment,
                                                       const std::filesystem::path& folder, int output_fd);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  bool reaped() const { return status_.has_value(); }

  // Whether the process has ended (reaping it), without waiting. The error is the system's text.
  std::expected<bool, std::string> try_wait();
  // The exit status as text ("exit status: 3", "signal: 9"), once reaped.
  std::string status_text() const;
  // Waits until the process has ended, reaping it.
  std::expected<void, std::string> wait();

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;
  std::optional<int> status_;
};

struct StopTimings {
  std::chrono::milliseconds grace{3000};
  std::chrono::milliseconds poll{100};
};

// Stops the process: SIGTERM, up to the grace period of polls, then SIGKILL; logs each step.
// Returns when the process has ended or the stop has given up; never fails.
void stop_child(ChildProcess& child, StopTimings timings = {});

}  // namespace vireth::ollama
