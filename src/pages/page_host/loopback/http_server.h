// The loopback page host's HTTP/1.1 server on 127.0.0.1, made to hold against any local process
// that connects to it. One thread serves every connection and none holds a thread while it waits:
// a connection that sends nothing, drips its headers or reads slowly costs a socket, not an
// answer to someone else. A request's line and headers must arrive whole within a deadline and a
// size bound; the handler sees them before a byte of the body is read, so a request is refused on
// its headers alone; a body is read only when the handler asks for it, and only up to a bound.
// At most Limits::connections are open: a new connection makes room by closing the one that has
// waited longest for its headers (a connection that has been admitted is never closed for
// another). Responses are whole (with their length), or event streams (chunked) that any thread
// feeds and that end when their reader stops keeping up.
//
// Thread rules: the handler's `head` and `request` run on the server's thread and must not block
// on other requests. A Respond and a Stream may be used from any thread, also after the server is
// gone (they then do nothing). The destructor closes every connection and joins the thread; the
// handler must outlive the server.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json_wire/wire.h"

namespace vireth::page_host::http {

struct Limits {
  std::size_t connections = 128;                  // open at once
  std::size_t header_bytes = 16 * 1024;           // request line and headers
  std::chrono::milliseconds header_time{5000};    // for them, from the connection or the last answer
  std::size_t body_bytes = wire::kMessageBytes;   // a larger Content-Length is refused unread
  std::chrono::milliseconds body_time{10000};     // for the body, once its headers are admitted
  std::chrono::milliseconds write_time{10000};    // for each write of an answer or a stream
  std::size_t stream_backlog = 4 << 20;           // bytes a stream's reader may fall behind
  std::chrono::milliseconds stream_keep_alive{15000};  // a quiet stream's comment interval
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;
  std::string path;   // percent-decoded, without the query
  std::string query;  // as sent, without "?"
  Headers headers;    // names in lower case, in the order sent
  std::string body;   // only for a request the handler had read

  // The value of header `name` (lower case); nothing when absent (a header sent empty is "").
  std::optional<std::string_view> header(std::string_view name) const;
  // The query parameter `key`, percent-decoded ("+" a space); empty when absent.
  std::string param(std::string_view key) const;
};

struct Response {
  int status = 200;
  std::string content_type;  // none: no Content-Type
  std::string body;
  Headers headers;
};

// An open event stream: text reaches the reader in the order sent.
class Stream {
 public:
  virtual ~Stream() = default;
  // Queues `text`; false once the stream has ended (its reader left, fell Limits::stream_backlog
  // behind, or the server stopped).
  virtual bool send(std::string text) = 0;
  virtual bool open() const = 0;
  virtual void close() = 0;
};

// Answers one request; call it once. Later calls, and calls after the connection or the server
// has gone, do nothing.
using Respond = std::function<void(Response)>;

// What becomes of a request whose headers are in:
struct ReadBody {};  // its body is read (up to Limits::body_bytes) and handed to Handler::request
struct OpenStream {  // it becomes an event stream
  Response head;            // status, content type and headers of the stream; the body is ignored
  std::string keep_alive;   // sent when the stream has been quiet for Limits::stream_keep_alive
  std::function<void(std::shared_ptr<Stream>)> opened;  // on the server's thread, head queued
};
using Next = std::variant<Response, ReadBody, OpenStream>;

class Handler {
 public:
  virtual ~Handler() = default;
  // The request's line and headers (no body yet): a response to send now, or what comes next.
  virtual Next head(const Request& request) = 0;
  // A request that head() sent on to ReadBody, with its body.
  virtual void request(Request request, Respond respond) = 0;
};

class Server {
 public:
  // Listens on 127.0.0.1 at a port the system picks.
  static wire::Result<std::unique_ptr<Server>> start(Handler& handler, Limits limits = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const;

  struct Core;

 private:
  explicit Server(std::shared_ptr<Core> core);
  std::shared_ptr<Core> core_;
};

}  // namespace vireth::page_host::http
