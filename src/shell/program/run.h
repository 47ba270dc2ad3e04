// The application builder: from the command-line record to a running application (headless, or
// the desktop shell with its tray), set-up and the core initialisation in their fixed order, the
// second-launch handler and the end of the event loop.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/program/app.h"
#include "shell/program/cli.h"

namespace vireth::shell {

// Looks the coordinator up and sends a toggle press (`pressed` true, `push_to_talk` false);
// warns "TranscriptionCoordinator not initialized" when there is none.
void send_to_coordinator(const App& app, std::string_view binding_id, std::string_view source);

// The running instance's answer to a later launch's arguments.
void handle_second_instance(App& app, const std::vector<std::string>& args);

// Never returns: the process ends through the event loop, the orderly quit or a headless mode.
// `raw_args` is the process's argument list, handed to a running instance when there is one.
[[noreturn]] void run(cli::CliArgs args, const std::vector<std::string>& raw_args);

// The program from its command line: the deep-link test, the command line (or the empty record
// of a deep-link launch), the learn self-test targets from the environment, the signal handlers
// before any thread exists, then run(), which never returns. Returns only when the command line
// ends the program at once (help, version, an error), with its status.
int program_main(int argc, char** argv);

}  // namespace vireth::shell
