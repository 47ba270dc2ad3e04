// The voice commands' and writing's commands: undo_inserted through its registered service, the
// rest stand-ins until their services are part of this build.
#include <array>

#include "commands/arguments.h"
#include "commands/stand_in.h"
#include "commands/stand_in_owners.h"
#include "commands/voice_commands/inserted_undo.h"

namespace vireth::commands {
namespace {

using enum ResultForm;

constexpr CommandRow kVoiceDeclared[] = {
    {.name = "toggle_command_mode", .form = plain, .result = "boolean"},
};

constexpr auto kVoiceStandIns = stand_in_rows<kVoiceDeclared>();

wire::Result<wire::OrderedJson> run_undo_inserted(const Arguments& a) {
  const auto service = a.service<InsertedTextUndo>("undo");
  if (!service || !(*service)->undo) return false;
  return wire::OrderedJson((*service)->undo());
}

constexpr std::array<CommandRow, 2> kVoiceRows = {
    kVoiceStandIns[0],
    CommandRow{.name = "undo_inserted", .task = true, .run = &run_undo_inserted, .form = plain, .result = "boolean"},
};

}  // namespace

std::span<const CommandRow> voice_command_rows() { return kVoiceRows; }

}  // namespace vireth::commands
