// Minimal form of the voice commands' outcome table and result record, as far as the overlay's
// command feedback reads them. The voice commands replace this file in place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::command {

// The outcome code's snake_case name (codes 0 to 58); none for any other code.
std::optional<std::string_view> command_outcome_name(std::uint8_t code);
// The code of a name; none when the table has no such name.
std::optional<std::uint8_t> command_outcome_code(std::string_view name);
inline constexpr std::size_t kCommandOutcomeCount = 59;

// One progress line of a command (also an element of a result's `steps`).
struct CommandStep {
  std::string code;
  std::optional<std::string> language, phrase;
  std::optional<std::uint64_t> count;
  std::optional<std::string> format;
  std::optional<std::uint64_t> total;
};

struct CommandResult {
  std::uint8_t outcome = 0;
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
