// The voice commands' and writing's commands: Command Mode's switch during a recording, and the
// Write undo as a stand-in until its service is part of this build.
#include "command/entry.h"
#include "commands/stand_in.h"
#include "commands/stand_in_owners.h"

namespace vireth::commands {
namespace {

using enum ResultForm;

constexpr CommandRow kVoiceDeclared[] = {
    {.name = "undo_inserted", .task = true, .form = plain, .result = "boolean"},
};

constexpr auto kVoiceStandIns = stand_in_rows<kVoiceDeclared>();

constexpr CommandRow kCommandMode = {
    .name = "toggle_command_mode",
    .run = [](const Arguments& a) -> wire::Result<wire::OrderedJson> {
      // A run without a recording manager (headless, loopback pages) never records.
      auto found = a.service<command::CommandModeSwitch>("mode");
      return found && command::toggle_command_mode(**found);
    },
    .form = plain,
    .result = "boolean"};

constexpr std::array<CommandRow, 2> kVoiceRows = {kCommandMode, kVoiceStandIns[0]};

}  // namespace

std::span<const CommandRow> voice_command_rows() { return kVoiceRows; }

}  // namespace vireth::commands
