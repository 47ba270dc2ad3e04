// The model server's connections (see the header).
#include "models/ai_server/connections.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vireth::ai_server {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kMostHead = 24 * 1024;  // past this the request is handed on, for httplib to refuse

int millis_until(Clock::time_point t) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

void close_fd(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

// A whole reply written before the socket is closed: a small fixed one, for refusals.
void send_reply(int fd, int status, const char* reason, const std::string& message) {
  const std::string body = "{\"error\":\"" + message + "\"}";
  const std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                            "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body;
  (void)::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// "0100007F:1F90": an IPv4 end as the socket table writes it.
std::string table_address(const sockaddr_in& a) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X:%04X", a.sin_addr.s_addr, ntohs(a.sin_port));
  return text;
}

std::optional<uid_t> owner_in(const char* table, const std::string& local, const std::string& remote) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, l, r, state, queues, timer, retransmits;
    unsigned long uid = 0;
    if (!(fields >> slot >> l >> r >> state >> queues >> timer >> retransmits >> uid)) continue;
    if (strcasecmp(l.c_str(), local.c_str()) == 0 && strcasecmp(r.c_str(), remote.c_str()) == 0)
      return static_cast<uid_t>(uid);
  }
  return std::nullopt;
}

// A connection's stream for httplib: what the watcher read of the request first, then the
// socket, every read within the request's deadline.
class SocketStream : public httplib::Stream {
 public:
  SocketStream(int fd, std::string pending, Clock::time_point deadline, std::chrono::milliseconds write_timeout,
               const std::atomic<bool>& stopping)
      : fd_(fd), pending_(std::move(pending)), deadline_(deadline), write_timeout_(write_timeout), stopping_(stopping) {}

  bool is_readable() const override { return at_ < pending_.size() || wait(POLLIN, 0); }
  bool is_writable() const override { return wait(POLLOUT, static_cast<int>(write_timeout_.count())); }
  ssize_t read(char* ptr, size_t size) override {
    if (at_ < pending_.size()) {
      const size_t n = std::min(size, pending_.size() - at_);
      std::memcpy(ptr, pending_.data() + at_, n);
      at_ += n;
      return static_cast<ssize_t>(n);
    }
    if (!wait(POLLIN, millis_until(deadline_))) return -1;
    return ::recv(fd_, ptr, size, 0);
  }
  ssize_t write(const char* ptr, size_t size) override {
    size_t sent = 0;
    while (sent < size) {
      if (!wait(POLLOUT, static_cast<int>(write_timeout_.count()))) return -1;
      const ssize_t n = ::send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN && errno != EINTR) return -1;
      if (n > 0) sent += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { ends(false, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { ends(true, ip, port); }
  socket_t socket() const override { return fd_; }

  // What was read past the request (the start of the next one).
  std::string rest() const { return pending_.substr(std::min(at_, pending_.size())); }

 private:
  // Whether the socket is ready for `events` within `ms`; a stop of the server ends the wait.
  bool wait(short events, int ms) const {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    pollfd p{fd_, events, 0};
    for (;;) {
      const int n = ::poll(&p, 1, std::min(millis_until(until), 250));
      if (n > 0) return true;
      if ((n < 0 && errno != EINTR) || stopping_ || Clock::now() >= until) return false;
    }
  }
  void ends(bool local, std::string& ip, int& port) const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    const int got = local ? ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len)
                          : ::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    char text[INET_ADDRSTRLEN] = "";
    if (got == 0 && a.sin_family == AF_INET) inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    ip = text;
    port = got == 0 ? ntohs(a.sin_port) : 0;
  }

  int fd_;
  std::string pending_;
  size_t at_ = 0;
  Clock::time_point deadline_;
  std::chrono::milliseconds write_timeout_;
  const std::atomic<bool>& stopping_;
};

}  // namespace

std::optional<uid_t> peer_owner(int fd) {
  sockaddr_in peer{}, self{};
  socklen_t a = sizeof peer, b = sizeof self;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &a) != 0 || peer.sin_family != AF_INET ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &b) != 0 || self.sin_family != AF_INET)
    return std::nullopt;
  // The peer's socket has the peer's end as its local address.
  const std::string local = table_address(peer), remote = table_address(self);
  if (auto uid = owner_in("/proc/net/tcp", local, remote)) return uid;
  const std::string mapped = "0000000000000000FFFF0000";
  return owner_in("/proc/net/tcp6", mapped + local, mapped + remote);
}

Connections::Connections(HttpServer& http, uid_t owner, ConnectionLimits limits)
    : http_(http), owner_(owner), limits_(limits) {}

Connections::~Connections() {
  stop();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void Connections::wake_watcher() {
  const std::uint64_t one = 1;
  if (wake_fd_ >= 0) (void)!::write(wake_fd_, &one, sizeof one);
}

void Connections::stop() {
  if (stopping_.exchange(true)) return;
  http_.stopped();
  wake_watcher();
  ready_cv_.notify_all();
}

bool Connections::listen(std::uint16_t port) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (listen_fd_ < 0 || wake_fd_ < 0) return false;
  const int on = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_fd_, limits_.backlog) != 0)
    return false;
  http_.serving(listen_fd_);
  std::jthread watcher([this] { watch(); });
  {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < limits_.workers; ++i) workers_.emplace_back([this] { work(); });
  }
  while (!stopping_) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(p, 2, 250) < 0 && errno != EINTR) break;
    if (stopping_) break;
    if (!(p[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    const auto who = peer_owner(fd);
    if (!who || *who != owner_) {
      refuse(fd, who.value_or(static_cast<uid_t>(-1)));
      continue;
    }
    wait_for_request(fd, {});
  }
  stop();
  watcher.join();
  std::vector<std::jthread> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
  std::lock_guard lock(mutex_);
  for (auto& c : arrivals_) close_fd(c.fd);
  for (auto& c : ready_) close_fd(c.fd);
  arrivals_.clear();
  ready_.clear();
  return true;
}

void Connections::refuse(int fd, uid_t who) {
  std::printf("refused a connection of user %d: this server serves only user %u, who started it\n",
              who == static_cast<uid_t>(-1) ? -1 : static_cast<int>(who), owner_);
  std::fflush(stdout);
  send_reply(fd, 403, "Forbidden", "this server serves only the user who started it");
  ::shutdown(fd, SHUT_WR);
  char sink[4096];
  while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
  ::close(fd);
}

void Connections::wait_for_request(int fd, std::string pending) {
  {
    std::lock_guard lock(mutex_);
    arrivals_.push_back({fd, std::move(pending), Clock::now() + limits_.head_deadline});
  }
  wake_watcher();
}

void Connections::watch() {
  std::vector<Waiting> waiting;
  std::vector<pollfd> polls;
  const auto hand_on = [&](Waiting c) {
    {
      std::lock_guard lock(mutex_);
      ready_.push_back(std::move(c));
      if (idle_workers_ == 0 && workers_.size() < limits_.most_workers) workers_.emplace_back([this] { work(); });
    }
    ready_cv_.notify_one();
  };
  const auto whole = [](const std::string& head) {
    return head.find("\r\n\r\n") != std::string::npos || head.size() >= kMostHead;
  };
  while (!stopping_) {
    {
      std::lock_guard lock(mutex_);
      for (auto& c : arrivals_) waiting.push_back(std::move(c));
      arrivals_.clear();
    }
    // A connection that comes back with the next request's head already read goes on at once.
    for (auto it = waiting.begin(); it != waiting.end();) {
      if (whole(it->head)) {
        hand_on(std::move(*it));
        it = waiting.erase(it);
      } else {
        ++it;
      }
    }
    // Too many waiting: the ones waiting longest make room.
    while (waiting.size() > limits_.most_waiting) {
      const auto oldest = std::min_element(waiting.begin(), waiting.end(),
                                           [](const Waiting& a, const Waiting& b) { return a.deadline < b.deadline; });
      close_fd(oldest->fd);
      waiting.erase(oldest);
    }
    polls.assign(1, {wake_fd_, POLLIN, 0});
    auto next = Clock::now() + std::chrono::seconds(60);
    for (const auto& c : waiting) {
      polls.push_back({c.fd, POLLIN, 0});
      next = std::min(next, c.deadline);
    }
    if (::poll(polls.data(), polls.size(), millis_until(next)) < 0 && errno != EINTR) break;
    if (polls[0].revents & POLLIN) {
      std::uint64_t count;
      (void)!::read(wake_fd_, &count, sizeof count);
    }
    const auto now = Clock::now();
    std::vector<Waiting> kept;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      Waiting& c = waiting[i];
      if (polls[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[4096];
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
          close_fd(c.fd);
          continue;
        }
        if (n > 0) c.head.append(buffer, static_cast<size_t>(n));
        if (whole(c.head)) {
          hand_on(std::move(c));
          continue;
        }
      }
      if (now >= c.deadline) {
        if (!c.head.empty())
          send_reply(c.fd, 408, "Request Timeout", "the request's head did not come within its time limit");
        close_fd(c.fd);
        continue;
      }
      kept.push_back(std::move(c));
    }
    waiting.swap(kept);
  }
  for (auto& c : waiting) close_fd(c.fd);
}

void Connections::work() {
  for (;;) {
    Waiting c;
    {
      std::unique_lock lock(mutex_);
      ++idle_workers_;
      ready_cv_.wait(lock, [&] { return stopping_ || !ready_.empty(); });
      --idle_workers_;
      if (stopping_) return;
      c = std::move(ready_.front());
      ready_.pop_front();
    }
    SocketStream stream(c.fd, std::move(c.head), Clock::now() + limits_.request_deadline, limits_.write_timeout,
                        stopping_);
    bool close = false;
    const bool served = http_.serve(stream, close);
    if (served && !close && !stopping_) wait_for_request(c.fd, stream.rest());
    else close_fd(c.fd);
  }
}

}  // namespace vireth::ai_server
