// The HTTP client of every language-model request (libcurl): default headers, a connect limit and
// a total limit, no proxy of any kind, no redirects, and connections pinned to the loopback
// address that the local-address rule allowed. One client serves one request at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/llm_client/local_address.h"

namespace vireth::llm_client {

struct HttpLimits {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds total{300'000};
};

class HttpExchange;

class HttpClient {
 public:
  // Fails with the library's reason when no handle can be made.
  static std::expected<HttpClient, std::string> create(std::vector<std::pair<std::string, std::string>> headers,
                                                       HttpLimits limits);
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // Starts a request ("GET" without a body, or "POST" with `body`) to the address; the client
  // must outlive the exchange. Nothing is sent until the exchange is pumped.
  std::unique_ptr<HttpExchange> start(const LocalAddress& address, std::string_view method, std::string body);

  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }

 private:
  HttpClient() = default;
  void* easy_ = nullptr;  // CURL*
  std::vector<std::pair<std::string, std::string>> headers_;
  HttpLimits limits_;
};

// One request in flight. Not thread-safe: one thread drives it.
class HttpExchange {
 public:
  ~HttpExchange();
  HttpExchange(const HttpExchange&) = delete;
  HttpExchange& operator=(const HttpExchange&) = delete;

  // Sends the request and waits for the status and headers (bounded by the client's limits).
  // The error is the client's text.
  std::expected<int, std::string> wait_status();
  // The reply's content-type header, empty when it had none (valid after wait_status).
  const std::string& content_type() const { return content_type_; }

  // The next bytes of the body: a piece, or nothing when none arrived within `wait`. At the end
  // of the body `ended()` turns true and the piece is empty. The error is the client's text.
  std::expected<std::string, std::string> next_piece(std::chrono::milliseconds wait);
  bool ended() const;

  // The whole remaining body; fails when it is longer than `max_bytes` or cannot be read.
  std::expected<std::string, std::string> read_all(std::size_t max_bytes);

  struct State;

 private:
  friend class HttpClient;
  explicit HttpExchange(std::unique_ptr<State> state);
  bool pump(std::chrono::milliseconds wait, bool (*done)(const State&));
  std::unique_ptr<State> state_;
  std::string content_type_;
};

// The reason phrase of an HTTP status ("Not Found" for 404), "<unknown status code>" for codes
// without one.
std::string_view reason_phrase(int status);

}  // namespace vireth::llm_client
