// The local model server's child process (see the header).
#include "models/ollama_manager/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "core/logging/log.h"
#include "models/ollama_manager/sidecar_paths.h"

namespace vireth::ollama {

std::expected<ChildProcess, SpawnError> ChildProcess::spawn(const std::filesystem::path& program,
                                                            const std::vector<std::string>& args,
                                                            const std::vector<std::string>& environment,
                                                            const std::filesystem::path& folder, int output_fd) {
  std::vector<std::string> argv_text = {program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = environment;
  for (auto& text : env_text) envp.push_back(text.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, output_fd, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  // The child gets no other descriptor of ours: one that another thread has open for a moment
  // (a launch's report pipe, a socket) would otherwise stay open in it for its whole life.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return std::unexpected(SpawnError{error == ENOENT, std::strerror(error)});
  return ChildProcess(pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(std::exchange(other.status_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    this->~ChildProcess();
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

std::expected<bool, std::string> ChildProcess::try_wait() {
  if (status_) return true;
  int status = 0;
  const pid_t result = waitpid(pid_, &status, WNOHANG);
  if (result < 0) return std::unexpected(std::string(std::strerror(errno)));
  if (result == 0) return false;
  status_ = status;
  return true;
}

std::expected<void, std::string> ChildProcess::wait() {
  if (status_) return {};
  int status = 0;
  pid_t result;
  while ((result = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  if (result < 0) return std::unexpected(std::string(std::strerror(errno)));
  status_ = status;
  return {};
}

std::string ChildProcess::status_text() const {
  if (!status_) return "still running";
  if (WIFEXITED(*status_)) return "exit status: " + std::to_string(WEXITSTATUS(*status_));
  if (WIFSIGNALED(*status_)) return "signal: " + std::to_string(WTERMSIG(*status_));
  return "status " + std::to_string(*status_);
}

void stop_child(ChildProcess& child, StopTimings timings) {
  const pid_t pid = child.pid();
  if (!child.reaped()) {
    if (kill(pid, SIGTERM) != 0) {
      VIRETH_WARN(kLogTarget, "ollama sidecar: could not send SIGTERM to pid {}: {}", pid, std::strerror(errno));
    } else {
      const auto deadline = std::chrono::steady_clock::now() + timings.grace;
      for (;;) {
        auto ended = child.try_wait();
        if (!ended) {
          VIRETH_WARN(kLogTarget, "ollama sidecar: could not poll for exit: {}", ended.error());
          break;
        }
        if (*ended) {
          VIRETH_DEBUG(kLogTarget, "ollama sidecar: exited gracefully");
          return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
          VIRETH_WARN(kLogTarget,
                      "ollama sidecar: did not exit within {}s of a graceful stop request \u2014 forcing termination. "
                      "Its model worker process may be left running.",
                      std::chrono::duration_cast<std::chrono::seconds>(timings.grace).count());
          break;
        }
        std::this_thread::sleep_for(timings.poll);
      }
    }
    if (!child.reaped()) {
      if (kill(pid, SIGKILL) != 0)
        VIRETH_WARN(kLogTarget, "ollama sidecar: kill() failed (process may have already exited): {}", std::strerror(errno));
      else if (auto waited = child.wait(); !waited)
        VIRETH_WARN(kLogTarget, "ollama sidecar: kill() failed (process may have already exited): {}", waited.error());
    }
  }
  (void)child.wait();
  VIRETH_DEBUG(kLogTarget, "ollama sidecar: shut down (forced)");
}

}  // namespace vireth::ollama
