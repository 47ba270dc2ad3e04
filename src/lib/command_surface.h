// The command surface of a desktop run: the shared services the commands declare, the command
// table installed for the dispatcher, and the loopback page host when the test switch
// VIRETH_PAGE_HOST=loopback asks for it (each window's address is then printed to standard
// output as "<window label> <url>", one line per window).
#pragma once

#include <string_view>

#include "lib/app.h"
#include "runtime/runtime.h"

namespace vireth::shell {

inline constexpr std::string_view kPageHostEnvVar = "VIRETH_PAGE_HOST";

// Called once on the main thread after the core initialisation (the dictation and the first run
// are set up), before any page loads. `main`
// must live until the process ends.
void start_command_surface(App& app, runtime::MainThread& main);

}  // namespace vireth::shell
