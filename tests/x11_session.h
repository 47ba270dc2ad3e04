// A desktop session of the tests' own: Xvfb on a free display, a session D-Bus (through which
// the accessibility bus starts on demand) in the test's runtime folder, and the GTK test window,
// driven through its standard input. Everything started here is stopped by the destructor.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "own_process_group.h"
#include "runtime_dir.h"
#include "test_fixtures.h"

extern char** environ;

namespace vireth::testing {

// A child process with optional pipes to its standard input and from its standard output. It and
// the programs it starts end when the test process ends, however it ends (own_process_group.h).
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }

  // Starts argv[0] (an absolute path); `report_fd_target` >= 0 makes the child's fd of that
  // number the write end of a pipe whose read end is `report()`; a non-empty `output_file`
  // receives the child's standard output and standard error, else a non-empty `error_file` its
  // standard error alone.
  bool start(const std::vector<std::string>& argv, bool pipes, int report_fd_target = -1,
             const std::string& output_file = "", const std::string& error_file = "") {
    (void)test_fixtures::join_own_process_group();
    int in[2] = {-1, -1}, out[2] = {-1, -1}, rep[2] = {-1, -1};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (pipes) {
      if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) return false;
      posix_spawn_file_actions_adddup2(&fa, in[0], 0);
      posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    }
    if (report_fd_target >= 0) {
      if (pipe2(rep, O_CLOEXEC)) return false;
      posix_spawn_file_actions_adddup2(&fa, rep[1], report_fd_target);
    }
    if (!output_file.empty()) {
      posix_spawn_file_actions_addopen(&fa, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      posix_spawn_file_actions_adddup2(&fa, 1, 2);
    } else if (!error_file.empty()) {
      posix_spawn_file_actions_addopen(&fa, 2, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0].c_str(), &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    for (int fd : {in[0], out[1], rep[1]}) {
      if (fd >= 0) close(fd);
    }
    in_ = in[1];
    out_ = out[0];
    report_ = rep[0];
    if (rc != 0) pid_ = 0;
    return rc == 0;
  }

  // One line from `fd`, waiting at most `timeout`.
  static std::optional<std::string> read_line(int fd, std::string& buffer, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      if (const auto nl = buffer.find('\n'); nl != std::string::npos) {
        std::string line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const auto n = read(fd, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      buffer.append(buf, static_cast<std::size_t>(n));
    }
  }

  std::optional<std::string> line(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return read_line(out_, out_buffer_, timeout);
  }
  // `n` bytes after a header line (the test window's "TEXT <n>").
  std::optional<std::string> bytes(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out_buffer_.size() < n + 1 && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const auto r = read(out_, buf, sizeof buf);
      if (r <= 0) return std::nullopt;
      out_buffer_.append(buf, static_cast<std::size_t>(r));
    }
    if (out_buffer_.size() < n + 1) return std::nullopt;
    std::string text = out_buffer_.substr(0, n);
    out_buffer_.erase(0, n + 1);
    return text;
  }
  bool send(const std::string& command) {
    const std::string line = command + "\n";
    return write(in_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }
  pid_t pid() const { return pid_; }
  // The exit status once the child has ended by itself within `timeout`; none otherwise (it is
  // then still running) or when it ended by a signal.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
      }
      usleep(10000);
    }
    return std::nullopt;
  }
  std::optional<std::string> report_line(std::chrono::milliseconds timeout) {
    return read_line(report_, report_buffer_, timeout);
  }

  void stop() {
    for (int* fd : {&in_, &out_, &report_}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      int status = 0;
      while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          kill(pid_, SIGKILL);
          waitpid(pid_, &status, 0);
          break;
        }
        usleep(10000);
      }
      pid_ = 0;
    }
  }

 private:
  pid_t pid_ = 0;
  int in_ = -1, out_ = -1, report_ = -1;
  std::string out_buffer_, report_buffer_;
};

inline std::optional<std::string> find_program(const std::vector<std::string>& candidates) {
  for (const auto& c : candidates) {
    if (access(c.c_str(), X_OK) == 0) return c;
  }
  return std::nullopt;
}

// Makes `home` (emptied) the home and XDG folders of this process and of the programs it starts,
// for `vireth` on the linux platform under the test's X11 session: GTK on X11, and PortAudio
// (the session has no sound server). Its runtime folder is a short one of its own (runtime_dir.h).
inline void use_own_home(const std::filesystem::path& home) {
  std::filesystem::remove_all(home);
  for (const auto& d : {home / "data", home / "config"}) std::filesystem::create_directories(d);
  const auto run = make_runtime_dir(home);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  unsetenv("VIRETH_PLATFORM");
  setenv("VIRETH_AUDIO", "portaudio", 1);
}

// Xvfb and a session bus; `error` says why a session could not start.
class X11Session {
 public:
  X11Session() {
    const auto xvfb = find_program({"/usr/bin/Xvfb"});
    const auto dbus = find_program({"/usr/bin/dbus-daemon"});
    if (!xvfb || !dbus) {
      error = "Xvfb or dbus-daemon is not installed (scripts/install-deps installs xvfb and dbus)";
      return;
    }
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    runtime = run ? run : "/tmp";
    // The session bus and the toolkit's accessibility bridge listen on sockets in the runtime
    // folder, and a socket's path holds only about a hundred bytes: the test home's folder inside
    // the build folder of a deep checkout is too long ("Socket name too long"). Such a folder is
    // swapped for a short one of its own below /tmp for this session and the programs it starts.
    if (runtime.size() > 48) {
      runtime = short_runtime_dir(runtime).string();
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    std::filesystem::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    // -noreset: by default the server resets when its last client leaves, and a test that opens a
    // connection while the previous test's connections are closing would find it refused.
    if (!xserver.start({*xvfb, "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", "1024x768x24"}, false, 3)) {
      error = "Xvfb did not start";
      return;
    }
    const auto display = xserver.report_line(std::chrono::seconds(15));
    if (!display) {
      error = "Xvfb reported no display";
      return;
    }
    setenv("DISPLAY", (":" + *display).c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("AT_SPI_BUS_ADDRESS");
    unsetenv("NO_AT_BRIDGE");
    const std::string bus = "unix:path=" + runtime + "/bus-" + *display;
    if (!session_bus.start({*dbus, "--session", "--nofork", "--print-address=3", "--address=" + bus}, false, 3)) {
      error = "dbus-daemon did not start";
      return;
    }
    const auto address = session_bus.report_line(std::chrono::seconds(10));
    if (!address) {
      error = "dbus-daemon reported no address";
      return;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    ok = true;
  }

  bool ok = false;
  std::string error;
  std::string runtime;
  Child xserver, session_bus;
};

}  // namespace vireth::testing

// Skips the running test when `session` (an X11Session) could not start, saying why; in CI, where
// scripts/install-deps has installed Xvfb and the session bus, it fails the test instead.
#define VIRETH_REQUIRE_X11_SESSION(session)                                    \
  do {                                                                         \
    if (!(session).ok) VIRETH_SKIP_OR_FAIL_IN_CI("no X11 session: " << (session).error); \
  } while (false)
