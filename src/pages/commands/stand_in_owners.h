// The rows of four command owners, one function per owner, each defined in the owner's folder:
// the recording overlay's, the voice commands', the answer card's (with the Ask page's, History's
// answer rows and screen reading's) and reading aloud's. Every row runs its owner's real body; a
// run without that owner's part (headless, the loopback pages, the tests) answers the row's empty
// value, as stand_in.h defines it.
#pragma once

#include <span>

#include "core/bridge/dispatcher.h"

namespace vireth::commands {

std::span<const CommandRow> overlay_command_rows();          // overlay/
std::span<const CommandRow> voice_command_rows();            // voice_commands/
std::span<const CommandRow> answer_command_rows();           // answers/
std::span<const CommandRow> reading_aloud_command_rows();    // voice/

}  // namespace vireth::commands
