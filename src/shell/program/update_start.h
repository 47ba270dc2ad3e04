// The self-update's part of a windowed start: the update state a previous run left
// (`on_launch`, early in the set-up), and later the update thread "auto-update" (not in portable
// mode) and the warm-up after an update, all over the application's real services. Also what
// the update commands reach, and the relaunch after an installed update.
//
// Thread rules: the functions run on the set-up's (main) thread; the services they hand to the
// update thread live until the process ends.
#pragma once

#include "pages/commands/updates/update_commands.h"
#include "shell/program/app.h"
#include "shell/program/gtk_shell.h"

namespace vireth::shell {

class WiringCheck;

// Restores the update state and keeps it in `app.auto_update`; true when this start is the
// relaunch after an update installed while the main window was hidden (a hidden start).
bool restore_updates(App& app);

// The test switch that keeps the update thread from starting and the page's own check from
// asking ("off"), so that runs of the program in tests never reach the update host.
inline constexpr std::string_view kUpdateChecksEnvVar = "VIRETH_UPDATE_CHECKS";

// Whether the test switch is "off": then neither the update thread nor the page's own check
// reaches the update host.
bool update_checks_switched_off();

// Starts the update thread unless the application runs in portable mode (or the test switch is
// "off"), and the warm-up when this start runs an update. After restore_updates and the core
// initialisation.
void start_updates(App& app, GtkShell& shell);

// The update thread's and the warm-up's services as start_updates makes them (whether or not
// it starts them in this run).
void add_update_records(App& app, GtkShell& shell, WiringCheck& check);

// What the update commands reach of the application.
commands::UpdateAccess update_access(App& app, GtkShell& shell);

// The orderly quit, with the application started again after it (relaunch_if_asked): the
// installed program file, or with `own_file` the running program's own.
void quit_and_relaunch(App& app, bool own_file = false);

// After the orderly quit: starts the application again when an installed update or a page's
// restart asked for it.
void relaunch_if_asked(App& app);

}  // namespace vireth::shell
