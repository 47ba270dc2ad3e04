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

// Whether the question asks who the assistant is.
bool asks_who_you_are(std::string_view question);
// "tell me more", "say more" or just "more".
bool asks_to_tell_more(std::string_view question);
// Whether an answer tells the assistant's own story (it names the product and the creator's home
// town).
bool tells_own_story(std::string_view answer);
// The question asks who the assistant is right after the fixed private identity answer.
bool asks_who_you_are_after_private(std::string_view question, const llm_client::ConversationTurn& last);

// The fixed answer, or none when the question is not about the assistant. Right after the fixed
// private identity answer, "tell me more" gets the assistant's story (once in a conversation)
// and "who are you" the private answer again.
std::optional<std::string> answer_about_self(const command::PrepareEditor& prepare_editor, std::string_view question,
                                             const std::vector<llm_client::ConversationTurn>& turns);

}  // namespace vireth::command::ask
