// Questions about the assistant itself (who it is, who made it, what is behind it, where its
// knowledge comes from) answered with the fixed identity answers: word tests decide most; a
// question the identity test flags but they cannot place is sorted by the AI editor into SELF or
// OTHER within 4 seconds. Blocks while that request runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/command/ai_edit.h"
#include "models/llm_client/stream_helpers.h"

namespace vireth::command::ask {

extern const std::string_view kSelfOrOtherInstruction;

// Whether the sorter's reply says SELF: after leading white space, its first four letters in
// any case.
bool says_self(std::string_view reply);

// The fixed answer, or none when the question is not about the assistant.
std::optional<std::string> answer_about_self(const command::PrepareEditor& prepare_editor, std::string_view question,
                                             const std::vector<llm_client::ConversationTurn>& turns);

}  // namespace vireth::command::ask
