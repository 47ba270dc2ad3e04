// The loopback language-model server for tests (see the header).
#include "test_llm_server.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace vireth::test_servers {

std::string ReceivedRequest::header(const std::string& name) const {
  const auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

std::string chat_reply_body(const std::string& content, const std::string& finish_reason) {
  nlohmann::json reply = {{"id", "test"},
                          {"object", "chat.completion"},
                          {"choices", {{{"index", 0},
                                        {"message", {{"role", "assistant"}, {"content", content}}},
                                        {"finish_reason", finish_reason}}}}};
  return reply.dump();
}

std::string stream_event(const std::string& content, const std::string& finish_reason) {
  nlohmann::json choice = {{"index", 0}, {"delta", {{"content", content}}}};
  choice["finish_reason"] = finish_reason.empty() ? nlohmann::json(nullptr) : nlohmann::json(finish_reason);
  return "data: " + nlohmann::json({{"choices", {choice}}}).dump() + "\n\n";
}

namespace {
// The text of the last message with the role "user" of a chat-completions body; empty when the
// body holds none.
std::string last_user_message(const std::string& body) {
  const auto request = nlohmann::json::parse(body, nullptr, false);
  if (!request.is_object() || !request.contains("messages") || !request["messages"].is_array()) return {};
  std::string text;
  for (const auto& message : request["messages"]) {
    if (!message.is_object() || message.value("role", "") != "user" || !message.contains("content")) continue;
    const auto& content = message["content"];
    if (content.is_string()) {
      text = content.get<std::string>();
    } else if (content.is_array()) {  // content parts: the texts joined
      text.clear();
      for (const auto& part : content)
        if (part.is_object() && part.value("type", "") == "text" && part.contains("text") && part["text"].is_string())
          text += part["text"].get<std::string>();
    }
  }
  return text;
}

bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

ScriptedReply default_reply(const std::string& path) {
  ScriptedReply reply;
  if (ends_with(path, "/api/tags")) {
    reply.body = R"({"models":[]})";
  } else if (ends_with(path, "/api/generate")) {
    reply.body = R"({"model":"test","response":"Hi","done":true,"eval_count":20,"eval_duration":200000000})";
  } else if (ends_with(path, "/chat/completions")) {
    reply.body = chat_reply_body("ok");
  } else {
    reply.status = 404;
    reply.content_type = "text/plain";
    reply.body = "not found";
  }
  return reply;
}

ScriptedReply table_reply(const TableRow& row, const std::string& request_body) {
  ScriptedReply reply;
  reply.status = row.status;
  reply.delay_before = row.delay_before;
  if (row.status != 200) {
    reply.body = nlohmann::json({{"error", {{"message", row.content}}}}).dump();
    return reply;
  }
  const auto request = nlohmann::json::parse(request_body, nullptr, false);
  const bool streamed = request.is_object() && request.value("stream", false);
  if (!streamed) {
    reply.body = chat_reply_body(row.content);
    return reply;
  }
  reply.content_type = "text/event-stream";
  reply.delay_between = row.delay_between;
  // A word per event, each with the spaces that follow it, so the pieces join to the content.
  std::size_t start = 0;
  while (start < row.content.size()) {
    std::size_t end = row.content.find(' ', start);
    end = end == std::string::npos ? row.content.size() : row.content.find_first_not_of(' ', end);
    if (end == std::string::npos) end = row.content.size();
    reply.pieces.push_back(stream_event(row.content.substr(start, end - start)));
    start = end;
  }
  reply.pieces.push_back(stream_event("", "stop"));
  reply.pieces.push_back("data: [DONE]\n\n");
  return reply;
}

struct TestLlmServer::Impl {
  httplib::Server server;
  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  std::vector<ReceivedRequest> requests;
  std::map<std::string, std::deque<ScriptedReply>> queued;
  std::map<std::string, ScriptedReply> fixed;
  std::map<std::string, std::vector<TableRow>> tables;
  std::map<std::string, std::uint16_t> forwards;
  std::function<void(const ReceivedRequest&)> observer;
  bool abandoned = false;

  ScriptedReply reply_for(const std::string& path, const std::string& body) {
    std::lock_guard lock(mutex);
    for (auto& [suffix, queue] : queued) {
      if (!queue.empty() && ends_with(path, suffix)) {
        ScriptedReply reply = std::move(queue.front());
        queue.pop_front();
        return reply;
      }
    }
    for (const auto& [suffix, rows] : tables) {
      if (!ends_with(path, suffix)) continue;
      const std::string user = last_user_message(body);
      for (const auto& row : rows)
        if (row.match.empty() || user.find(row.match) != std::string::npos) return table_reply(row, body);
    }
    for (const auto& [suffix, reply] : fixed)
      if (ends_with(path, suffix)) return reply;
    return default_reply(path);
  }

  std::optional<std::uint16_t> forward_port(const std::string& path) {
    std::lock_guard lock(mutex);
    for (const auto& [suffix, port] : forwards)
      if (ends_with(path, suffix)) return port;
    return std::nullopt;
  }

  static void relay(std::uint16_t port, const httplib::Request& req, httplib::Response& res) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(600));
    httplib::Headers headers;
    for (const auto& [name, value] : req.headers) {
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      if (lower != "host" && lower != "content-length" && lower != "content-type") headers.emplace(name, value);
    }
    const auto type = req.get_header_value("content-type");
    auto answer = req.method == "POST" ? client.Post(req.path, headers, req.body, type) : client.Get(req.path, headers);
    if (!answer) {
      res.status = 502;
      res.set_content("relay failed", "text/plain");
      return;
    }
    res.status = answer->status;
    res.set_content(answer->body, answer->get_header_value("content-type"));
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    ReceivedRequest received{req.method, req.path, {}, req.body};
    for (const auto& [name, value] : req.headers) {
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      received.headers.emplace(lower, value);
    }
    std::function<void(const ReceivedRequest&)> notify;
    {
      std::lock_guard lock(mutex);
      requests.push_back(received);
      notify = observer;
    }
    arrived.notify_all();
    if (notify) notify(received);

    if (const auto port = forward_port(req.path)) {
      relay(*port, req, res);
      return;
    }
    ScriptedReply reply = reply_for(req.path, req.body);
    if (reply.delay_before.count() > 0) std::this_thread::sleep_for(reply.delay_before);
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (reply.pieces.empty()) {
      res.set_content(reply.body, reply.content_type);
      return;
    }
    auto pieces = std::make_shared<std::vector<std::string>>(std::move(reply.pieces));
    const auto pause = reply.delay_between;
    res.set_chunked_content_provider(reply.content_type, [this, pieces, pause](size_t, httplib::DataSink& sink) {
      for (std::size_t i = 0; i < pieces->size(); ++i) {
        if (i > 0 && pause.count() > 0) std::this_thread::sleep_for(pause);
        if (!sink.is_writable() || !sink.write((*pieces)[i].data(), (*pieces)[i].size())) {
          std::lock_guard lock(mutex);
          abandoned = true;
          return false;
        }
      }
      sink.done();
      return true;
    });
  }
};

TestLlmServer::TestLlmServer(std::uint16_t port, bool serve_now) : impl_(std::make_unique<Impl>()) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); };
  impl_->server.Get(".*", handler);
  impl_->server.Post(".*", handler);
  impl_->server.set_keep_alive_max_count(1);
  int bound = port == 0 ? impl_->server.bind_to_any_port("127.0.0.1") : (impl_->server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return;
  port_ = static_cast<std::uint16_t>(bound);
  if (serve_now) serve();
}

void TestLlmServer::serve() {
  if (port_ == 0 || thread_.joinable()) return;
  thread_ = std::thread([this] { impl_->server.listen_after_bind(); });
  // A stop before the loop runs would be lost; wait (bounded) until it runs.
  for (int i = 0; i < 500 && !impl_->server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TestLlmServer::~TestLlmServer() { stop(); }

void TestLlmServer::stop() {
  impl_->server.stop();
  if (thread_.joinable()) thread_.join();
}

std::string TestLlmServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }

void TestLlmServer::script(const std::string& path_suffix, ScriptedReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->queued[path_suffix].push_back(std::move(reply));
}

void TestLlmServer::always(const std::string& path_suffix, ScriptedReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->fixed[path_suffix] = std::move(reply);
}

void TestLlmServer::table(const std::string& path_suffix, std::vector<TableRow> rows) {
  std::lock_guard lock(impl_->mutex);
  impl_->tables[path_suffix] = std::move(rows);
}

void TestLlmServer::forward(const std::string& path_suffix, std::uint16_t port) {
  std::lock_guard lock(impl_->mutex);
  impl_->forwards[path_suffix] = port;
}

std::vector<ReceivedRequest> TestLlmServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

bool TestLlmServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->arrived.wait_for(lock, timeout, [&] { return impl_->requests.size() >= count; });
}

bool TestLlmServer::stream_abandoned() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->abandoned;
}

void TestLlmServer::on_request(std::function<void(const ReceivedRequest&)> observer) {
  std::lock_guard lock(impl_->mutex);
  impl_->observer = std::move(observer);
}

}  // namespace vireth::test_servers
