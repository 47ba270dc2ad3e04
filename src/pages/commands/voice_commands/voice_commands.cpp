// The voice commands' and writing's commands: Command Mode's switch during a recording, and the
// Write undo through its registered service.
#include <array>

#include "assistant/command/entry.h"
#include "core/bridge/arguments.h"
#include "pages/commands/voice_commands/inserted_undo.h"

namespace vireth::commands {
namespace {

using enum ResultForm;

wire::Result<wire::OrderedJson> run_toggle_command_mode(const Arguments& a) {
  // A run without a recording manager (headless, loopback pages) never records.
  auto found = a.service<command::CommandModeSwitch>("mode");
  return found && command::toggle_command_mode(**found);
}

wire::Result<wire::OrderedJson> run_undo_inserted(const Arguments& a) {
  const auto service = a.service<InsertedTextUndo>("undo");
  if (!service || !(*service)->undo) return false;
  return wire::OrderedJson((*service)->undo());
}

constexpr std::array<CommandRow, 2> kVoiceRows = {
    CommandRow{.name = "toggle_command_mode", .run = &run_toggle_command_mode, .form = plain, .result = "boolean"},
    CommandRow{.name = "undo_inserted", .task = true, .run = &run_undo_inserted, .form = plain, .result = "boolean"},
};

}  // namespace

std::span<const CommandRow> voice_command_rows() { return kVoiceRows; }

}  // namespace vireth::commands
