// Minimal form of the talk-understanding rules that find a command addressed to the assistant by
// its wake word inside an utterance and split it from the dictated text around it; the
// talk-understanding rules will replace it in place.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vireth::text {

struct AddressedCommand {
  std::string body;     // the dictated text before the wake word (may be blank)
  std::string command;  // the words after the wake word
};

// The body before the first wake word (a greeting word such as "hey" just before it goes with
// the wake word) and the command after it, punctuation after the wake word skipped; nothing
// when the utterance holds no wake word.
std::optional<AddressedCommand> parse_addressed_command(std::string_view text);

// The command split at sentence ends: the first sentence and the following ones that are edit
// commands form the command; the rest is dictated text that followed it (empty for one sentence).
std::pair<std::string, std::string> addressed_command_tail(std::string_view command);

// An addressed command with a non-blank command part, with or without a body; nothing otherwise.
std::optional<AddressedCommand> find_addressed_command(std::string_view text);

}  // namespace vireth::text
