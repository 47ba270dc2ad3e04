// The local model server's HTTP side (see the header).
#include "models/ai_server/server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "models/ai_server/connections.h"
#include "models/ai_server/model_slot.h"
#include "models/ai_server/model_store.h"
#include "models/ai_server/request_fields.h"
#include "threads.h"

namespace vireth::ai_server {
namespace {

using nlohmann::json;
constexpr std::uint16_t kUsualPort = 11434;

std::string json_text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// The errors of the local server's own interface are {"error": text}; those of the
// chat-completions interface {"error": {"message": text, "type": …}}.
void fail(httplib::Response& res, const HttpFailure& f, bool openai_form) {
  res.status = f.status;
  json body;
  if (openai_form)
    body["error"] = {{"message", f.message}, {"type", f.status >= 500 ? "server_error" : "invalid_request_error"}};
  else
    body["error"] = f.message;
  res.set_content(json_text(body), "application/json");
}

std::int64_t ns(std::int64_t us) { return us * 1000; }

// The connection of a request, found among this process's sockets by its two ends, so that a
// reply computed whole can end when its client has closed the connection (its time limit ran
// out, or it was cancelled) instead of generating on for nobody. Not found: always there.
class Peer {
 public:
  explicit Peer(const httplib::Request& req) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
      const int fd = std::atoi(entry.path().filename().c_str());
      sockaddr_in local{}, remote{};
      socklen_t a = sizeof local, b = sizeof remote;
      if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &a) != 0 || local.sin_family != AF_INET ||
          ntohs(local.sin_port) != req.local_port)
        continue;
      if (::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &b) != 0 || remote.sin_family != AF_INET ||
          ntohs(remote.sin_port) != req.remote_port || ntohl(remote.sin_addr.s_addr) != INADDR_LOOPBACK)
        continue;
      fd_ = fd;
      break;
    }
  }

  // The user of the client's end (none when it was not found).
  std::optional<uid_t> user() const { return fd_ < 0 ? std::nullopt : peer_owner(fd_); }

  // True once the client has closed its end (or the connection failed); a client sending its
  // next request is still there.
  bool gone() const {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return true;
    char c;
    return (p.revents & POLLIN) && ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  }

 private:
  int fd_ = -1;
};

// The log line of a reply whose client went away, and a status for the log line of the request
// (the client reads neither).
void note_gone(const httplib::Request& req, httplib::Response& res, std::int32_t tokens) {
  std::printf("%s %s: the client went away after %d tokens; the generation stopped\n", req.method.c_str(),
              req.path.c_str(), tokens);
  std::fflush(stdout);
  fail(res, {499, "the client closed the connection"}, req.path.starts_with("/v1/"));
}

}  // namespace

std::expected<std::uint16_t, std::string> parse_host(std::string_view value) {
  const std::string given(value);
  std::string_view rest = value;
  if (rest.starts_with("http://")) rest.remove_prefix(7);
  if (rest.ends_with("/")) rest.remove_suffix(1);
  const auto refuse = [&] {
    return std::unexpected("OLLAMA_HOST must be 127.0.0.1:<port>; this server listens on the loopback address only (it "
                           "was given '" + given + "')");
  };
  if (rest == "127.0.0.1") return kUsualPort;
  if (!rest.starts_with("127.0.0.1:")) return refuse();
  rest.remove_prefix(10);
  if (rest.empty() || rest.size() > 5) return refuse();
  unsigned port = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return refuse();
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port == 0 || port > 65535) return refuse();
  return static_cast<std::uint16_t>(port);
}

// Whether `host` (a request's Host header) names this server: 127.0.0.1 or localhost with the
// port it listens on. A page of another site that reaches the port through a name of its own
// names that name.
bool names_this_server(const std::string& host, int port) {
  const std::string suffix = ":" + std::to_string(port);
  return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

// Whether a request's Content-Type is JSON's (parameters such as a charset may follow).
bool json_content(std::string type) {
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
  return type == "application/json" || type.starts_with("application/json;");
}

// The user of the client of `req` (none when it cannot be told, which is no one's).
uid_t client_user(const httplib::Request& req) { return Peer(req).user().value_or(static_cast<uid_t>(-1)); }

struct Server::Impl {
  ServerConfig config;
  ModelSlot slot;
  HttpServer http;
  Connections connections;
  std::atomic<std::uint64_t> next_id{1};

  explicit Impl(ServerConfig c) : config(std::move(c)), slot(config.models), connections(http, config.owner) {}

  // The request's prompt rendered before the slot is taken, when its model is the loaded one.
  struct Rendered {
    std::optional<std::string> text;
    std::string digest;
  };
  std::expected<Rendered, HttpFailure> render_early(const std::string& model, const nlohmann::json& messages);

  void routes();
  void tags(httplib::Response& res);
  void generate(const httplib::Request& req, httplib::Response& res);
  void chat(const httplib::Request& req, httplib::Response& res);
  void stream_chat(httplib::Response& res, std::shared_ptr<std::unique_lock<std::mutex>> held,
                   std::vector<std::int32_t> ids, ReplyOptions options, std::string model, uid_t user);
};

std::expected<Server::Impl::Rendered, HttpFailure> Server::Impl::render_early(const std::string& model,
                                                                             const nlohmann::json& messages) {
  Rendered out;
  if (messages.empty()) return out;
  const auto form = slot.form_of(model);
  if (!form) return out;
  auto text = render_prompt(*form, messages);
  if (!text) return std::unexpected(text.error());
  out.text = std::move(*text);
  out.digest = form->digest;
  return out;
}

void Server::Impl::routes() {
  http.set_payload_max_length(config.max_body);
  // Only this computer's own programs, which reach 127.0.0.1 from 127.0.0.1, are served.
  http.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    const bool openai = req.path.starts_with("/v1/");
    const auto refuse = [&](HttpFailure f) {
      fail(res, f, openai);
      return httplib::Server::HandlerResponse::Handled;
    };
    if (req.remote_addr != "127.0.0.1") return refuse({403, "requests are served from 127.0.0.1 only"});
    if (!names_this_server(req.get_header_value("Host"), req.local_port))
      return refuse({403, "requests must name this server as their Host: 127.0.0.1:" + std::to_string(req.local_port)});
    if (req.method == "POST" && !json_content(req.get_header_value("Content-Type")))
      return refuse({415, "the request body must be JSON, sent as Content-Type: application/json"});
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // A fault of the server's own is a 500 whose text stays in the server's output.
  http.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
      std::printf("%s %s: the request failed: %s\n", req.method.c_str(), req.path.c_str(), e.what());
    } catch (...) {
      std::printf("%s %s: the request failed\n", req.method.c_str(), req.path.c_str());
    }
    std::fflush(stdout);
    fail(res, {500, "the request could not be served (see the server's log)"}, req.path.starts_with("/v1/"));
  });
  http.set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    const bool openai = req.path.starts_with("/v1/");
    if (res.status == 413)
      fail(res, {413, "the request body is larger than " + std::to_string(config.max_body) + " bytes"}, openai);
    else if (res.status == 404)
      fail(res, {404, "there is no " + req.method + " " + req.path + " here"}, openai);
    else
      fail(res, {res.status, "the request could not be served"}, openai);
  });
  http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    std::printf("%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
    std::fflush(stdout);
  });
  http.Get("/api/tags", [this](const httplib::Request&, httplib::Response& res) { tags(res); });
  http.Get("/api/ps", [this](const httplib::Request&, httplib::Response& res) {
    json list = json::array();
    if (const auto m = slot.loaded())
      list.push_back({{"name", m->name}, {"model", m->name}, {"digest", m->digest}, {"context_length", m->context}});
    res.set_content(json_text({{"models", list}}), "application/json");
  });
  http.Post("/api/generate", [this](const httplib::Request& req, httplib::Response& res) { generate(req, res); });
  http.Post("/v1/chat/completions", [this](const httplib::Request& req, httplib::Response& res) { chat(req, res); });
}

void Server::Impl::tags(httplib::Response& res) {
  json list = json::array();
  for (const auto& m : list_models(config.models))
    list.push_back({{"name", m.name}, {"model", m.name}, {"size", m.size}, {"digest", m.digest},
                    {"details", {{"format", "gguf"}, {"family", "llama"}}}});
  res.set_content(json_text({{"models", list}}), "application/json");
}

void Server::Impl::generate(const httplib::Request& req, httplib::Response& res) {
  auto fields = generate_fields(req.body, config.threads);
  if (!fields) return fail(res, fields.error(), false);
  auto early = render_early(fields->model, fields->messages);
  if (!early) return fail(res, early.error(), false);
  auto held = slot.lock();
  auto loaded = slot.load(fields->model);
  if (!loaded) return fail(res, loaded.error(), false);
  json reply = {{"model", fields->model}, {"response", ""}, {"done", true}};
  if (fields->messages.empty()) {
    reply["done_reason"] = "load";
    reply["load_duration"] = ns(*loaded);
    return res.set_content(json_text(reply), "application/json");
  }
  auto ids = slot.prompt(fields->messages, early->text, early->digest);
  if (!ids) return fail(res, ids.error(), false);
  if (fields->default_limit) fields->options.max_tokens = slot.reply_limit(fields->messages);
  const Peer peer(req);
  auto result = slot.reply(*ids, fields->options, nullptr, [&] { return !peer.gone() && !connections.stopping(); },
                           client_user(req));
  if (!result) return fail(res, result.error(), false);
  if (result->client_gone) return note_gone(req, res, result->times.eval_tokens);
  const auto& t = result->times;
  reply["response"] = result->text;
  reply["done_reason"] = result->finish;
  reply["total_duration"] = ns(*loaded + t.prompt_us + t.eval_us);
  reply["load_duration"] = ns(*loaded);
  // Rows reused from the cache are only ever this user's own (see ModelSlot::reply).
  reply["prompt_eval_count"] = t.prompt_tokens - t.prompt_reused;
  reply["prompt_eval_duration"] = ns(t.prompt_us);
  reply["eval_count"] = t.eval_tokens;
  reply["eval_duration"] = ns(t.eval_us);
  res.set_content(json_text(reply), "application/json");
}

void Server::Impl::chat(const httplib::Request& req, httplib::Response& res) {
  auto fields = chat_fields(req.body, config.threads);
  if (!fields) return fail(res, fields.error(), true);
  auto early = render_early(fields->model, fields->messages);
  if (!early) return fail(res, early.error(), true);
  auto held = std::make_shared<std::unique_lock<std::mutex>>(slot.lock());
  auto loaded = slot.load(fields->model);
  if (!loaded) return fail(res, loaded.error(), true);
  auto ids = slot.prompt(fields->messages, early->text, early->digest);
  if (!ids) return fail(res, ids.error(), true);
  if (fields->default_limit) fields->options.max_tokens = slot.reply_limit(fields->messages);
  const uid_t user = client_user(req);
  if (fields->stream) return stream_chat(res, std::move(held), std::move(*ids), fields->options, fields->model, user);
  const Peer peer(req);
  const auto wanted = [&] { return !peer.gone() && !connections.stopping(); };
  auto result = fields->options.object_keys.empty() ? slot.reply(*ids, fields->options, nullptr, wanted, user)
                                                    : slot.reply_object(*ids, fields->options, wanted, user);
  if (!result) return fail(res, result.error(), true);
  if (result->client_gone) return note_gone(req, res, result->times.eval_tokens);
  const auto& t = result->times;
  json reply = {{"id", "chatcmpl-" + std::to_string(next_id++)},
                {"object", "chat.completion"},
                {"created", std::time(nullptr)},
                {"model", fields->model},
                {"choices", json::array({{{"index", 0},
                                          {"message", {{"role", "assistant"}, {"content", result->text}}},
                                          {"finish_reason", result->finish}}})},
                {"usage",
                 {{"prompt_tokens", t.prompt_tokens},
                  {"completion_tokens", t.eval_tokens},
                  {"total_tokens", t.prompt_tokens + t.eval_tokens}}}};
  res.set_content(json_text(reply), "application/json");
}

// Server-sent events: a chunk per piece of text, one with the finish reason, then "[DONE]". A
// write the client no longer reads ends the generation.
void Server::Impl::stream_chat(httplib::Response& res, std::shared_ptr<std::unique_lock<std::mutex>> held,
                               std::vector<std::int32_t> ids, ReplyOptions options, std::string model, uid_t user) {
  const std::string id = "chatcmpl-" + std::to_string(next_id++);
  const std::time_t created = std::time(nullptr);
  res.set_chunked_content_provider(
      "text/event-stream",
      [this, held, ids = std::move(ids), options = std::move(options), model, id, created, user](std::size_t,
                                                                                         httplib::DataSink& sink) {
        const auto event = [&](const json& delta, const json& finish) {
          const json chunk = {{"id", id},
                              {"object", "chat.completion.chunk"},
                              {"created", created},
                              {"model", model},
                              {"choices", json::array({{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}})}};
          const std::string line = "data: " + json_text(chunk) + "\n\n";
          return sink.write(line.data(), line.size());
        };
        if (!event({{"role", "assistant"}, {"content", ""}}, nullptr)) return false;
        auto result = slot.reply(
            ids, options, [&](std::string_view piece) { return event({{"content", std::string(piece)}}, nullptr); },
            [this] { return !connections.stopping(); }, user);
        if (result && result->client_gone) {
          std::printf("POST /v1/chat/completions: the client went away after %d tokens; the generation stopped\n",
                      result->times.eval_tokens);
          std::fflush(stdout);
          return false;
        }
        if (!result) {
          const std::string line = "data: " + json_text({{"error", {{"message", result.error().message}}}}) + "\n\n";
          sink.write(line.data(), line.size());
        } else if (!event(json::object(), result->finish)) {
          return false;
        }
        const std::string done = "data: [DONE]\n\n";
        sink.write(done.data(), done.size());
        sink.done();
        return true;
      },
      [held](bool) {
        if (held->owns_lock()) held->unlock();
      });
}

std::int32_t default_threads() { return std::clamp(transcribe::hardware_threads() / 2, 1, 4); }

Server::Server(ServerConfig config) : impl_(std::make_unique<Impl>(std::move(config))) { impl_->routes(); }
Server::~Server() = default;

bool Server::listen(std::uint16_t port) { return impl_->connections.listen(port); }
void Server::stop() { impl_->connections.stop(); }

}  // namespace vireth::ai_server
