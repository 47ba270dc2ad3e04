// The single-instance socket and the reading of a second launch's arguments.
#include "lib/second_launch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "lib/entry.h"
#include "logging/log.h"
#include "private_files/private_files.h"

namespace vireth::shell {
namespace {

constexpr std::string_view kTarget = "vireth_app_lib::single_instance";
constexpr std::size_t kMaxMessage = 1 << 20;

bool has(const std::vector<std::string>& args, std::string_view option) {
  for (const auto& a : args)
    if (a == option) return true;
  return false;
}

std::expected<int, std::string> unix_socket(const std::filesystem::path& path, sockaddr_un& address) {
  const auto text = path.string();
  if (text.size() >= sizeof(address.sun_path)) return std::unexpected(fmt::format("socket path too long: {}", text));
  address = {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(fmt::format("socket: {}", std::strerror(errno)));
  return fd;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const auto n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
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
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::filesystem::path(runtime) / "vireth" / "instance.sock";
  return std::filesystem::path("/tmp") / fmt::format("vireth-{}", ::getuid()) / "instance.sock";
}

std::expected<std::unique_ptr<SingleInstance>, std::string> SingleInstance::claim(const std::filesystem::path& socket,
                                                                                  const std::vector<std::string>& args,
                                                                                  OnLaunch on_launch) {
  if (auto made = files::make_private_folder(socket.parent_path()); !made) return std::unexpected(made.error());
  // The folder must be ours and closed to others, or a stranger could stand in for the instance.
  struct stat folder {};
  if (::lstat(socket.parent_path().c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_uid != ::getuid() ||
      (folder.st_mode & 077) != 0)
    return std::unexpected(fmt::format("the instance folder {} is not private to this user", socket.parent_path().string()));

  sockaddr_un address{};
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto fd = unix_socket(socket, address);
    if (!fd) return std::unexpected(fd.error());
    if (::connect(*fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const bool sent = write_all(*fd, encode(args));
      ::close(*fd);
      if (sent) return nullptr;
      return std::unexpected(std::string("the running instance did not take the arguments"));
    }
    ::close(*fd);
    if (errno != ECONNREFUSED && errno != ENOENT) return std::unexpected(fmt::format("connect: {}", std::strerror(errno)));
    // Nobody listens: take the name (a stale socket of a crashed run is removed first).
    fd = unix_socket(socket, address);
    if (!fd) return std::unexpected(fd.error());
    ::unlink(socket.c_str());
    if (::bind(*fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(*fd, 8) == 0)
      return std::unique_ptr<SingleInstance>(new SingleInstance(*fd, socket, std::move(on_launch)));
    ::close(*fd);  // another launch won the race: hand over to it on the next attempt
  }
  return std::unexpected(fmt::format("cannot listen on {}", socket.string()));
}

SingleInstance::SingleInstance(int fd, std::filesystem::path path, OnLaunch on_launch)
    : fd_(fd), path_(std::move(path)), on_launch_(std::move(on_launch)) {
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) stop_pipe_[0] = stop_pipe_[1] = -1;
  thread_ = std::thread([this] { serve(); });
}

SingleInstance::~SingleInstance() {
  if (stop_pipe_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(stop_pipe_[1], &byte, 1);
  }
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
  ::unlink(path_.c_str());
  for (int p : stop_pipe_)
    if (p >= 0) ::close(p);
}

void SingleInstance::serve() {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, stop_pipe_[0] >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
      VIRETH_WARN(kTarget, "Ignored a launch request from another user");
      ::close(client);
      continue;
    }
    timeval timeout{2, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string message;
    char buffer[4096];
    for (;;) {
      const auto n = ::read(client, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      message.append(buffer, static_cast<std::size_t>(n));
      if (message.size() > kMaxMessage) break;
    }
    ::close(client);
    if (message.size() > kMaxMessage || message.empty() || message.back() != '\0') continue;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < message.size()) {
      const auto end = message.find('\0', start);
      parts.emplace_back(message.substr(start, end - start));
      start = end + 1;
    }
    std::string cwd = std::move(parts.front());
    parts.erase(parts.begin());
    on_launch_(std::move(parts), std::move(cwd));
  }
}

}  // namespace vireth::shell
