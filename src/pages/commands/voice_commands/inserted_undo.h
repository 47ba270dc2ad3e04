// The service behind the command undo_inserted: the undo of the last text the Write command
// inserted, registered by the application once the voice commands run. Without it the command
// answers false.
#pragma once

#include <functional>

namespace vireth::commands {

// Filled by `add_voice_command_services` in src/shell/program/command_surface.cpp.
struct InsertedTextUndo {
  // Blocks while the checks and key presses run; true when the insertion was undone.
  std::function<bool()> undo;
};

}  // namespace vireth::commands
