// The libcurl transfer behind HttpStream.
#include "models/model_download_manager/http_stream.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <mutex>

#include "models/model_download_manager/deployment.h"

namespace vireth::model_download {
namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  std::shared_ptr<runtime::Channel<HttpEvent>> events;
  std::shared_ptr<std::atomic<bool>> stop;
  HttpHead head;
  bool head_sent = false;

  void send_head() {
    if (!head_sent) {
      head_sent = true;
      events->send(head);
    }
  }
};

std::string_view trim_header(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t->head = HttpHead{};
    const auto space = line.find(' ');
    if (space != std::string_view::npos) t->head.status = std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string name(line.substr(0, colon));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto value = trim_header(line.substr(colon + 1));
    if (name == "content-range") t->head.content_range = std::string(value);
    if (name == "content-length") {
      std::uint64_t length = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
      if (error == std::errc() && end == value.data() + value.size() && !value.empty()) t->head.content_length = length;
    }
  } else if (trim_header(line).empty()) {
    t->send_head();
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (t->stop->load()) return 0;
  t->send_head();
  t->events->send(std::string(data, size * count));
  return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stop->load() ? 1 : 0;
}

void run_transfer(Transfer& t, const std::string& url, std::optional<std::uint64_t> offset, HttpOptions options) {
  global_init();
  CURL* curl = curl_easy_init();
  if (!curl) {
    t.events->send(HttpEnd{"could not start the HTTP client"});
    return;
  }
  char error[CURL_ERROR_SIZE] = {0};
  const auto endpoint = download_endpoint();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
  if (options.read_timeout) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.read_timeout->count()));
  }
  if (options.total_timeout) curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(options.total_timeout->count()));
  const auto& ca_file = options.ca_file ? options.ca_file : endpoint.ca_file;
  if (ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file->c_str());
  std::string range;
  if (offset) {
    range = std::to_string(*offset) + "-";
    curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  const CURLcode rc = curl_easy_perform(curl);
  std::optional<std::string> failure;
  if (rc != CURLE_OK) failure = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
  curl_easy_cleanup(curl);
  // A failure before the head means the request itself failed; the reader sees an end without head.
  t.events->send(HttpEnd{failure, rc == CURLE_PEER_FAILED_VERIFICATION});
}

}  // namespace

std::chrono::seconds transfer_deadline(std::uint64_t bytes) {
  constexpr std::uint64_t kSlowestBytesPerSecond = 16 * 1024;
  constexpr std::uint64_t kLongest = std::uint64_t{1} << 40;  // far past any real size, kept from overflowing
  return std::chrono::seconds(15 + static_cast<std::int64_t>(std::min(bytes, kLongest) / kSlowestBytesPerSecond));
}

std::string status_text(long status) {
  static const std::pair<long, const char*> kReasons[] = {
      {200, "OK"},           {206, "Partial Content"},       {301, "Moved Permanently"},
      {302, "Found"},        {303, "See Other"},             {304, "Not Modified"},
      {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"},
      {401, "Unauthorized"}, {403, "Forbidden"},             {404, "Not Found"},
      {408, "Request Timeout"}, {410, "Gone"},               {416, "Range Not Satisfiable"},
      {429, "Too Many Requests"}, {500, "Internal Server Error"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}};
  for (const auto& [code, reason] : kReasons) {
    if (code == status) return std::to_string(code) + " " + reason;
  }
  return std::to_string(status) + " <unknown status code>";
}

std::expected<UrlParts, std::string> parse_url(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (const auto rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK) {
    return std::unexpected(std::string(curl_url_strerror(rc)));
  }
  UrlParts parts;
  char* part = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
    parts.scheme = part;
    curl_free(part);
  }
  if (curl_url_get(u.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    if (*part) parts.host = std::string(part);
    curl_free(part);
  }
  return parts;
}

HttpStream::HttpStream(runtime::Runtime& runtime, std::string url, std::optional<std::uint64_t> offset, HttpOptions options)
    : events_(runtime::make_channel<HttpEvent>()), stop_(std::make_shared<std::atomic<bool>>(false)) {
  task_ = runtime.spawn_blocking([events = events_, stop = stop_, url = std::move(url), offset, options] {
    Transfer t{events, stop, {}, false};
    run_transfer(t, url, offset, options);
  });
}

HttpStream::~HttpStream() {
  stop_->store(true);
  events_->close();
  if (task_.valid()) (void)task_.get();
}

std::optional<HttpEvent> HttpStream::next(std::chrono::milliseconds timeout) {
  if (ended_) return HttpEvent(HttpEnd{});
  auto got = events_->receive_for(timeout);
  if (auto* event = std::get_if<HttpEvent>(&got)) {
    if (std::holds_alternative<HttpEnd>(*event)) ended_ = true;
    return std::move(*event);
  }
  if (std::get<runtime::RecvError>(got) == runtime::RecvError::closed) return HttpEvent(HttpEnd{"stream closed"});
  return std::nullopt;
}

}  // namespace vireth::model_download
