// The rows of the command owners that are not part of this build yet, one function per owner,
// each defined in the owner's folder. Every row is a stand-in (see stand_in.h) until its owner
// replaces the folder's file with the real commands.
#pragma once

#include <span>

#include "core/bridge/dispatcher.h"

namespace vireth::commands {

std::span<const CommandRow> overlay_command_rows();          // overlay/
std::span<const CommandRow> voice_command_rows();            // voice_commands/
std::span<const CommandRow> answer_command_rows();           // answers/
std::span<const CommandRow> reading_aloud_command_rows();    // voice/

}  // namespace vireth::commands
