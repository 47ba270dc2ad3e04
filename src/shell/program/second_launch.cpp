// The single-instance socket, the lock files, the hand-over of a second launch's arguments and
// their reading.
#include "shell/program/second_launch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "shell/program/entry.h"
#include "core/logging/log.h"
#include "core/private_files/private_files.h"

namespace vireth::shell {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::string_view kTarget = "vireth_app_lib::single_instance";
constexpr std::size_t kMaxMessage = 1 << 20;
// Connections read at once; past this the listener takes no new one until one ends (each ends
// within the read deadline), and later launches wait in the socket's queue.
constexpr std::size_t kMaxConnections = 64;
constexpr int kBacklog = 64;
// Requests taken but not yet handed to the application; past this a request is refused.
constexpr std::size_t kMaxWaiting = 32;
// The byte that tells a later launch its arguments were taken.
constexpr char kTaken = 0x06;
// How often a wait of the later launch asks whether it was interrupted.
constexpr milliseconds kInterruptCheck{50};

bool has(const std::vector<std::string>& args, std::string_view option) {
  for (const auto& a : args)
    if (a == option) return true;
  return false;
}

milliseconds until(Clock::time_point deadline) {
  return std::max(milliseconds(0), std::chrono::ceil<milliseconds>(deadline - Clock::now()));
}

enum class Wait { Ready, TimedOut, Interrupted, Failed };

// Waits for `events` on `fd` until `deadline`, asking `interrupted` every kInterruptCheck.
Wait wait_for(int fd, short events, Clock::time_point deadline, const std::function<bool()>& interrupted) {
  for (;;) {
    if (interrupted && interrupted()) return Wait::Interrupted;
    const auto left = until(deadline);
    if (left.count() == 0) return Wait::TimedOut;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min(left, kInterruptCheck).count()));
    if (n > 0) return Wait::Ready;
    if (n < 0 && errno != EINTR) return Wait::Failed;
  }
}

// What became of one attempt to hand the message over.
enum class Sent { Taken, NotYet };

// One attempt: NotYet when no instance accepts connections at the moment (it is still starting,
// or its queue is full), so the caller tries again.
std::expected<Sent, std::string> send_to_instance(const sockaddr_un& address, std::string_view message,
                                                  Clock::time_point deadline, const std::function<bool()>& interrupted) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(fmt::format("socket: {}", std::strerror(errno)));
  const auto fail = [fd](std::string why) {
    ::close(fd);
    return std::unexpected(std::move(why));
  };
  const auto waited = [&](Wait w) {
    return w == Wait::Interrupted ? fail("interrupted by a signal")
           : w == Wait::TimedOut  ? fail("the running instance did not answer in time")
                                  : fail(fmt::format("poll: {}", std::strerror(errno)));
  };
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno == EAGAIN || errno == ECONNREFUSED || errno == ENOENT) {
      ::close(fd);
      return Sent::NotYet;
    }
    if (errno != EINPROGRESS) return fail(fmt::format("connect: {}", std::strerror(errno)));
    if (const auto w = wait_for(fd, POLLOUT, deadline, interrupted); w != Wait::Ready) return waited(w);
  }
  while (!message.empty()) {
    const auto n = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    if (n > 0) {
      message.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (const auto w = wait_for(fd, POLLOUT, deadline, interrupted); w != Wait::Ready) return waited(w);
    } else {
      return fail("the running instance did not take the arguments");
    }
  }
  ::shutdown(fd, SHUT_WR);
  for (;;) {
    if (const auto w = wait_for(fd, POLLIN, deadline, interrupted); w != Wait::Ready) return waited(w);
    char answer = 0;
    const auto n = ::recv(fd, &answer, 1, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n == 1 && answer == kTaken) break;
    return fail("the running instance did not take the arguments");
  }
  ::close(fd);
  return Sent::Taken;
}

// The message: the working folder, then each argument, each ended by a NUL byte.
std::string encode(const std::vector<std::string>& args) {
  std::string message;
  std::error_code ec;
  message += std::filesystem::current_path(ec).string();
  message.push_back('\0');
  for (const auto& a : args) {
    message += a;
    message.push_back('\0');
  }
  return message;
}

}  // namespace

SecondLaunchAction second_launch_action(const std::vector<std::string>& args) {
  if (args.empty()) return SecondLaunchAction::ShowMainWindow;
  if (args.size() == 2 && entry::is_deep_link_argument(args[1])) return SecondLaunchAction::DeepLink;
  if (has(args, "--toggle-transcription")) return SecondLaunchAction::ToggleTranscription;
  if (has(args, "--toggle-command")) return SecondLaunchAction::ToggleCommand;
  if (has(args, "--toggle-post-process")) return SecondLaunchAction::ToggleTranscription;
  if (has(args, "--cancel")) return SecondLaunchAction::Cancel;
  for (const auto& a : args)
    if (a == "--learn-selftest" || a.starts_with("--learn-selftest=")) return SecondLaunchAction::RefuseLearnSelftest;
  return SecondLaunchAction::ShowMainWindow;
}

std::filesystem::path instance_socket_path() {
  const auto in_folder = [](const std::filesystem::path& folder) { return folder / "vireth" / "instance.sock"; };
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return in_folder(runtime);
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache && *cache == '/') return in_folder(cache);
  const char* home = std::getenv("HOME");
  if (home && *home) return in_folder(std::filesystem::path(home) / ".cache");
  return {};
}

std::expected<std::unique_ptr<FileLock>, std::string> FileLock::try_lock(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(fmt::format("cannot open {}: {}", file.string(), std::strerror(errno)));
  int locked;
  while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked == 0) return std::unique_ptr<FileLock>(new FileLock(fd));
  const int error = errno;
  ::close(fd);
  if (error == EWOULDBLOCK) return nullptr;
  return std::unexpected(fmt::format("cannot lock {}: {}", file.string(), std::strerror(error)));
}

FileLock::~FileLock() { ::close(fd_); }

std::expected<std::unique_ptr<SingleInstance>, std::string> SingleInstance::claim(const std::filesystem::path& socket,
                                                                                  const std::vector<std::string>& args,
                                                                                  const InstanceLimits& limits,
                                                                                  const std::function<bool()>& interrupted) {
  if (socket.empty())
    return std::unexpected(std::string("no folder for the instance socket: none of XDG_RUNTIME_DIR, XDG_CACHE_HOME and HOME is set"));
  const auto folder = socket.parent_path();
  if (auto made = files::make_private_folder(folder); !made) return std::unexpected(made.error());
  // The folder must be ours and closed to others, or a stranger could stand in for the instance.
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
    return std::unexpected(fmt::format("the instance folder {} is not private to this user", folder.string()));
  const auto text = socket.string();
  sockaddr_un address{};
  if (text.size() >= sizeof(address.sun_path)) return std::unexpected(fmt::format("socket path too long: {}", text));
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);

  // The holder of the folder's lock owns the socket's name: whoever takes it may replace a stale
  // socket left by a crash, and every other launch hands over to the holder, waiting while it is
  // still on its way to listening.
  const auto message = encode(args);
  const auto deadline = Clock::now() + limits.hand_over;
  for (;;) {
    auto lock = FileLock::try_lock(folder / kInstanceLockFile);
    if (!lock) return std::unexpected(lock.error());
    if (*lock) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd < 0) return std::unexpected(fmt::format("socket: {}", std::strerror(errno)));
      ::unlink(socket.c_str());
      if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, kBacklog) != 0) {
        const int error = errno;
        ::close(fd);
        return std::unexpected(fmt::format("cannot listen on {}: {}", text, std::strerror(error)));
      }
      return std::unique_ptr<SingleInstance>(new SingleInstance(fd, socket, std::move(*lock), limits));
    }
    auto sent = send_to_instance(address, message, deadline, interrupted);
    if (!sent) return std::unexpected(sent.error());
    if (*sent == Sent::Taken) return nullptr;
    if (interrupted && interrupted()) return std::unexpected(std::string("interrupted by a signal"));
    if (Clock::now() >= deadline) return std::unexpected(std::string("the running instance did not answer in time"));
    std::this_thread::sleep_for(std::min(milliseconds(20), until(deadline)));
  }
}

// One connection being read: what came so far, and when it is cut off.
struct SingleInstance::Connection {
  int fd;
  std::string message;
  Clock::time_point deadline;
};

SingleInstance::SingleInstance(int fd, std::filesystem::path path, std::unique_ptr<FileLock> name_lock,
                               const InstanceLimits& limits)
    : fd_(fd), path_(std::move(path)), name_lock_(std::move(name_lock)), limits_(limits) {
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) stop_pipe_[0] = stop_pipe_[1] = -1;
  listener_ = std::jthread([this] { listen_loop(); });
  delivery_ = std::jthread([this](std::stop_token stop) { deliver_loop(stop); });
}

SingleInstance::~SingleInstance() {
  if (stop_pipe_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(stop_pipe_[1], &byte, 1);
  }
  delivery_.request_stop();
  if (listener_.joinable()) listener_.join();
  if (delivery_.joinable()) delivery_.join();
  ::close(fd_);
  ::unlink(path_.c_str());  // still ours: the name lock is held until the members go
  for (int p : stop_pipe_)
    if (p >= 0) ::close(p);
}

void SingleInstance::serve(OnLaunch on_launch) {
  {
    std::lock_guard lock(mutex_);
    on_launch_ = std::move(on_launch);
    ready_at_ = Clock::now();
  }
  changed_.notify_all();
}

void SingleInstance::listen_loop() {
  std::vector<Connection> open;
  struct CloseAll {
    std::vector<Connection>& open;
    ~CloseAll() {
      for (const auto& c : open) ::close(c.fd);
    }
  } close_all{open};
  std::vector<pollfd> fds;
  for (;;) {
    const auto now = Clock::now();
    const auto late = [now](const Connection& c) { return c.deadline <= now; };
    if (const auto cut = std::count_if(open.begin(), open.end(), late); cut > 0) {
      VIRETH_WARN(kTarget, "Cut off {} launch request(s) not complete within {} ms", cut, limits_.read.count());
      for (const auto& c : open)
        if (late(c)) ::close(c.fd);
      std::erase_if(open, late);
    }

    fds.clear();
    fds.push_back({stop_pipe_[0], POLLIN, 0});
    fds.push_back({open.size() < kMaxConnections ? fd_ : -1, POLLIN, 0});  // a negative fd is skipped
    auto next = Clock::time_point::max();
    for (const auto& c : open) {
      fds.push_back({c.fd, POLLIN, 0});
      next = std::min(next, c.deadline);
    }
    const int timeout = open.empty() ? -1 : static_cast<int>(until(next).count());
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      VIRETH_ERROR(kTarget, "The instance socket stopped listening: {}", std::strerror(errno));
      return;
    }
    if (fds[0].revents) return;
    for (std::size_t i = 0; i < open.size(); ++i) {
      if (fds[i + 2].revents && !read_from(open[i])) {
        ::close(open[i].fd);
        open[i].fd = -1;
      }
    }
    std::erase_if(open, [](const Connection& c) { return c.fd < 0; });
    if (!(fds[1].revents & POLLIN)) continue;
    while (open.size() < kMaxConnections) {
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client < 0) break;
      ucred peer{};
      socklen_t size = sizeof peer;
      if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
        VIRETH_WARN(kTarget, "Ignored a launch request from another user");
        ::close(client);
        continue;
      }
      open.push_back(Connection{client, {}, Clock::now() + limits_.read});
    }
  }
}

// Reads what has come; false once the connection is done with (its message taken, refused or broken).
bool SingleInstance::read_from(Connection& connection) {
  char buffer[4096];
  for (;;) {
    const auto n = ::read(connection.fd, buffer, sizeof buffer);
    if (n > 0) {
      connection.message.append(buffer, static_cast<std::size_t>(n));
      if (connection.message.size() > kMaxMessage) return false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    if (n == 0) take(connection);
    return false;
  }
}

// A whole message: the request joins the queue and the later launch is told.
void SingleInstance::take(Connection& connection) {
  auto& message = connection.message;
  if (message.empty() || message.back() != '\0') return;
  Request request;
  std::size_t start = 0;
  while (start < message.size()) {
    const auto end = message.find('\0', start);
    request.args.emplace_back(message.substr(start, end - start));
    start = end + 1;
  }
  request.cwd = std::move(request.args.front());
  request.args.erase(request.args.begin());
  request.taken = Clock::now();
  {
    std::lock_guard lock(mutex_);
    if (waiting_.size() >= kMaxWaiting) {
      VIRETH_WARN(kTarget, "Refused a launch request: {} are already waiting", waiting_.size());
      return;
    }
    waiting_.push_back(std::move(request));
  }
  changed_.notify_all();
  [[maybe_unused]] const auto n = ::send(connection.fd, &kTaken, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void SingleInstance::deliver_loop(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!changed_.wait(lock, stop, [this] { return on_launch_ && !waiting_.empty(); })) return;
    Request request = std::move(waiting_.front());
    waiting_.pop_front();
    // Only the wait for the application counts: one taken after serve() did not wait for it.
    const bool stale = ready_at_ - request.taken > limits_.ready;
    lock.unlock();
    if (stale)
      VIRETH_WARN(kTarget, "Dropped a launch request: Vireth was not ready for it within {} ms", limits_.ready.count());
    else
      on_launch_(std::move(request.args), std::move(request.cwd));
    lock.lock();
  }
}

}  // namespace vireth::shell
