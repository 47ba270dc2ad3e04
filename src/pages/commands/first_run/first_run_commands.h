// The commands of the first run, Home's cards and moving the application: the screen reached,
// the Try screen, the permission screen, the e-mail screen, the AI editor's reminders and ready
// moment, the "Get started" card and the application's location. Each decodes its declared
// arguments and calls the first-run or app-location code.
//
// Services they declare: first_run::FirstRunApp ("firstRun") and app_location::MoveSystem
// ("moveSystem").
#pragma once

#include <span>

#include "core/bridge/dispatcher.h"

namespace vireth::commands {

std::span<const CommandRow> first_run_command_rows();

}  // namespace vireth::commands
