// The command table's rows as the application builds them: every command served in this build.
#pragma once

#include "core/bridge/dispatcher.h"

namespace vireth::commands {

// Adds every row of this build's catalogue to `table`.
void add_command_catalogue(CommandTable& table);

}  // namespace vireth::commands
