// The start of the learn self-test runner: its host record over the application and the thread
// that runs the selection, then ends the process with status 0.
#pragma once

#include <string>

#include "core/runtime/runtime.h"
#include "shell/program/app.h"
#include "shell/program/gtk_shell.h"

namespace vireth::shell {

// A full start: at the end of set-up, over the shell's windows. When the runner returns, the
// application is asked to quit (the orderly quit); when that cannot be asked, the process ends.
void start_learn_selftest(App& app, GtkShell& shell, std::string selection);

// A headless start: key steps run on `main` (the loop of the process's main thread). When the
// runner returns, the speech model is unloaded and the process ends.
void start_headless_learn_selftest(App& app, runtime::MainThread& main, std::string selection);

}  // namespace vireth::shell
