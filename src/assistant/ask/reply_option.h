// Changing one of the reply options the card shows ("make the second one warmer"): the AI editor
// rewrites that option and repeats the others; the card shows the list again. Blocks while the
// request runs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "assistant/command/ai_edit.h"
#include "dictation/spoken_command/result.h"
#include "core/app/app_handle.h"

namespace vireth::command::ask {

// Opens the card for the question with at most three options, numbered, as its answer.
std::uint64_t show_reply_options_card(const app::AppHandle& app, const std::string& question,
                                      std::vector<std::string> options);

// `answered` with the new list shown; the editor check's outcome when the editor cannot be used;
// `failed` (the options left as they are) when the request fails or its reply has no option n.
command::CommandResult rewrite_reply_option(const app::AppHandle& app, const command::PrepareEditor& prepare_editor,
                                            const std::string& question, std::size_t n);

// Reply options for the message the question replies to (`message`, the question's text), written
// by the AI editor and shown on the card: `answered`; the editor check's outcome when the editor
// cannot be used; `failed` when the request fails or gives no option.
command::CommandResult write_reply_options(const app::AppHandle& app, const command::PrepareEditor& prepare_editor,
                                           const std::string& question, const std::optional<std::string>& message,
                                           std::size_t count);

}  // namespace vireth::command::ask
