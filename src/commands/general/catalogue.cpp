// The rows of every command owner built so far.
#include "commands/general/catalogue.h"

#include "commands/audio/audio_commands.h"
#include "commands/general/general_commands.h"
#include "commands/general/settings_commands.h"
#include "commands/history/history_commands.h"
#include "commands/models/model_commands.h"

namespace vireth::commands {

void add_command_catalogue(CommandTable& table) {
  table.add(general_command_rows());
  table.add(settings_command_rows());
  table.add(settings_choice_command_rows());
  table.add(settings_value_command_rows());
  table.add(history_command_rows());
  table.add(audio_command_rows());
  table.add(model_command_rows());
  table.add(editor_model_command_rows());
}

}  // namespace vireth::commands
