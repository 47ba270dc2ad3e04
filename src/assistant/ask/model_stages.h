// The pipeline's last two stages over the AI editor: a question of an answer kind (or none) goes
// to the model answer with its answer plan, a request of a compose kind to the compose answer
// task; both stream the model's answer onto the card through the answer gate. And Ask's one
// model request: the identity rules in front of the prompt, a question that credits another
// maker corrected, the date line, the reply streamed to the gate's consumer.
//
// The application handle must outlive every answer task these stages start.
#pragma once

#include <string>
#include <string_view>

#include "assistant/command/ai_edit.h"
#include "assistant/ask/pipeline.h"
#include "assistant/ask/question_task.h"

namespace vireth::command::ask {

// The four sentences put first in every system prompt of an Ask question.
extern const std::string_view kIdentityRules;

// The system prompt a question is sent with: the identity rules, a line feed and the prompt;
// with the maker's facts below for a question about the maker or the assistant's origin.
std::string identity_gated_prompt(std::string_view question, std::string_view base_prompt);

// Ask's model request to the editor for `question`: the gated prompt with the date line, the
// last "user" message with another maker's credit corrected, chat-template debris left out of
// the reply.
ModelRequest editor_model_request(const EditorTarget& editor, std::string question);

// Fills the pipeline's `model_answer` and `compose_answer` with the stages over the AI editor.
void add_model_stages(AskStages& stages, const app::AppHandle& app, PrepareEditor prepare_editor);

}  // namespace vireth::command::ask
