// One page call as both page hosts route it: a "plugin:…" name is checked against the calling
// window's page permissions and, when allowed, run by the shell plugins on the main thread (one that
// waits on the network on the background pool, when the routes name one); any
// other name is the application's own command and is handed to the dispatcher on the main thread
// ("Command {name} not found" when no handler takes it). The answer reaches `call.reply` exactly
// once, from whichever thread answers (the main thread, or a task's worker).
//
// Thread rules: route_page_call may be called from any thread. `main`, the shell plugins and the
// background runtime must outlive every call routed through them; the dispatcher is copied into
// each call.
#pragma once

#include <functional>

#include "core/bridge/dispatcher.h"
#include "core/runtime/runtime.h"
#include "pages/shell_plugins/shell_plugins.h"

namespace vireth::page_host {

// Filled by `start_command_surface` in src/shell/program/command_surface.cpp (and by the
// vireth-page-sim tool).
struct PageCallRoutes {
  // The shell's dispatcher: true when a handler took the call, false to answer "not found".
  std::function<bool(commands::CommandCall)> dispatch;
  // The shell's plugin commands; none: every allowed one answers "<name>: not available in this build".
  const shell_plugins::ShellPlugins* plugins = nullptr;
  // Where the plugin commands that wait on the network run (its worker pool), so that the main
  // thread goes on meanwhile; none: on the main thread as every other.
  runtime::Runtime* background = nullptr;
};

// `call.page` is the calling window's label and `call.reply` must be set.
void route_page_call(runtime::MainThread& main, const PageCallRoutes& routes, commands::CommandCall call);

// The query of a window's page address, without "?": "window=<label>" and, when the shell plugins
// are known, "&platform=<their platform name>", the platform the pages take their branches for.
std::string page_query(std::string_view window, const shell_plugins::ShellPlugins* plugins);

}  // namespace vireth::page_host
