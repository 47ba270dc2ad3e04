// The libcurl client of the language-model requests (see the header).
#include "models/llm_client/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include <curl/curl.h>

namespace vireth::llm_client {
namespace {

// Body bytes held before the transfer is paused until the reader takes them.
constexpr std::size_t kPendingCap = 256 * 1024;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Refuses every socket whose peer is not the loopback address, whatever resolved the name.
curl_socket_t open_loopback_socket(void*, curlsocktype, struct curl_sockaddr* address) {
  bool loopback = false;
  if (address->family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address->addr);
    loopback = in->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
  } else if (address->family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address->addr);
    loopback = IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
  }
  if (!loopback) return CURL_SOCKET_BAD;
  return socket(address->family, address->socktype, address->protocol);
}

}  // namespace

struct HttpExchange::State {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headers = nullptr;
  curl_slist* resolve = nullptr;
  std::string body;
  char error[CURL_ERROR_SIZE] = {};
  // Reply.
  bool head_done = false;
  int block_status = 0;  // status of the header block being read
  std::string block_content_type;
  std::string content_type;
  std::string pending;
  bool paused = false;
  bool done = false;
  CURLcode result = CURLE_OK;

  std::string error_text() const {
    std::string text = curl_easy_strerror(result);
    if (error[0] != '\0') text += std::string(": ") + error;
    return text;
  }
};

namespace {

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& state = *static_cast<HttpExchange::State*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    state.block_status = space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    state.block_content_type.clear();
  } else if (line.empty()) {
    if (state.block_status >= 200 || state.block_status < 100) {
      state.head_done = true;
      state.content_type = state.block_content_type;
    }
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == "content-type") {
      auto value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      state.block_content_type = std::string(value);
    }
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& state = *static_cast<HttpExchange::State*>(user);
  if (state.pending.size() >= kPendingCap) {
    state.paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  state.pending.append(data, size * count);
  return size * count;
}

}  // namespace

std::expected<HttpClient, std::string> HttpClient::create(std::vector<std::pair<std::string, std::string>> headers,
                                                          HttpLimits limits) {
  global_init();
  HttpClient client;
  client.easy_ = curl_easy_init();
  if (client.easy_ == nullptr) return std::unexpected(std::string("the HTTP library could not create a handle"));
  client.headers_ = std::move(headers);
  client.limits_ = limits;
  return client;
}

HttpClient::HttpClient(HttpClient&& other) noexcept
    : easy_(std::exchange(other.easy_, nullptr)), headers_(std::move(other.headers_)), limits_(other.limits_) {}

HttpClient& HttpClient::operator=(HttpClient&& other) noexcept {
  if (this != &other) {
    if (easy_) curl_easy_cleanup(static_cast<CURL*>(easy_));
    easy_ = std::exchange(other.easy_, nullptr);
    headers_ = std::move(other.headers_);
    limits_ = other.limits_;
  }
  return *this;
}

HttpClient::~HttpClient() {
  if (easy_) curl_easy_cleanup(static_cast<CURL*>(easy_));
}

std::unique_ptr<HttpExchange> HttpClient::start(const LocalAddress& address, std::string_view method,
                                                std::string body) {
  auto state = std::make_unique<HttpExchange::State>();
  CURL* easy = static_cast<CURL*>(easy_);
  curl_easy_reset(easy);
  state->easy = easy;
  state->body = std::move(body);
  for (const auto& [name, value] : headers_) state->headers = curl_slist_append(state->headers, (name + ": " + value).c_str());
  state->headers = curl_slist_append(state->headers, "Expect:");
  if (address.host == "localhost") {
    const std::string entry = "localhost:" + std::to_string(address.port) + ":127.0.0.1,[::1]";
    state->resolve = curl_slist_append(nullptr, entry.c_str());
    curl_easy_setopt(easy, CURLOPT_RESOLVE, state->resolve);
  }
  curl_easy_setopt(easy, CURLOPT_URL, address.serialized.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, open_loopback_socket);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count()));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.total.count()));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, state->headers);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, state->error);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, state.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, state.get());
  if (method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, state->body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(state->body.size()));
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  state->multi = curl_multi_init();
  curl_multi_add_handle(state->multi, easy);
  return std::unique_ptr<HttpExchange>(new HttpExchange(std::move(state)));
}

HttpExchange::HttpExchange(std::unique_ptr<State> state) : state_(std::move(state)) {}

HttpExchange::~HttpExchange() {
  curl_multi_remove_handle(state_->multi, state_->easy);
  curl_multi_cleanup(state_->multi);
  curl_slist_free_all(state_->headers);
  curl_slist_free_all(state_->resolve);
  curl_easy_setopt(state_->easy, CURLOPT_RESOLVE, nullptr);
}

bool HttpExchange::pump(std::chrono::milliseconds wait, bool (*done)(const State&)) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    int running = 0;
    curl_multi_perform(state_->multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(state_->multi, &left)) {
      if (message->msg == CURLMSG_DONE) {
        state_->done = true;
        state_->result = message->data.result;
      }
    }
    if (done(*state_) || state_->done) return true;
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0) return false;
    curl_multi_poll(state_->multi, nullptr, 0, static_cast<int>(std::min<long long>(remaining.count(), 1000)), nullptr);
  }
}

std::expected<int, std::string> HttpExchange::wait_status() {
  // The client's total limit ends the transfer long before this loop's own bound.
  pump(std::chrono::hours(1), [](const State& s) { return s.head_done; });
  if (!state_->head_done) {
    if (state_->done && state_->result == CURLE_OK) state_->result = CURLE_GOT_NOTHING;
    return std::unexpected(state_->error_text());
  }
  content_type_ = state_->content_type;
  return state_->block_status;
}

bool HttpExchange::ended() const { return state_->done && state_->result == CURLE_OK && state_->pending.empty(); }

std::expected<std::string, std::string> HttpExchange::next_piece(std::chrono::milliseconds wait) {
  if (state_->pending.empty() && !state_->done) pump(wait, [](const State& s) { return !s.pending.empty(); });
  if (!state_->pending.empty()) {
    std::string piece = std::move(state_->pending);
    state_->pending.clear();
    if (state_->paused) {
      state_->paused = false;
      curl_easy_pause(state_->easy, CURLPAUSE_CONT);
    }
    return piece;
  }
  if (state_->done && state_->result != CURLE_OK) return std::unexpected(state_->error_text());
  return std::string();
}

std::expected<std::string, std::string> HttpExchange::read_all(std::size_t max_bytes) {
  std::string body;
  while (!ended()) {
    auto piece = next_piece(std::chrono::seconds(1));
    if (!piece) return std::unexpected(piece.error());
    body += *piece;
    if (body.size() > max_bytes)
      return std::unexpected("the reply body is longer than " + std::to_string(max_bytes) + " bytes");
  }
  return body;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

}  // namespace vireth::llm_client
