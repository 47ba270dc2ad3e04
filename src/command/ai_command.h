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

#include "command/ai_edit.h"
#include "command/result.h"
#include "text/edit_catalogue.h"

namespace vireth::command {

struct CommandEditRequest {
  std::string text;
  std::string second_text;
  std::vector<text::EditStep> edit_commands;
  std::string trailing_text;
  std::optional<std::string> instruction;
  std::optional<std::string> heard;
  std::array<std::uint64_t, 3> counts{};
  std::array<std::uint8_t, 2> flags{};
};

struct AiCommandServices {
  AiEditServices& edit;
  std::function<void(const settings::AppSettings&)> write_settings;
  std::function<void(const CommandStep&)> command_working;  // the overlay's working notice
  std::function<std::optional<std::string>()> focused_url;  // for a browser's formatting profile
};

struct AiCommandRun {
  std::string text;
  std::optional<std::string> html;
  CommandResult result;
};

// The prompt kind of an instruction step (its register: 0 professional ... 4 universal).
std::uint8_t instruction_prompt_kind(const text::InstructionStep& step);

// The trimmed utterance, cut to its first 57 characters and "…" when it has more than 60.
std::string shortened_heard(std::string_view heard);

// After leading white space: ASCII digits followed by ". ", or "• ".
bool starts_with_list_marker(std::string_view text);

// A question that reads as a question request gets the hint that questions start with the
// assistant's name, at most three times (the count is kept in the settings).
bool question_is_command(AiCommandServices& services, std::string_view text);

AiCommandRun run_ai_command(AiCommandServices& services, const CommandEditRequest& request);

}  // namespace vireth::command
