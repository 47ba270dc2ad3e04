// One streaming HTTPS GET through libcurl on the runtime's blocking pool: the caller receives
// the response head, then the body chunk by chunk, from a channel it reads with timeouts.
// Redirects are never followed and only https is spoken; the endpoint's test CA, when set, is
// the CA trusted.
//
// Thread rules: one reader per stream. Dropping the stream stops the transfer and waits for the
// blocking task to end (about a second at most).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/runtime/channel.h"
#include "core/runtime/runtime.h"

namespace vireth::model_download {

struct HttpOptions {
  std::chrono::seconds connect_timeout{30};
  // A body that sends nothing for this long fails; none: the caller watches for stalls itself.
  std::optional<std::chrono::seconds> read_timeout;
  // The CA trusted instead of the system's store (test builds); none: the download endpoint's.
  std::optional<std::filesystem::path> ca_file;
  // The whole request, head and body, ends after this long; none: no such deadline.
  std::optional<std::chrono::seconds> total_timeout;
};

struct HttpHead {
  long status = 0;
  std::optional<std::string> content_range;  // the raw header value
  std::optional<std::uint64_t> content_length;  // the announced body size, when given
};
struct HttpEnd {
  std::optional<std::string> error;  // the client's message when the body failed
  // The server's certificate was not trusted (its own failure, not the connection's).
  bool untrusted_certificate = false;
};
using HttpEvent = std::variant<HttpHead, std::string, HttpEnd>;

// The whole time a download of `bytes` may take, over every attempt: 15 seconds plus one second
// for each 16 KiB, the slowest rate a download is still waited for at. A server that keeps a
// transfer alive with a trickle above the stall limit ends there.
std::chrono::seconds transfer_deadline(std::uint64_t bytes);

// "404 Not Found": the code and its standard reason phrase.
std::string status_text(long status);

// The scheme and host of a URL, or the parser's message.
struct UrlParts {
  std::string scheme;
  std::optional<std::string> host;
};
std::expected<UrlParts, std::string> parse_url(const std::string& url);

class HttpStream {
 public:
  // Starts the GET; a "range" header "bytes=<offset>-" is sent when `offset` is given.
  HttpStream(runtime::Runtime& runtime, std::string url, std::optional<std::uint64_t> offset, HttpOptions options);
  ~HttpStream();
  HttpStream(const HttpStream&) = delete;
  HttpStream& operator=(const HttpStream&) = delete;

  // The next event, waiting at most `timeout`; nothing when none came in time.
  std::optional<HttpEvent> next(std::chrono::milliseconds timeout);

 private:
  std::shared_ptr<runtime::Channel<HttpEvent>> events_;
  std::shared_ptr<std::atomic<bool>> stop_;
  runtime::Task<void> task_;
  bool ended_ = false;
};

}  // namespace vireth::model_download
