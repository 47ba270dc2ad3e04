// The model server's connections: the listening socket on 127.0.0.1 with a long backlog, each
// accepted peer checked to belong to the server's own user, the connections that wait for a
// request watched together by one thread until the request's head has come whole within its
// deadline, and worker threads that each serve one request at a time. Idle or slow connections
// hold no worker, and the oldest waiting one makes room when too many wait.
//
// Thread rules: listen() runs the accept loop on the calling thread until stop(), which any
// thread may call; the watcher and the workers are the object's own threads, joined before
// listen() returns.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace vireth::ai_server {

struct ConnectionLimits {
  std::chrono::milliseconds head_deadline{10'000};     // from waiting for a request to its head's end
  std::chrono::milliseconds request_deadline{60'000};  // the body too, from the head's end
  std::chrono::milliseconds write_timeout{30'000};     // one write that the client does not take
  std::size_t most_waiting = 512;                      // connections waiting for a request
  std::size_t workers = 4, most_workers = 64;
  int backlog = 512;
};

// The user that owns the other end of the loopback TCP connection `fd`: the connecting socket's
// entry in the kernel's socket table (/proc/net/tcp, or /proc/net/tcp6 for an IPv4-mapped end),
// found by its two addresses. None when it is not there (the peer has closed it).
std::optional<uid_t> peer_owner(int fd);

// The routes and handlers of an httplib server, served over the streams of Connections.
class HttpServer : public httplib::Server {
 public:
  // One request from `stream` answered; false when none could be read or answered.
  bool serve(httplib::Stream& stream, bool& close) { return process_request(stream, false, close, nullptr); }
  // Streamed replies go on while the server is serving `fd` and end once it stops (httplib asks
  // its own listening socket).
  void serving(int fd) { svr_sock_ = fd; }
  void stopped() { svr_sock_ = INVALID_SOCKET; }
};

class Connections {
 public:
  // `http` must outlive this object; only connections of user `owner` are served.
  Connections(HttpServer& http, uid_t owner, ConnectionLimits limits = {});
  ~Connections();
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // Serves 127.0.0.1:`port` until stop(); false when it cannot be listened on.
  bool listen(std::uint16_t port);
  void stop();
  // True from stop() on: replies still generating end at their next token.
  bool stopping() const { return stopping_; }

 private:
  struct Waiting {
    int fd;
    std::string head;  // what has come of the request so far
    std::chrono::steady_clock::time_point deadline;
  };

  void refuse(int fd, uid_t who);
  void wait_for_request(int fd, std::string pending);
  void watch();
  void work();
  void wake_watcher();

  HttpServer& http_;
  const uid_t owner_;
  const ConnectionLimits limits_;
  std::atomic<bool> stopping_{false};
  int listen_fd_ = -1, wake_fd_ = -1;

  std::mutex mutex_;  // guards the members below
  std::condition_variable ready_cv_;
  std::vector<Waiting> arrivals_;  // for the watcher to take
  std::deque<Waiting> ready_;      // heads come whole, for the workers
  std::size_t idle_workers_ = 0;
  std::vector<std::jthread> workers_;
};

}  // namespace vireth::ai_server
