// The AI command run: a spoken command applied to a text for the caller to paste (the local
// edit commands, a free-form instruction for the AI editor, the trailing text), with the command
// result. It presses no key and pastes nothing. Blocks the calling thread while the editor works.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assistant/command/ai_edit.h"
#include "assistant/command/command_runner.h"
#include "dictation/spoken_command/result.h"
#include "text/edit_catalogue.h"

namespace vireth::command {

// Filled by `command::DesktopCommands::DesktopCommands` in src/assistant/desktop_commands/desktop_commands.cpp
// (`edit` is the AiEditServices it fills there too).
struct AiCommandServices {
  AiEditServices& edit;
  // One serialised update of the stored settings (the store's update_settings).
  std::function<void(const std::function<bool(settings::AppSettings&)>&)> update_settings;
  std::function<void(const CommandStep&)> command_working;  // the overlay's working notice
  std::function<std::optional<std::string>()> focused_url;  // for a browser's formatting profile
};

// The prompt kind of an instruction step (its register: 0 professional ... 4 universal).
std::uint8_t instruction_prompt_kind(const text::InstructionStep& step);

// A question that reads as a question request gets the hint that questions start with the
// assistant's name, at most three times (the count is kept in the settings).
bool question_is_command(AiCommandServices& services, std::string_view text);

AiCommandRun run_ai_command(AiCommandServices& services, const CommandEditRequest& request);

}  // namespace vireth::command
