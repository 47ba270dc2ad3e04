// A later launch of the program while one runs: the single-instance rule over a Unix socket in
// the user's runtime folder (the later process hands its arguments over and ends), the lock that
// keeps a data folder to one instance, and what the running instance does with the arguments.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vireth::shell {

// What a second launch's argument list asks of the running instance; the first rule that
// applies decides.
enum class SecondLaunchAction { ShowMainWindow, DeepLink, ToggleTranscription, ToggleCommand, Cancel, RefuseLearnSelftest };
SecondLaunchAction second_launch_action(const std::vector<std::string>& args);

inline constexpr const char* kLearnSelftestRefused = "Learn self-test: not run (another Vireth is open; quit it first)";

// The socket the running instance listens on: "$XDG_RUNTIME_DIR/vireth/instance.sock"; with no
// runtime folder, "vireth/instance.sock" in the user's cache folder ($XDG_CACHE_HOME, else
// ~/.cache), a place that another user cannot take first as they can a name under /tmp. Empty
// when none of the three is set.
std::filesystem::path instance_socket_path();

// An exclusive lock on a file (made 0600 when missing, never through a symbolic link), held
// while this lives; the system releases it when the process ends, however it ends.
class FileLock {
 public:
  // Null when another process holds the lock.
  static std::expected<std::unique_ptr<FileLock>, std::string> try_lock(const std::filesystem::path& file);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;
};

// The file in the data folder that a windowed instance keeps locked for its whole life, so that
// two never share a data folder whichever instance sockets they see. The instance socket's
// folder has a lock file of the same name: its holder owns the socket's name.
inline constexpr const char* kInstanceLockFile = "instance.lock";

// How long each side of a hand-over waits.
struct InstanceLimits {
  // A later launch: to reach the running instance (which may be starting, or busy) and for its
  // answer, in all.
  std::chrono::milliseconds hand_over{5000};
  // The listener: for each connection's whole message; a slower connection is cut off.
  std::chrono::milliseconds read{2000};
  // A request taken before serve() waits at most this long for it; an older one is dropped.
  std::chrono::milliseconds ready{10000};
};

// The listening side. Connections are read on the listener's thread each with its own deadline,
// so a slow or idle one holds up no other; only a peer of the same user is heard, and each message
// taken is answered with one byte so the later launch knows it arrived. Requests wait for serve()
// and then reach the handler one at a time, in order of arrival, on a delivery thread of their own.
class SingleInstance {
 public:
  using OnLaunch = std::function<void(std::vector<std::string> args, std::string cwd)>;
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Either this process becomes the instance (a listener), or the running one took the arguments
  // and this launch should end (the value is null). Fails when neither is possible within
  // `limits.hand_over`, or as soon as `interrupted` (asked every 50 ms while waiting) says so.
  static std::expected<std::unique_ptr<SingleInstance>, std::string> claim(const std::filesystem::path& socket,
                                                                           const std::vector<std::string>& args,
                                                                           const InstanceLimits& limits = {},
                                                                           const std::function<bool()>& interrupted = {});

  // Once the application can handle requests: the requests taken so far (less those that waited
  // longer than `limits.ready`, dropped with a warning) and every later one reach `on_launch`.
  // Called once; `on_launch` must stay callable while this lives.
  void serve(OnLaunch on_launch);

 private:
  struct Request {
    std::vector<std::string> args;
    std::string cwd;
    std::chrono::steady_clock::time_point taken;
  };
  struct Connection;

  SingleInstance(int fd, std::filesystem::path path, std::unique_ptr<FileLock> name_lock, const InstanceLimits& limits);
  void listen_loop();
  bool read_from(Connection& connection);
  void take(Connection& connection);
  void deliver_loop(std::stop_token stop);

  const int fd_;
  const std::filesystem::path path_;
  const std::unique_ptr<FileLock> name_lock_;
  const InstanceLimits limits_;
  int stop_pipe_[2] = {-1, -1};

  std::mutex mutex_;  // guards the three below
  std::condition_variable_any changed_;
  std::deque<Request> waiting_;
  OnLaunch on_launch_;
  std::chrono::steady_clock::time_point ready_at_;  // when serve() was called

  std::jthread listener_;
  std::jthread delivery_;
};

}  // namespace vireth::shell
