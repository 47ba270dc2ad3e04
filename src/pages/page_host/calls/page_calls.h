// One page call as both page hosts route it: a "plugin:…" name is checked against the calling
// window's page permissions and, when allowed, run by the shell plugins on the main thread; any
// other name is the application's own command and is handed to the dispatcher on the main thread
// ("Command {name} not found" when no handler takes it). The answer reaches `call.reply` exactly
// once, from whichever thread answers (the main thread, or a task's worker).
//
// Thread rules: route_page_call may be called from any thread. `main` and the shell plugins must
// outlive every call routed through them; the dispatcher is copied into each call.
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
};

// `call.page` is the calling window's label and `call.reply` must be set.
void route_page_call(runtime::MainThread& main, const PageCallRoutes& routes, commands::CommandCall call);

// The query of a window's page address, without "?": "window=<label>" and, when the shell plugins
// are known, "&platform=<their platform name>", the platform the pages take their branches for.
std::string page_query(std::string_view window, const shell_plugins::ShellPlugins* plugins);

}  // namespace vireth::page_host
