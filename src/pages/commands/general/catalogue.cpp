// The rows of every command owner, in the order the table registers them.
#include "pages/commands/general/catalogue.h"

#include "pages/commands/audio/audio_commands.h"
#include "pages/commands/first_run/first_run_commands.h"
#include "pages/commands/general/general_commands.h"
#include "pages/commands/general/settings_commands.h"
#include "pages/commands/history/history_commands.h"
#include "pages/commands/history/replay_command.h"
#include "pages/commands/models/model_commands.h"
#include "pages/commands/shortcuts/shortcut_commands.h"
#include "pages/commands/dictionary/dictionary_commands.h"
#include "pages/commands/dictionary/learn_commands.h"
#include "pages/commands/knowledge/knowledge_commands.h"
#include "pages/commands/stand_in_owners.h"
#include "pages/commands/updates/update_commands.h"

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
  table.add(replay_command_rows());
  table.add(shortcut_command_rows());
  table.add(first_run_command_rows());
  table.add(update_command_rows());
  table.add(overlay_command_rows());
  table.add(dictionary_command_rows());
  table.add(learn_command_rows());
  table.add(voice_command_rows());
  table.add(knowledge_command_rows());
  table.add(answer_command_rows());
  table.add(reading_aloud_command_rows());
}

}  // namespace vireth::commands
