// Runs the external paste script without a shell, bounded in time and output.
#include "dictation/clipboard/external_script.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <optional>
#include <thread>

#include "dictation/clipboard/output_app.h"
#include "core/logging/log.h"
#include "text/utf8_chars.h"

extern char** environ;

namespace vireth::clipboard {
namespace {

using Clock = std::chrono::steady_clock;

struct Finished {
  std::optional<int> exit_code;  // none when a signal ended it
  bool timed_out = false;
  std::string out, err;
};

// The output kept for the error: at most the limit, cut on a character boundary, trimmed.
std::string shown(std::string_view bytes) {
  if (bytes.size() > kScriptOutputLimit) {
    std::size_t cut = kScriptOutputLimit;
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
    bytes = bytes.substr(0, cut);
  }
  return std::string(text::trim_white_space(text::from_scalars(text::to_scalars(bytes))));
}

std::expected<Finished, std::string> run(const std::string& path, const std::string& text,
                                         std::chrono::milliseconds timeout) {
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(std::strerror(errno));
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return std::unexpected(std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(text.c_str()), nullptr};
  // Its own process group, so a stop reaches whatever it started.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  // The child gets no other descriptor of ours: one that another thread has open for a moment
  // (a launch's report pipe, a socket) would otherwise stay open in it for its whole life.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  const int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return std::unexpected(std::strerror(rc));
  }
  Finished f;
  const auto deadline = Clock::now() + timeout;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&f.out, &f.err};
  int open_fds = 2;
  while (open_fds > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      f.timed_out = true;
      break;
    }
    if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const auto n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      } else if (sinks[i]->size() < kScriptOutputLimit + 4) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));  // the rest is read and dropped
      }
    }
  }
  for (auto& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int status = 0;
  if (f.timed_out) {
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    return f;
  }
  // The pipes closed; the program may still be finishing.
  while (true) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) break;
    if (Clock::now() >= deadline) {
      f.timed_out = true;
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      return f;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) f.exit_code = WEXITSTATUS(status);
  return f;
}

}  // namespace

std::expected<void, std::string> run_external_paste_script(std::string_view text, std::string_view script_path,
                                                           std::chrono::milliseconds timeout) {
  const std::string path(script_path);
  VIRETH_INFO(kLogTarget, "Pasting via external script: {}", path);
  if (path.empty() || path.front() != '/') {
    return std::unexpected(
        fmt::format("Failed to execute external script '{}': the path must be absolute", path));
  }
  // The wait happens on a thread of its own; the caller only waits for its answer.
  auto task = std::async(std::launch::async, [path, arg = std::string(text), timeout] { return run(path, arg, timeout); });
  const auto finished = task.get();
  if (!finished) return std::unexpected(fmt::format("Failed to execute external script '{}': {}", path, finished.error()));
  if (finished->timed_out) {
    return std::unexpected(
        fmt::format("External script '{}' did not finish within {} ms and was stopped", path, timeout.count()));
  }
  if (finished->exit_code == 0) return {};
  const std::string code = finished->exit_code ? fmt::format("Some({})", *finished->exit_code) : "None";
  return std::unexpected(fmt::format("External script '{}' failed with exit code {}. stderr: {}, stdout: {}", path, code,
                                     shown(finished->err), shown(finished->out)));
}

}  // namespace vireth::clipboard
