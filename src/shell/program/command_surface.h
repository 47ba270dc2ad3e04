// The command surface of a desktop run: the shared services the commands declare, the command
// table installed for the dispatcher, and the page host: the desktop host, which shows the main
// page in the main window, or the loopback host when the test switch VIRETH_PAGE_HOST=loopback
// asks for it (each window's address is then printed to standard output as
// "<window label> <url>", one line per window, and the main window shows no page).
#pragma once

#include <functional>
#include <string_view>

#include "pages/commands/updates/update_commands.h"
#include "shell/program/app.h"
#include "core/runtime/runtime.h"

namespace vireth::shell {

class WiringCheck;

inline constexpr std::string_view kPageHostEnvVar = "VIRETH_PAGE_HOST";

// Called once on the main thread after the core initialisation (the dictation and the first run
// are set up), before any page loads. `main` must live until the process ends; `main_window` is
// the shell's main window (GtkShell::main_window_handle), which the desktop host fills;
// `update_access` what the update commands reach; `main_page_drawn` runs on the main thread once
// the main window's page shows its first screen, or at once when the main window shows no page.
void start_command_surface(App& app, runtime::MainThread& main, void* main_window, commands::UpdateAccess update_access,
                           std::function<void()> main_page_drawn);

// The records the command surface filled: the voice commands' and the reading aloud's.
void add_command_surface_records(const App& app, WiringCheck& check);

}  // namespace vireth::shell
