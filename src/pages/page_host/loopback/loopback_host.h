// The loopback page host: an HTTP server on 127.0.0.1 at a port the system picks, with one
// random token per window label per launch. A page calls a command with
// `POST /invoke/<name>` (the token as "Authorization: Bearer <token>", the arguments as a JSON
// object body) and receives events as server-sent events from `GET /events?token=<token>`.
// The token decides the calling window; a request with a wrong or missing token, a Host other
// than this server's address, or an Origin (an empty one too) other than this server's is refused
// (403) on its headers, before any of its body is read. Tokens are never logged.
//
// Any local process can connect, so the server (http_server.h) holds against slow and idle
// connections and oversized requests: a body is at most 1 MiB, nested at most 64 levels deep
// (json_wire's message bounds), and no connection holds a thread that answers calls. A window's
// pages keep at most kStreamsPerWindow event streams open (the oldest ends for a new one).
//
// Answers: 200 with the command's JSON value, or 400 with its error message as a JSON string.
// The application's own commands are handed to `dispatch` on the main thread, one at a time;
// "plugin:…" calls are checked against the window's page permissions first. Events reach a
// window's stream as events/event_routes.h says; those that reach a window while no page of it
// has its stream open are held (the newest kHeldEventsPerWindow) and go first, in order, to the
// next stream it opens, so a page that is still loading misses none. Every other GET path is a
// page file from the asset table (page_assets/page_serving.h), whatever the token, with the pages'
// content security policy (app_config.h). Test builds (the library
// vireth_loopback_host_test_routes) add `POST /test/emit`, which sends an event as the core would.
//
// Script evaluation (only with `evaluate_scripts`, which the shell sets in self-test mode): a
// handed-over script waits in the host under a number; the window's event stream gets the event
// "evaluate" with {"id": number}, and the page's bridge loads the script as
// `GET /evaluate/<id>?token=<token>` (once; only with that window's token), so that it runs under
// the pages' content security policy like every other script of theirs. Without the setting the
// host hands nothing over and the path answers 404.
//
// Thread rules: every member may be called from any thread. `main`, `events` and `dispatch` must
// outlive the host; the destructor stops the server and ends every open event stream.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/bridge/dispatcher.h"
#include "core/events/events.h"
#include "pages/page_assets/asset_table.h"
#include "pages/shell_plugins/shell_plugins.h"
#include "core/runtime/runtime.h"

namespace vireth::page_host {

inline constexpr std::size_t kHeldEventsPerWindow = 256;
inline constexpr std::size_t kStreamsPerWindow = 8;

// Filled by `start_command_surface` in src/shell/program/command_surface.cpp (and by the
// vireth-page-sim tool).
struct LoopbackOptions {
  std::vector<std::string> windows;  // the window labels that get a token
  // The shell's dispatcher: true when a handler took the call, false to answer "not found".
  std::function<bool(commands::CommandCall)> dispatch;
  // The pages served at every other GET path ("/" the main page); none: 404.
  const page_assets::AssetTable* assets = nullptr;
  // The shell's plugin commands, run on the main thread; none: every allowed one answers
  // "<name>: not available in this build".
  const shell_plugins::ShellPlugins* plugins = nullptr;
  bool evaluate_scripts = false;
};

inline constexpr std::size_t kWaitingScripts = 64;  // beyond that the oldest waiting script goes

class LoopbackHost {
 public:
  static wire::Result<std::unique_ptr<LoopbackHost>> start(runtime::MainThread& main, events::EventBus& events,
                                                           LoopbackOptions options);
  ~LoopbackHost();
  LoopbackHost(const LoopbackHost&) = delete;
  LoopbackHost& operator=(const LoopbackHost&) = delete;

  std::uint16_t port() const;
  // Whether `window` is one of the window labels.
  bool has_page(std::string_view window) const;
  // Hands `script` to the pages of `window`; false without `evaluate_scripts` or for a label
  // without a token.
  bool evaluate(std::string_view window, std::string script);
  // The address a window's page loads:
  // "http://127.0.0.1:<port>/?window=<label>&platform=<name>&token=<token>" (the platform as
  // page_calls.h gives it, none without plugins); empty for a label without a token.
  std::string url(std::string_view window) const;

  struct State;

 private:
  explicit LoopbackHost(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace vireth::page_host
