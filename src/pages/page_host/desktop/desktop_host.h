// The desktop page host: the application's windows show their pages in web views
// (platform/page_views.h; WebKitGTK on Linux), loaded from the scheme "vireth-page" and served
// from the asset table. "vireth:" is the deep-link scheme that the desktop hands to the running
// instance, so the pages have a scheme of their own that no link opener ever receives.
//
// The transport the pages' bridge (web/src/bridge.ts) relies on:
//   - address: "vireth-page://localhost<page>?window=<label>&platform=<name>" (the main page's
//     <page> is "/"; <name> the running system's, "linux" or "macos": page_calls.h);
//   - command: `window.webkit.messageHandlers.vireth.postMessage({name, args})`, `args` the
//     arguments object ({} for none); the promise resolves to {"value": <the command's value>}
//     or {"error": <the core's error value, a message string>}, and rejects only on a fault of
//     the page or the view (never for the core's own refusal);
//   - event: the host runs `window.__vireth_event?.(<event name>, <payload>)` in the page of
//     every window the event reaches (events/event_routes.h);
//   - ready: the page posts `{name: "__page_ready"}` once its listeners are in place. Until then
//     (from `open`, again from each new page the view commits to, and from the end of the process
//     that ran the page, whose view then loads it again) the events that reach the window are
//     held, the newest kDesktopHeldEvents, and run in order when the page is ready;
//   - drawn: the page posts `{name: "__page_drawn"}` once it shows its first screen (a page that
//     draws nothing until its start-up calls have answered loads well before that).
// A call is routed as the loopback host routes it (page_host/calls/page_calls.h): plugin
// commands after the window's page permissions, the rest through the dispatcher. Every message comes from
// one of the application's pages: a view never leaves the scheme (a navigation of the page or of
// a frame to any other address is refused), and every page carries the pages' content security
// policy (app_config.h), so no script from elsewhere runs in it and no request leaves it. A
// message is bounded where it enters (json_wire's message bounds). The web inspector is on in
// debug builds only.
//
// Thread rules: start, open and destruction on the toolkit's main thread; events may be emitted
// from any thread. `main`, `events`, the dispatcher's targets and the plugins must outlive the host.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/events/events.h"
#include "pages/page_assets/asset_table.h"
#include "pages/page_host/calls/page_calls.h"
#include "core/runtime/runtime.h"

namespace vireth::page_host {

inline constexpr std::string_view kDesktopScheme = "vireth-page";
inline constexpr std::string_view kDesktopMessageHandler = "vireth";
inline constexpr std::string_view kDesktopEventCall = "__vireth_event";
inline constexpr std::string_view kDesktopReadyMessage = "__page_ready";
inline constexpr std::string_view kDesktopDrawnMessage = "__page_drawn";
inline constexpr std::size_t kDesktopHeldEvents = 256;

// Filled by `start_command_surface` in src/shell/program/command_surface.cpp, which sets `drawn`
// and leaves `loaded` empty.
struct DesktopOptions {
  PageCallRoutes routes;  // where the pages' calls go
  // The pages' files; none: every page request fails.
  const page_assets::AssetTable* assets = nullptr;
  // Runs on the main thread each time a window's page has loaded, its scripts included.
  std::function<void(std::string_view window)> loaded;
  // Runs on the main thread each time a window's page says it shows its first screen.
  std::function<void(std::string_view window)> drawn;
};

class DesktopHost {
 public:
  // Fails when the platform has no web views (no display).
  static wire::Result<std::unique_ptr<DesktopHost>> start(runtime::MainThread& main, events::EventBus& events,
                                                          DesktopOptions options);
  ~DesktopHost();
  DesktopHost(const DesktopHost&) = delete;
  DesktopHost& operator=(const DesktopHost&) = delete;

  // Shows the page `page` ("/" the main page) of window `label` in `toolkit_window` (a GtkWindow*
  // on Linux, which must outlive the host). One page per label.
  void open(std::string_view label, std::string_view page, void* toolkit_window);

  // Whether window `label` has a page view (opened with `open`).
  bool has_page(std::string_view label) const;
  // Runs `script` in the page of window `label`, as the events' scripts run; false when the label
  // has no page view. Any thread.
  bool evaluate(std::string_view label, std::string script);

  // The address window `label` loads for `page`.
  std::string url(std::string_view label, std::string_view page) const;

  struct State;

 private:
  explicit DesktopHost(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace vireth::page_host
