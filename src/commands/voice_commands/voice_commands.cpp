// The voice commands' and writing's commands: stand-ins until their services are part of this build.
#include "commands/stand_in.h"
#include "commands/stand_in_owners.h"

namespace vireth::commands {
namespace {

using enum ResultForm;

constexpr CommandRow kVoiceDeclared[] = {
    {.name = "toggle_command_mode", .form = plain, .result = "boolean"},
    {.name = "undo_inserted", .task = true, .form = plain, .result = "boolean"},
};

constexpr auto kVoiceRows = stand_in_rows<kVoiceDeclared>();

}  // namespace

std::span<const CommandRow> voice_command_rows() { return kVoiceRows; }

}  // namespace vireth::commands
