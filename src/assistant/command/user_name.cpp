// Minimal form of the user's name for the voice commands.
#include "assistant/command/user_name.h"

#include "text/letter_names.h"

namespace vireth::command {

std::optional<std::string> user_first_name(const settings::AppSettings& settings) {
  if (!settings.updates_first_name) return std::nullopt;
  return text::first_name_guess(settings.updates_first_name->reveal());
}

}  // namespace vireth::command
