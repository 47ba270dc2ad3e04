// The loopback page host's HTTP/1.1 server on asio: one thread, every wait asynchronous.
#include "pages/page_host/loopback/http_server.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include "models/llm_client/http_client.h"

namespace vireth::page_host::http {
namespace {

using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::string_view kEndOfHead = "\r\n\r\n";
constexpr milliseconds kLinger{1000};     // a closing connection's unread bytes are drained this long
constexpr milliseconds kAcceptRetry{50};  // after a failed accept (no descriptors left)

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%41" as "A" (and "+" as a space in a query); nothing for a broken escape or a NUL.
std::optional<std::string> percent_decoded(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      const int high = i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
      const int low = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    } else if (c == '+' && plus_is_space) {
      c = ' ';
    }
    if (c == '\0') return std::nullopt;
    out.push_back(c);
  }
  return out;
}

bool is_token(std::string_view text) {
  constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
  return !text.empty() && std::ranges::all_of(text, [&](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 32 && u < 127 && kSeparators.find(c) == std::string_view::npos;
  });
}

// Headers a request may carry once only: two differing values would let two readers see two requests.
bool single_valued(std::string_view name) {
  return name == "host" || name == "content-length" || name == "transfer-encoding" || name == "authorization" ||
         name == "origin";
}

// The request line and headers (the text before the empty line); nothing when malformed.
std::optional<Request> parse_head(std::string_view text, bool& close_after) {
  Request request;
  const auto line_end = text.find("\r\n");
  const std::string_view line = text.substr(0, line_end);
  const auto first = line.find(' ');
  const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) return std::nullopt;
  request.method = std::string(line.substr(0, first));
  const auto target = line.substr(first + 1, second - first - 1);
  const auto version = line.substr(second + 1);
  if (!is_token(request.method) || !target.starts_with('/') || (version != "HTTP/1.1" && version != "HTTP/1.0")) {
    return std::nullopt;
  }
  const auto question = target.find('?');
  auto path = percent_decoded(target.substr(0, question), false);
  if (!path) return std::nullopt;
  request.path = std::move(*path);
  if (question != std::string_view::npos) request.query = std::string(target.substr(question + 1));
  std::string_view rest = line_end == std::string_view::npos ? std::string_view() : text.substr(line_end + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view header = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    const auto colon = header.find(':');
    if (colon == std::string_view::npos || !is_token(header.substr(0, colon))) return std::nullopt;
    auto name = lower(header.substr(0, colon));
    const auto value = trimmed(header.substr(colon + 1));
    if (std::ranges::any_of(value, [](char c) { return c == '\0' || c == '\r' || c == '\n'; })) return std::nullopt;
    if (single_valued(name) && request.header(name)) return std::nullopt;
    request.headers.emplace_back(std::move(name), std::string(value));
  }
  const std::string connection = lower(request.header("connection").value_or(""));
  close_after = version == "HTTP/1.0" ? connection.find("keep-alive") == std::string::npos
                                      : connection.find("close") != std::string::npos;
  return request;
}

// The status line and headers of `response`, with its length, or chunked for a stream.
std::string response_head(const Response& response, bool chunked, bool close_after) {
  std::string head =
      "HTTP/1.1 " + std::to_string(response.status) + " " + std::string(llm_client::reason_phrase(response.status)) + "\r\n";
  if (!response.content_type.empty()) head += "Content-Type: " + response.content_type + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  head += chunked ? "Transfer-Encoding: chunked\r\n" : "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  if (close_after) head += "Connection: close\r\n";
  head += "\r\n";
  return head;
}

std::string chunk(std::string_view data) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string size;
  for (std::size_t n = data.size(); n > 0; n /= 16) size.insert(size.begin(), kHex[n % 16]);
  return size + "\r\n" + std::string(data) + "\r\n";
}

Response plain(int status) { return {status, "text/plain", std::string(llm_client::reason_phrase(status)), {}}; }

}  // namespace

// A timer of an object that `owner` keeps alive; its expiry runs only for its latest arming and
// only while the owner is still there.
class Deadline {
 public:
  explicit Deadline(asio::io_context& io) : timer_(io) {}
  template <class F>
  void arm(milliseconds after, std::weak_ptr<void> owner, F on_expiry) {
    const auto generation = ++generation_;
    timer_.expires_after(after);
    timer_.async_wait([this, owner = std::move(owner), generation, on_expiry = std::move(on_expiry)](const asio::error_code& error) mutable {
      if (error) return;
      const auto alive = owner.lock();
      if (alive && generation == generation_) on_expiry();
    });
  }
  void cancel() {
    ++generation_;
    timer_.cancel();
  }

 private:
  asio::steady_timer timer_;
  std::uint64_t generation_ = 0;
};

struct Connection;

struct Server::Core : std::enable_shared_from_this<Server::Core> {
  Core(Handler& h, Limits l) : handler(h), limits(l) {}
  Handler& handler;
  const Limits limits;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  tcp::acceptor acceptor{io};
  asio::steady_timer accept_retry{io};
  std::list<std::shared_ptr<Connection>> connections;  // server thread only
  std::uint16_t port = 0;
  std::thread thread;
  bool stopping = false;  // server thread only

  void accept();
  void admit(tcp::socket socket);
  void shutdown();
};

// The stream side any thread sees; the connection (on the server thread) writes what it holds.
class StreamState final : public Stream {
 public:
  StreamState(std::weak_ptr<Server::Core> core, std::weak_ptr<Connection> connection, std::size_t limit)
      : core_(std::move(core)), connection_(std::move(connection)), limit_(limit) {}

  bool send(std::string text) override;
  bool open() const override {
    std::lock_guard lock(mutex_);
    return !ended_;
  }
  void close() override;

  // Server thread: the text sent since the last take.
  std::string take() {
    std::lock_guard lock(mutex_);
    flush_posted_ = false;
    return std::exchange(pending_, {});
  }
  void written(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    backlog_ -= std::min(backlog_, bytes);
  }
  void end() {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }

 private:
  // Runs `f` with the connection on the server thread, if both are still there.
  template <class F>
  void post(F f);

  const std::weak_ptr<Server::Core> core_;
  const std::weak_ptr<Connection> connection_;
  const std::size_t limit_;
  mutable std::mutex mutex_;
  bool ended_ = false;
  std::size_t backlog_ = 0;  // sent and not yet written to the socket
  std::string pending_;      // sent and not yet handed to the connection
  bool flush_posted_ = false;
};

// One client connection, used on the server thread only. Its phases: waiting for a request's
// head, reading its body, answering it (the handler has it), streaming, lingering (closing while
// it drains what the client still sends), closed.
struct Connection : std::enable_shared_from_this<Connection> {
  enum class Phase { head, body, answering, streaming, lingering, closed };

  Connection(Server::Core& c, tcp::socket s) : core(c), socket(std::move(s)), deadline(c.io), write_deadline(c.io) {}

  Server::Core& core;
  tcp::socket socket;
  Deadline deadline;        // of the head, the body, the linger; a stream's keep-alive tick
  Deadline write_deadline;  // of the write in progress
  std::list<std::shared_ptr<Connection>>::iterator place;
  Phase phase = Phase::head;
  Clock::time_point waiting_since = Clock::now();
  std::string in;  // received, not used yet
  std::array<char, 16 * 1024> buffer{};
  bool reading = false;
  Request request;
  std::size_t body_length = 0;
  bool close_after = false;
  std::uint64_t exchange = 0;  // the request being answered; a Respond for an older one does nothing
  bool answered = false;       // the current request's response is queued
  struct Out {
    std::string bytes;
    std::size_t stream_bytes = 0;  // a stream's text in it, released from the backlog once written
  };
  std::deque<Out> out;
  bool writing = false;
  std::shared_ptr<StreamState> stream;
  std::string keep_alive;
  Clock::time_point last_write = Clock::now();

  bool evictable() const { return phase == Phase::head || phase == Phase::lingering; }

  void start_head() {
    phase = Phase::head;
    waiting_since = Clock::now();
    answered = false;
    deadline.arm(core.limits.header_time, weak_from_this(), [this] { close(); });
    parse_head_or_read();
  }

  void parse_head_or_read() {
    const auto end = in.find(kEndOfHead);
    if (end == std::string::npos) {
      if (in.size() > core.limits.header_bytes) return refuse(431);
      return read_more();
    }
    if (end + kEndOfHead.size() > core.limits.header_bytes) return refuse(431);
    auto parsed = parse_head(std::string_view(in).substr(0, end), close_after);
    in.erase(0, end + kEndOfHead.size());
    if (!parsed) return refuse(400);
    request = std::move(*parsed);
    ++exchange;
    deadline.cancel();
    phase = Phase::answering;
    Next next;
    try {
      next = core.handler.head(request);
    } catch (...) {
      next = plain(500);
    }
    if (auto* response = std::get_if<Response>(&next)) {
      // A body that will not be read would be taken for the next request: the connection ends.
      if (request.header("transfer-encoding") || request.header("content-length").value_or("0") != "0") close_after = true;
      return respond(std::move(*response));
    }
    if (auto* stream_next = std::get_if<OpenStream>(&next)) return open_stream(std::move(*stream_next));
    begin_body();
  }

  void begin_body() {
    if (request.header("transfer-encoding")) return refuse(411);
    const auto length = request.header("content-length").value_or("0");
    if (length.empty() || length.size() > 19 || !std::ranges::all_of(length, [](char c) { return c >= '0' && c <= '9'; })) {
      return refuse(400);
    }
    body_length = std::stoull(std::string(length));
    if (body_length > core.limits.body_bytes) return refuse(413);
    phase = Phase::body;
    deadline.arm(core.limits.body_time, weak_from_this(), [this] { close(); });
    if (lower(request.header("expect").value_or("")) == "100-continue" && in.size() < body_length) {
      queue("HTTP/1.1 100 Continue\r\n\r\n");
    }
    continue_body();
  }

  void continue_body() {
    if (in.size() < body_length) return read_more();
    request.body = in.substr(0, body_length);
    in.erase(0, body_length);
    deadline.cancel();
    phase = Phase::answering;
    try {
      core.handler.request(std::move(request), responder());
    } catch (...) {
      respond(plain(500));
    }
  }

  Respond responder() {
    return [core = core.weak_from_this(), weak = weak_from_this(), id = exchange](Response response) {
      const auto alive = core.lock();
      if (!alive) return;
      asio::post(alive->io, [weak, id, response = std::move(response)]() mutable {
        const auto c = weak.lock();
        if (c && c->phase == Phase::answering && c->exchange == id && !c->answered) c->respond(std::move(response));
      });
    };
  }

  void open_stream(OpenStream next) {
    phase = Phase::streaming;
    close_after = true;
    keep_alive = std::move(next.keep_alive);
    stream = std::make_shared<StreamState>(core.weak_from_this(), weak_from_this(), core.limits.stream_backlog);
    queue(response_head(next.head, true, false));
    tick_stream();
    read_more();  // to see the reader leave
    if (next.opened) next.opened(stream);
  }

  void tick_stream() {
    deadline.arm(core.limits.stream_keep_alive, weak_from_this(), [this] {
      if (!writing && Clock::now() - last_write >= core.limits.stream_keep_alive) queue(chunk(keep_alive));
      tick_stream();
    });
  }

  void flush_stream() {
    if (phase != Phase::streaming || !stream) return;
    auto text = stream->take();
    if (text.empty()) return;
    const auto size = text.size();
    queue(chunk(text), size);
  }

  void read_more() {
    if (reading) return;
    reading = true;
    socket.async_read_some(asio::buffer(buffer), [self = shared_from_this()](const asio::error_code& error, std::size_t n) {
      self->reading = false;
      if (self->phase == Phase::closed) return;
      if (error) return self->close();
      switch (self->phase) {
        case Phase::head:
          self->in.append(self->buffer.data(), n);
          return self->parse_head_or_read();
        case Phase::body:
          self->in.append(self->buffer.data(), n);
          return self->continue_body();
        case Phase::streaming:
        case Phase::lingering:
          return self->read_more();  // what a reader or a closing client sends is dropped
        default:
          return;
      }
    });
  }

  void respond(Response response) {
    answered = true;
    queue(response_head(response, false, close_after));
    if (!response.body.empty()) queue(std::move(response.body));  // not copied: an answer may be large
  }

  void refuse(int status) {
    close_after = true;
    phase = Phase::answering;
    respond(plain(status));
  }

  void queue(std::string bytes, std::size_t stream_bytes = 0) {
    out.push_back({std::move(bytes), stream_bytes});
    if (!writing) write_next();
  }

  void write_next() {
    if (out.empty()) {
      writing = false;
      write_deadline.cancel();
      return drained();
    }
    writing = true;
    write_deadline.arm(core.limits.write_time, weak_from_this(), [this] { close(); });
    asio::async_write(socket, asio::buffer(out.front().bytes), [self = shared_from_this()](const asio::error_code& error, std::size_t) {
      if (self->phase == Phase::closed) return;
      if (error) return self->close();
      if (self->stream) self->stream->written(self->out.front().stream_bytes);
      self->out.pop_front();
      self->last_write = Clock::now();
      self->write_next();
    });
  }

  // Everything queued is written: a whole answer ends its exchange.
  void drained() {
    if (phase != Phase::answering || !answered) return;
    if (close_after) return linger();
    start_head();
  }

  // Closes the sending side and drains what the client still sends for a moment, so that a
  // refusal reaches a client that is still sending its body.
  void linger() {
    phase = Phase::lingering;
    waiting_since = Clock::now();
    asio::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    deadline.arm(kLinger, weak_from_this(), [this] { close(); });
    read_more();
  }

  void close() {
    if (phase == Phase::closed) return;
    const auto keep = shared_from_this();  // the list may hold the last reference
    phase = Phase::closed;
    deadline.cancel();
    write_deadline.cancel();
    asio::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    if (stream) stream->end();
    core.connections.erase(place);  // handlers still queued hold the object until they have run
  }
};

bool StreamState::send(std::string text) {
  std::lock_guard lock(mutex_);
  if (ended_) return false;
  if (backlog_ + text.size() > limit_) {
    ended_ = true;  // the reader has fallen too far behind: the stream ends rather than grow
    post([](Connection& c) { c.close(); });
    return false;
  }
  backlog_ += text.size();
  pending_ += text;
  if (!std::exchange(flush_posted_, true)) post([](Connection& c) { c.flush_stream(); });
  return true;
}

void StreamState::close() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  post([](Connection& c) { c.close(); });
}

template <class F>
void StreamState::post(F f) {
  const auto core = core_.lock();
  if (!core) return;
  asio::post(core->io, [connection = connection_, f = std::move(f)] {
    if (const auto c = connection.lock()) f(*c);
  });
}

void Server::Core::accept() {
  acceptor.async_accept([this](const asio::error_code& error, tcp::socket socket) {
    if (stopping) return;
    if (error) {
      // Out of descriptors, most likely: try again shortly rather than spin.
      accept_retry.expires_after(kAcceptRetry);
      accept_retry.async_wait([this](const asio::error_code& e) {
        if (!e && !stopping) accept();
      });
      return;
    }
    admit(std::move(socket));
    accept();
  });
}

void Server::Core::admit(tcp::socket socket) {
  if (connections.size() >= limits.connections) {
    // The connection that has waited longest for a request makes room; an admitted one never does.
    auto oldest = connections.end();
    for (auto it = connections.begin(); it != connections.end(); ++it) {
      if ((*it)->evictable() && (oldest == connections.end() || (*it)->waiting_since < (*oldest)->waiting_since)) oldest = it;
    }
    if (oldest == connections.end()) {
      asio::error_code ignored;
      socket.close(ignored);
      return;
    }
    (*oldest)->close();
  }
  asio::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);  // an answer goes out at once, not after the peer's delayed ack
  auto connection = std::make_shared<Connection>(*this, std::move(socket));
  connection->place = connections.insert(connections.end(), connection);
  connection->start_head();
}

void Server::Core::shutdown() {
  stopping = true;
  asio::error_code ignored;
  acceptor.close(ignored);
  accept_retry.cancel();
  while (!connections.empty()) connections.front()->close();
  work.reset();
  io.stop();
}

std::optional<std::string_view> Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return std::string_view(value);
  }
  return std::nullopt;
}

std::string Request::param(std::string_view key) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const auto pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    const auto equals = pair.find('=');
    const auto name = percent_decoded(pair.substr(0, equals), true);
    if (!name || *name != key) continue;
    if (equals == std::string_view::npos) return {};
    return percent_decoded(pair.substr(equals + 1), true).value_or("");
  }
  return {};
}

wire::Result<std::unique_ptr<Server>> Server::start(Handler& handler, Limits limits) {
  auto core = std::make_shared<Core>(handler, limits);
  asio::error_code error;
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
  core->acceptor.open(endpoint.protocol(), error);
  if (!error) core->acceptor.bind(endpoint, error);
  if (!error) core->acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return std::unexpected("the page host could not listen on 127.0.0.1: " + error.message());
  core->port = core->acceptor.local_endpoint(error).port();
  core->accept();
  core->thread = std::thread([c = core.get()] { c->io.run(); });
  return std::unique_ptr<Server>(new Server(std::move(core)));
}

Server::Server(std::shared_ptr<Core> core) : core_(std::move(core)) {}

Server::~Server() {
  asio::post(core_->io, [c = core_.get()] { c->shutdown(); });
  core_->thread.join();
}

std::uint16_t Server::port() const { return core_->port; }

}  // namespace vireth::page_host::http
