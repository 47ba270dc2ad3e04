// The loopback page host over cpp-httplib.
#include "pages/page_host/loopback/loopback_host.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include <httplib.h>

#include "core/events/event_routes.h"
#include "pages/page_host/calls/page_calls.h"
#include "core/logging/log.h"
#include "pages/page_assets/page_serving.h"

namespace vireth::page_host {

namespace {

constexpr std::string_view kLogTarget = "vireth_app_lib::page_host";
constexpr std::size_t kServerThreads = 16;  // event streams hold one each
constexpr auto kKeepAlive = std::chrono::seconds(15);
constexpr auto kWaitSlice = std::chrono::milliseconds(200);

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

// One call's answer, filled once from whichever thread answers.
struct PendingAnswer {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<Answer> answer;
  void set(Answer a) {
    std::lock_guard lock(mutex);
    if (!answer) answer = std::move(a);
    answered.notify_all();
  }
};

struct Stream {
  std::string window;
  std::deque<std::string> queued;
};

// What reached a window while none of its pages had its event stream open, oldest first.
struct Held {
  std::deque<std::string> events;
  bool overflow_logged = false;
};

}  // namespace

struct LoopbackHost::State : events::Sink, std::enable_shared_from_this<LoopbackHost::State> {
  runtime::MainThread* main = nullptr;
  events::EventBus* bus = nullptr;
  LoopbackOptions options;
  PageCallRoutes routes;  // from options
  std::map<std::string, std::string, std::less<>> tokens;  // window label -> token
  httplib::Server server;
  std::uint16_t port = 0;
  std::thread listener;
  std::atomic<bool> listening{true};  // until the accept loop has ended

  std::mutex mutex;  // guards streams and stopping
  std::condition_variable changed;
  std::vector<std::shared_ptr<Stream>> streams;
  std::map<std::string, Held, std::less<>> held;  // window label -> its held events
  bool stopping = false;

  std::string expected_host() const { return "127.0.0.1:" + std::to_string(port); }
  std::string expected_origin() const { return "http://" + expected_host(); }

  // The window whose token `token` is; nothing for no match.
  std::optional<std::string> window_of(std::string_view token) const {
    std::optional<std::string> found;
    for (const auto& [window, secret] : tokens) {
      if (same_secret(token, secret)) found = window;
    }
    return found;
  }

  // The calling window, or nothing when the request is refused (its response is then set).
  std::optional<std::string> admit(const httplib::Request& req, httplib::Response& res, std::string_view token) const {
    const bool host_ok = req.get_header_value("Host") == expected_host();
    const bool origin_ok = !req.has_header("Origin") || req.get_header_value("Origin") == expected_origin();
    auto window = host_ok && origin_ok && !token.empty() ? window_of(token) : std::nullopt;
    if (!window) {
      VIRETH_WARN(kLogTarget, "Refused a page request to {} (host, origin or token not accepted)", req.path);
      res.status = 403;
      res.set_content("forbidden", "text/plain");
    }
    return window;
  }

  void answer(httplib::Response& res, const Answer& a) const {
    res.status = a ? 200 : 400;
    res.set_content(a ? a->dump() : wire::OrderedJson(a.error()).dump(), "application/json");
  }

  void invoke(const httplib::Request& req, httplib::Response& res) {
    const std::string auth = req.get_header_value("Authorization");
    constexpr std::string_view kBearer = "Bearer ";
    const auto window = admit(req, res, auth.starts_with(kBearer) ? std::string_view(auth).substr(kBearer.size()) : "");
    if (!window) return;
    commands::CommandCall call;
    call.name = req.matches[1];
    call.page = *window;
    if (req.get_header_value("Content-Type").starts_with("application/octet-stream")) {
      call.raw_body = req.body;
    } else if (req.body.empty()) {
      call.arguments = wire::OrderedJson::object();
    } else {
      call.arguments = wire::OrderedJson::parse(req.body, nullptr, false);
      if (call.arguments.is_discarded()) return answer(res, std::unexpected(std::string("invalid JSON body")));
    }
    auto pending = std::make_shared<PendingAnswer>();
    call.reply = [pending](Answer a) { pending->set(std::move(a)); };
    route_page_call(*main, routes, std::move(call));
    std::unique_lock lock(pending->mutex);
    while (!pending->answer) {
      pending->answered.wait_for(lock, kWaitSlice);
      if (!pending->answer && is_stopping()) {
        res.status = 503;
        return;
      }
    }
    answer(res, *pending->answer);
  }

  // A page file from the asset table; only the Host is checked, as the files are the same for
  // every window.
  void serve(const httplib::Request& req, httplib::Response& res) const {
    if (req.get_header_value("Host") != expected_host() || !options.assets) {
      res.status = !options.assets ? 404 : 403;
      return;
    }
    auto page = page_assets::serve_page(*options.assets, req.path);
    if (!page) {
      res.status = 404;
      res.set_content(page.error(), "text/plain");
      return;
    }
    res.set_content(std::move(page->body), page->content_type);
  }

#ifdef VIRETH_PAGE_HOST_TEST_ROUTES
  // Test builds: sends an event as the core would. The body is {"event", "payload", "window"
  // (optional: one window's label)}; any window's token admits it.
  void test_emit(const httplib::Request& req, httplib::Response& res) {
    const std::string auth = req.get_header_value("Authorization");
    constexpr std::string_view kBearer = "Bearer ";
    if (!admit(req, res, auth.starts_with(kBearer) ? std::string_view(auth).substr(kBearer.size()) : "")) return;
    const auto body = wire::OrderedJson::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("event") || !body["event"].is_string()) {
      return answer(res, std::unexpected(std::string("invalid JSON body")));
    }
    const auto payload = body.value("payload", wire::OrderedJson());
    const auto sent = body.contains("window") ? bus->emit_to(body["window"].get<std::string>(), body["event"].get<std::string>(), payload)
                                              : bus->emit(body["event"].get<std::string>(), payload);
    answer(res, sent ? Answer(wire::OrderedJson()) : Answer(std::unexpected(sent.error())));
  }
#endif

  bool is_stopping() {
    std::lock_guard lock(mutex);
    return stopping;
  }

  void open_events(const httplib::Request& req, httplib::Response& res) {
    const auto window = admit(req, res, req.get_param_value("token"));
    if (!window) return;
    auto stream = std::make_shared<Stream>();
    stream->window = *window;
    stream->queued.push_back(": connected\n\n");
    {
      std::lock_guard lock(mutex);
      // A page opens its stream once its first listeners are in place: what reached its window
      // before goes out first, in order.
      if (const auto it = held.find(*window); it != held.end()) {
        for (auto& text : it->second.events) stream->queued.push_back(std::move(text));
        held.erase(it);
      }
      streams.push_back(stream);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](std::size_t, httplib::DataSink& sink) {
          std::unique_lock lock(mutex);
          if (!changed.wait_for(lock, kKeepAlive, [&] { return stopping || !stream->queued.empty(); })) {
            stream->queued.push_back(": keep-alive\n\n");
          }
          if (stopping) {
            sink.done();
            return false;
          }
          auto out = std::exchange(stream->queued, {});
          lock.unlock();
          for (const auto& text : out) {
            if (!sink.write(text.data(), text.size())) return false;
          }
          return true;
        },
        [this, stream](bool) {
          std::lock_guard lock(mutex);
          std::erase(streams, stream);
        });
  }

  std::expected<void, std::string> deliver(const events::Event& event) override {
    const std::string text = "event: " + event.name + "\ndata: " + event.payload.dump() + "\n\n";
    std::lock_guard lock(mutex);
    for (const auto& [window, secret] : tokens) {
      if (!events::reaches(event, window)) continue;
      bool streamed = false;
      for (const auto& stream : streams) {
        if (stream->window != window) continue;
        stream->queued.push_back(text);
        streamed = true;
      }
      if (!streamed) hold(window, text);
    }
    changed.notify_all();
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

  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    // A stop made before the accept loop has started does not reach it: repeat until it ends.
    while (listening) {
      server.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (listener.joinable()) listener.join();
  }
};

wire::Result<std::unique_ptr<LoopbackHost>> LoopbackHost::start(runtime::MainThread& main, events::EventBus& events,
                                                                 LoopbackOptions options) {
  auto state = std::make_shared<State>();
  state->main = &main;
  state->bus = &events;
  for (const auto& window : options.windows) state->tokens.emplace(window, random_token());
  state->options = std::move(options);
  state->routes = {state->options.dispatch, state->options.plugins};
  State* s = state.get();
  s->server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  s->server.set_tcp_nodelay(true);  // an answer goes out at once, not after the peer's delayed ack
  s->server.Post(R"(/invoke/([^/]+))", [s](const httplib::Request& req, httplib::Response& res) { s->invoke(req, res); });
  s->server.Get("/events", [s](const httplib::Request& req, httplib::Response& res) { s->open_events(req, res); });
  s->server.Get(".*", [s](const httplib::Request& req, httplib::Response& res) { s->serve(req, res); });
#ifdef VIRETH_PAGE_HOST_TEST_ROUTES
  s->server.Post("/test/emit", [s](const httplib::Request& req, httplib::Response& res) { s->test_emit(req, res); });
#endif
  const int port = s->server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return std::unexpected(std::string("the page host could not listen on 127.0.0.1"));
  s->port = static_cast<std::uint16_t>(port);
  s->listener = std::thread([s] {
    s->server.listen_after_bind();
    s->listening = false;
  });
  events.add_sink(state);
  VIRETH_INFO(kLogTarget, "Page host listening on 127.0.0.1:{}", s->port);
  return std::unique_ptr<LoopbackHost>(new LoopbackHost(std::move(state)));
}

LoopbackHost::LoopbackHost(std::shared_ptr<State> state) : state_(std::move(state)) {}

LoopbackHost::~LoopbackHost() {
  state_->bus->remove_sink(state_);
  state_->stop();
}

std::uint16_t LoopbackHost::port() const { return state_->port; }

std::string LoopbackHost::url(std::string_view window) const {
  const auto it = state_->tokens.find(window);
  if (it == state_->tokens.end()) return {};
  return "http://" + state_->expected_host() + "/?" + page_query(it->first, state_->options.plugins) + "&token=" + it->second;
}

}  // namespace vireth::page_host
