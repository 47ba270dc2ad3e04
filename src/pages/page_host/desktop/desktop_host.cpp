// The desktop page host over the platform's page views.
#include "pages/page_host/desktop/desktop_host.h"

#include <algorithm>
#include <mutex>
#include <deque>
#include <map>
#include <utility>

#include "core/events/event_routes.h"
#include "core/logging/log.h"
#include "pages/app_config/app_config.h"
#include "pages/page_assets/page_serving.h"
#include "platform/page_views.h"

namespace vireth::page_host {
namespace {

constexpr std::string_view kLogTarget = "vireth_app_lib::page_host";

using wire::OrderedJson;

#ifdef NDEBUG
constexpr bool kInspector = false;
#else
constexpr bool kInspector = true;
#endif

// JSON text that is also a script literal whatever the value holds: non-ASCII escaped (so no
// line separator breaks the script), invalid UTF-8 replaced, bytes as numbers (wire::page_text).
std::string script_json(const OrderedJson& value) { return wire::page_text(value, true); }

// The reply form: {"value": v} or {"error": message}.
std::string reply_json(const wire::Result<OrderedJson>& answer) {
  if (answer) return "{\"value\":" + script_json(*answer) + "}";
  return script_json(OrderedJson{{"error", answer.error()}});
}

// The recording overlay's view paints straight into its window (its meter changes many times a
// second), and is repainted after each change of its look: the pill narrowing as the recording
// ends, a notice, a toast, a command's steps or a reading taking its place, the talk label going.
constexpr std::string_view kOverlayWindow = "recording_overlay";
constexpr std::string_view kOverlayLooks[] = {"show-overlay",        "hide-overlay",           "overlay-notice",
                                              "overlay-mode-toast",  "overlay-learned",        "overlay-command",
                                              "overlay-command-working", "overlay-command-result", "voice-state"};
bool changes_overlay_look(const events::Event& event, std::string_view window) {
  return window == kOverlayWindow && std::ranges::find(kOverlayLooks, std::string_view(event.name)) != std::end(kOverlayLooks);
}
// The answer card's view paints straight too (composited, the card's layers kept the web process
// some fifty megabytes of GL memory all the while it was hidden), and is repainted after every
// event that reaches it: each may change what the card shows.
constexpr std::string_view kAnswerCardWindow = "answer_card";
bool repaints_after(const events::Event& event, std::string_view window) {
  return changes_overlay_look(event, window) || window == kAnswerCardWindow;
}

}  // namespace

struct DesktopHost::State final : events::Sink {
  runtime::MainThread* main = nullptr;
  events::EventBus* bus = nullptr;
  DesktopOptions options;
  std::unique_ptr<platform::PageViews> views;

  // A window with a page: until the page is ready, the scripts of the events that reach it.
  struct Window {
    bool ready = false;
    std::deque<std::string> held;
    bool overflow_logged = false;
  };
  std::mutex mutex;  // guards windows
  std::map<std::string, Window, std::less<>> windows;  // by label

  // The page of `label` is gone (a new one is loading): hold its events again.
  void unready(std::string_view label) {
    std::lock_guard lock(mutex);
    if (const auto it = windows.find(label); it != windows.end()) it->second.ready = false;
  }

  // The page of `label` has its listeners: what it missed runs first, in order.
  void ready(std::string_view label) {
    std::lock_guard lock(mutex);
    const auto it = windows.find(label);
    if (it == windows.end() || it->second.ready) return;
    it->second.ready = true;
    for (auto& script : std::exchange(it->second.held, {})) views->evaluate(label, std::move(script));
    it->second.overflow_logged = false;
  }

  void message(std::string_view window, std::string json, platform::MessageReply reply) {
    // Bounded before anything reads it: no command, conversion or answer walks a deeper message.
    auto parsed = wire::parse_message(json, "page message");
    if (!parsed) return reply(reply_json(std::unexpected(parsed.error())));
    auto& posted = *parsed;
    const bool valid = posted.is_object() && posted.contains("name") && posted["name"].is_string() &&
                       (!posted.contains("args") || posted["args"].is_object());
    if (!valid) return reply(reply_json(std::unexpected(std::string("invalid page message: expected {name, args}"))));
    commands::CommandCall call;
    call.name = posted["name"].get<std::string>();
    if (call.name == kDesktopReadyMessage) {
      ready(window);
      return reply(reply_json(OrderedJson()));
    }
    if (call.name == kDesktopDrawnMessage) {
      VIRETH_INFO(kLogTarget, "Page drawn in window {}", window);
      if (options.drawn) options.drawn(window);
      return reply(reply_json(OrderedJson()));
    }
    call.arguments = posted.contains("args") ? std::move(posted["args"]) : OrderedJson::object();
    call.page = std::string(window);
    call.reply = [reply = std::move(reply)](wire::Result<OrderedJson> answer) { reply(reply_json(answer)); };
    route_page_call(*main, options.routes, std::move(call));
  }

  std::expected<void, std::string> deliver(const events::Event& event) override {
    std::string script;
    std::lock_guard lock(mutex);
    for (auto& [label, window] : windows) {
      if (!events::reaches(event, label)) continue;
      if (script.empty()) {
        script = "window." + std::string(kDesktopEventCall) + "?.(" + script_json(event.name) + "," +
                 script_json(event.payload) + ")";
      }
      if (window.ready) {
        views->evaluate(label, script);
        if (repaints_after(event, label)) views->repaint(label);
        continue;
      }
      window.held.push_back(script);
      if (window.held.size() <= kDesktopHeldEvents) continue;
      window.held.pop_front();
      if (!std::exchange(window.overflow_logged, true)) {
        VIRETH_WARN(kLogTarget, "The page of window {} is not ready: its oldest held events are dropped", label);
      }
    }
    return {};
  }
};

wire::Result<std::unique_ptr<DesktopHost>> DesktopHost::start(runtime::MainThread& main, events::EventBus& events,
                                                               DesktopOptions options) {
  auto state = std::make_shared<State>();
  state->main = &main;
  state->bus = &events;
  state->options = std::move(options);
  State* s = state.get();
  platform::PageViewsOptions views;
  views.scheme = std::string(kDesktopScheme);
  views.handler = std::string(kDesktopMessageHandler);
  views.inspector = kInspector;
  views.straight_panels = {std::string(kOverlayWindow), std::string(kAnswerCardWindow)};
  if (s->options.assets) views.content_security_policy = shell::content_security_policy(*s->options.assets);
  views.serve = [s](std::string_view path) -> std::expected<platform::PageFile, std::string> {
    if (!s->options.assets) return std::unexpected(std::string("no pages in this build"));
    auto page = page_assets::serve_page(*s->options.assets, path);
    if (!page) return std::unexpected(page.error());
    return platform::PageFile{std::move(page->content_type), std::move(page->body)};
  };
  views.message = [s](std::string_view window, std::string json, platform::MessageReply reply) {
    s->message(window, std::move(json), std::move(reply));
  };
  views.committed = [s](std::string_view window) { s->unready(window); };
  views.loaded = [s](std::string_view window, std::string_view uri) {
    VIRETH_INFO(kLogTarget, "Page loaded in window {}: {}", window, uri);
    if (s->options.loaded) s->options.loaded(window);
  };
  // A page whose process ended is gone with its listeners: the events that reach its window are
  // held again until the page loaded in its place is ready.
  views.ended = [s](std::string_view window, std::string_view reason, bool loading_again) {
    s->unready(window);
    if (loading_again)
      VIRETH_WARN(kLogTarget, "The page process of window {} ended ({}); its page loads again", window, reason);
    else
      VIRETH_ERROR(kLogTarget, "The page process of window {} ended ({}) again and again; its page is not loaded again", window,
                   reason);
  };
  views.refused = [](std::string_view window, std::string_view uri) {
    VIRETH_WARN(kLogTarget, "Refused to leave the application's pages in window {} for {}", window, uri);
  };
  auto made = platform::make_page_views(std::move(views));
  if (!made) return std::unexpected(made.error());
  state->views = std::move(*made);
  events.add_sink(state);
  return std::unique_ptr<DesktopHost>(new DesktopHost(std::move(state)));
}

DesktopHost::DesktopHost(std::shared_ptr<State> state) : state_(std::move(state)) {}

DesktopHost::~DesktopHost() {
  state_->bus->remove_sink(state_);
  std::lock_guard lock(state_->mutex);
  state_->windows.clear();
  state_->views.reset();
}

void DesktopHost::open(std::string_view label, std::string_view page, void* toolkit_window) {
  {
    std::lock_guard lock(state_->mutex);
    state_->windows[std::string(label)] = {};
  }
  state_->views->open(label, toolkit_window, url(label, page));
}

bool DesktopHost::has_page(std::string_view label) const {
  std::lock_guard lock(state_->mutex);
  return state_->windows.contains(label);
}

bool DesktopHost::evaluate(std::string_view label, std::string script) {
  std::lock_guard lock(state_->mutex);
  if (!state_->windows.contains(label)) return false;
  state_->views->evaluate(label, std::move(script));
  return true;
}

std::string DesktopHost::url(std::string_view label, std::string_view page) const {
  std::string address(kDesktopScheme);
  address += "://localhost";
  if (!page.starts_with('/')) address += '/';
  address += page;
  address += '?';
  address += page_query(label, state_->options.routes.plugins);
  return address;
}

}  // namespace vireth::page_host
