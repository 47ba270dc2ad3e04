// The loopback page host over its own HTTP server (http_server.h).
#include "pages/page_host/loopback/loopback_host.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <random>

#include "core/events/event_routes.h"
#include "core/logging/log.h"
#include "pages/app_config/app_config.h"
#include "pages/page_assets/page_serving.h"
#include "pages/page_host/calls/page_calls.h"
#include "pages/page_host/loopback/http_server.h"

namespace vireth::page_host {

namespace {

constexpr std::string_view kLogTarget = "vireth_app_lib::page_host";
constexpr std::string_view kInvokePrefix = "/invoke/";
constexpr std::string_view kBearer = "Bearer ";
constexpr std::string_view kEvaluatePrefix = "/evaluate/";

std::string random_token() {
  std::random_device device;
  std::string token;
  constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    const auto word = device();
    for (int shift = 0; shift < 32; shift += 4) token.push_back(kHex[(word >> shift) & 0xF]);
  }
  return token;
}

// Compares without stopping at the first difference.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

using Answer = wire::Result<wire::OrderedJson>;

// 200 with the value or 400 with the message as a JSON string, in the page form (wire::page_text).
http::Response answer_response(const Answer& a) {
  return {a ? 200 : 400, "application/json", a ? wire::page_text(*a) : wire::page_text(wire::OrderedJson(a.error())), {}};
}

http::Response forbidden() { return {403, "text/plain", "forbidden", {}}; }

}  // namespace

struct LoopbackHost::State : events::Sink, http::Handler {
  struct EventStream {
    std::string window;
    std::shared_ptr<http::Stream> out;
  };
  // What reached a window while none of its pages had its event stream open, oldest first.
  struct Held {
    std::deque<std::string> events;
    bool overflow_logged = false;
  };

  runtime::MainThread* main = nullptr;
  events::EventBus* bus = nullptr;
  LoopbackOptions options;
  PageCallRoutes routes;  // from options
  std::map<std::string, std::string, std::less<>> tokens;  // window label -> token
  std::string policy;  // the pages' content security policy
  std::unique_ptr<http::Server> server;
  std::atomic<std::uint16_t> port{0};  // known once the server listens; until then every request is refused

  std::mutex mutex;  // guards streams and held
  std::vector<EventStream> streams;
  std::map<std::string, Held, std::less<>> held;  // window label -> its held events
  struct Script {
    std::string window;
    std::string text;
  };
  std::map<std::uint64_t, Script> scripts;  // waiting to be loaded, by number (guarded by mutex)
  std::uint64_t next_script = 1;

  std::string expected_host() const { return "127.0.0.1:" + std::to_string(port.load()); }
  std::string expected_origin() const { return "http://" + expected_host(); }

  // The window whose token `token` is; nothing for no match.
  std::optional<std::string> window_of(std::string_view token) const {
    std::optional<std::string> found;
    for (const auto& [window, secret] : tokens) {
      if (same_secret(token, secret)) found = window;
    }
    return found;
  }

  static std::string_view bearer(const http::Request& req) {
    const auto auth = req.header("authorization").value_or("");
    return auth.starts_with(kBearer) ? auth.substr(kBearer.size()) : std::string_view();
  }

  // The calling window, or nothing when the request is refused: its Host is not this server's,
  // it names an Origin (even an empty one) other than this server's, or its token is not one of
  // the windows'.
  std::optional<std::string> admit(const http::Request& req, std::string_view token) const {
    const auto origin = req.header("origin");
    const bool host_ok = req.header("host") == expected_host();
    const bool origin_ok = !origin || *origin == expected_origin();
    auto window = host_ok && origin_ok && !token.empty() ? window_of(token) : std::nullopt;
    if (!window) VIRETH_WARN(kLogTarget, "Refused a page request to {} (host, origin or token not accepted)", req.path);
    return window;
  }

  http::Next head(const http::Request& req) override {
    const bool invoke = req.path.starts_with(kInvokePrefix);
#ifdef VIRETH_PAGE_HOST_TEST_ROUTES
    const bool test_emit = req.path == "/test/emit";
#else
    const bool test_emit = false;
#endif
    if (req.method == "POST" && (invoke || test_emit)) {
      const auto name = std::string_view(req.path).substr(kInvokePrefix.size());
      if (invoke && (name.empty() || name.find('/') != std::string_view::npos)) return http::Response{404, "text/plain", "not found", {}};
      // Refused on the headers alone: nothing of the body is read without the window's token.
      if (!admit(req, bearer(req))) return forbidden();
      return http::ReadBody{};
    }
    if (req.method != "GET") return http::Response{405, "text/plain", "method not allowed", {}};
    if (req.path == "/events") return open_events(req);
    if (req.path.starts_with(kEvaluatePrefix)) return take_script(req);
    return serve(req);
  }

  void request(http::Request req, http::Respond respond) override {
    if (req.path == "/test/emit") return test_emit(req, std::move(respond));
    commands::CommandCall call;
    call.name = req.path.substr(kInvokePrefix.size());
    call.page = *window_of(bearer(req));  // admitted on its headers
    if (req.header("content-type").value_or("").starts_with("application/octet-stream")) {
      call.raw_body = std::move(req.body);
    } else if (req.body.empty()) {
      call.arguments = wire::OrderedJson::object();
    } else {
      auto parsed = wire::parse_message(req.body, "body");
      if (!parsed) return respond(answer_response(std::unexpected(parsed.error())));
      call.arguments = std::move(*parsed);
    }
    call.reply = [respond = std::move(respond)](Answer a) { respond(answer_response(a)); };
    route_page_call(*main, routes, std::move(call));
  }

  // A page file from the asset table; only the Host is checked, as the files are the same for
  // every window.
  http::Response serve(const http::Request& req) const {
    if (!options.assets) return {404, "text/plain", "no pages in this build", {}};
    if (req.header("host") != expected_host()) return forbidden();
    auto page = page_assets::serve_page(*options.assets, req.path);
    if (!page) return {404, "text/plain", page.error(), {}};
    return {200, page->content_type, std::move(page->body), {{"Content-Security-Policy", policy}}};
  }

  // Test builds: sends an event as the core would. The body is {"event", "payload", "window"
  // (optional: one window's label)}; any window's token admits it.
  void test_emit(const http::Request& req, const http::Respond& respond) {
    const auto body = wire::parse_message(req.body, "body");
    if (!body || !body->is_object() || !body->contains("event") || !(*body)["event"].is_string() ||
        (body->contains("window") && !(*body)["window"].is_string())) {
      return respond(answer_response(std::unexpected(std::string("invalid JSON body"))));
    }
    const auto& b = *body;
    const auto payload = b.value("payload", wire::OrderedJson());
    const auto sent = b.contains("window") ? bus->emit_to(b["window"].get<std::string>(), b["event"].get<std::string>(), payload)
                                           : bus->emit(b["event"].get<std::string>(), payload);
    respond(answer_response(sent ? Answer(wire::OrderedJson()) : Answer(std::unexpected(sent.error()))));
  }

  // A handed-over script, once, to a page of its window.
  http::Response take_script(const http::Request& req) {
    if (!options.evaluate_scripts) return {404, "text/plain", "not found", {}};
    const auto window = admit(req, req.param("token"));
    if (!window) return forbidden();
    std::uint64_t id = 0;
    const auto digits = std::string_view(req.path).substr(kEvaluatePrefix.size());
    if (digits.empty() || digits.size() > 19 || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
      return {404, "text/plain", "not found", {}};
    for (const char c : digits) id = id * 10 + static_cast<std::uint64_t>(c - '0');
    std::lock_guard lock(mutex);
    const auto it = scripts.find(id);
    if (it == scripts.end() || it->second.window != *window) return {404, "text/plain", "not found", {}};
    std::string text = std::move(it->second.text);
    scripts.erase(it);
    return {200, "text/javascript", std::move(text), {{"Content-Security-Policy", policy}, {"Cache-Control", "no-store"}}};
  }

  bool evaluate(std::string_view window, std::string script) {
    if (!options.evaluate_scripts || !tokens.contains(window)) return false;
    std::lock_guard lock(mutex);
    const std::uint64_t id = next_script++;
    scripts.emplace(id, Script{std::string(window), std::move(script)});
    if (scripts.size() > kWaitingScripts) scripts.erase(scripts.begin());
    send_to(std::string(window), "event: evaluate\ndata: {\"id\":" + std::to_string(id) + "}\n\n");
    return true;
  }

  // To the open streams of `window`, else held for its next one (mutex held).
  void send_to(const std::string& window, const std::string& text) {
    bool streamed = false;
    for (const auto& stream : streams) {
      if (stream.window == window && stream.out->send(text)) streamed = true;
    }
    if (!streamed) hold(window, text);
  }

  http::Next open_events(const http::Request& req) {
    const auto window = admit(req, req.param("token"));
    if (!window) return forbidden();
    http::OpenStream next;
    next.head = {200, "text/event-stream", {}, {{"Cache-Control", "no-store"}}};
    next.keep_alive = ": keep-alive\n\n";
    next.opened = [this, window = *window](std::shared_ptr<http::Stream> out) {
      std::lock_guard lock(mutex);
      // A window's pages hold a few streams at most (a reload opens the next before the last
      // has gone): beyond that the oldest ends.
      std::erase_if(streams, [](const EventStream& s) { return !s.out->open(); });
      const auto mine = [&](const EventStream& s) { return s.window == window; };
      if (std::ranges::count_if(streams, mine) >= static_cast<std::ptrdiff_t>(kStreamsPerWindow)) {
        const auto oldest = std::ranges::find_if(streams, mine);
        oldest->out->close();
        streams.erase(oldest);
      }
      out->send(": connected\n\n");
      // A page opens its stream once its first listeners are in place: what reached its window
      // before goes out first, in order.
      if (const auto it = held.find(window); it != held.end()) {
        for (auto& text : it->second.events) out->send(std::move(text));
        held.erase(it);
      }
      streams.push_back({window, std::move(out)});
    };
    return next;
  }

  std::expected<void, std::string> deliver(const events::Event& event) override {
    const std::string text = "event: " + event.name + "\ndata: " + wire::page_text(event.payload) + "\n\n";
    std::lock_guard lock(mutex);
    for (const auto& [window, secret] : tokens) {
      if (!events::reaches(event, window)) continue;
      send_to(window, text);
    }
    std::erase_if(streams, [](const EventStream& s) { return !s.out->open(); });
    return {};
  }

  // Keeps an event for a window without an open stream; beyond the bound the oldest goes.
  void hold(const std::string& window, const std::string& text) {
    auto& kept = held[window];
    kept.events.push_back(text);
    if (kept.events.size() <= kHeldEventsPerWindow) return;
    kept.events.pop_front();
    if (!std::exchange(kept.overflow_logged, true)) {
      VIRETH_WARN(kLogTarget, "Window {} has no page listening: its oldest held events are dropped", window);
    }
  }
};

wire::Result<std::unique_ptr<LoopbackHost>> LoopbackHost::start(runtime::MainThread& main, events::EventBus& events,
                                                                 LoopbackOptions options) {
  auto state = std::make_shared<State>();
  state->main = &main;
  state->bus = &events;
  for (const auto& window : options.windows) state->tokens.emplace(window, random_token());
  state->options = std::move(options);
  state->routes = {state->options.dispatch, state->options.plugins, state->options.background};
  if (state->options.assets) state->policy = shell::content_security_policy(*state->options.assets);
  auto server = http::Server::start(*state);
  if (!server) return std::unexpected(server.error());
  state->server = std::move(*server);
  state->port = state->server->port();
  events.add_sink(state);
  VIRETH_INFO(kLogTarget, "Page host listening on 127.0.0.1:{}", state->port);
  return std::unique_ptr<LoopbackHost>(new LoopbackHost(std::move(state)));
}

LoopbackHost::LoopbackHost(std::shared_ptr<State> state) : state_(std::move(state)) {}

LoopbackHost::~LoopbackHost() {
  state_->bus->remove_sink(state_);
  state_->server.reset();  // every connection closed, its thread joined
}

std::uint16_t LoopbackHost::port() const { return state_->port; }

bool LoopbackHost::has_page(std::string_view window) const { return state_->tokens.contains(window); }

bool LoopbackHost::evaluate(std::string_view window, std::string script) { return state_->evaluate(window, std::move(script)); }

std::string LoopbackHost::url(std::string_view window) const {
  const auto it = state_->tokens.find(window);
  if (it == state_->tokens.end()) return {};
  return "http://" + state_->expected_host() + "/?" + page_query(it->first, state_->options.plugins) + "&token=" + it->second;
}

}  // namespace vireth::page_host
