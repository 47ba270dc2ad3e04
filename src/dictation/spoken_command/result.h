// The record a voice command ends with, as the overlay's command feedback shows it: the outcome
// code, the steps it took and the details its message names. Plain data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dictation/spoken_command/action_words.h"
#include "dictation/spoken_command/outcome.h"

namespace vireth::command {

struct CommandResult {
  OutcomeCode outcome = 0;
  bool left_name = false;
  std::vector<CommandStep> steps;
  bool inline_ = false;
  bool undo_hint = false;
  std::optional<std::uint64_t> last_of;
  bool check_language = false;
  std::optional<std::string> heard, guess;
  std::optional<std::uint64_t> words;
  std::optional<std::string> name, subject, recipient, to, reply, format;
  std::vector<std::string> formats;
  std::optional<std::string> language;
  std::optional<std::uint64_t> count;
  std::optional<std::string> what;
  bool picture = false;
};

}  // namespace vireth::command
