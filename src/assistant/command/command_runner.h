// The two paths that the spoken-command entry and the Talk dispatcher hand work to: the command
// runner (`run_command_plan`: a parsed command carried out against the focused application) and
// the AI command run (`run_ai_command`: a command said inline, applied to its text). Both are
// called through these function types, which the desktop commands fill; where a caller leaves
// one empty (tools and tests that set up no runner), the defaults below answer without acting.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dictation/spoken_command/capture.h"
#include "dictation/spoken_command/result.h"
#include "text/edit_catalogue.h"

namespace vireth::command {

// The parsed command (nothing, a whole-text command 0 to 6, steps, or unrecognised words).
using ParsedCommand = text::EditRecognition;

// One run of the command runner. The runner puts the saved clipboard back itself.
struct CommandRunRequest {
  CommandCapture capture;  // the three parts, each optional
  ParsedCommand parsed;
  std::string utterance;
  std::uint8_t kind = kDictationInstruction;
};
using RunCommandPlan = std::function<CommandResult(CommandRunRequest)>;

// A command said inline, with the text it applies to (the dictation task fills it from the
// inline commands it found).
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
// The edited text, its rich form and the result.
struct AiCommandRun {
  std::string text;
  std::optional<std::string> html;
  CommandResult result;
};
using RunAiCommand = std::function<AiCommandRun(const CommandEditRequest&)>;

// Defaults: nothing parsed ends `empty`, anything else `not_heard` with the utterance as heard;
// the saved clipboard is put back as the runner would.
CommandResult not_handled_command_plan(platform::Pasteboard* pasteboard, CommandRunRequest request);
// The text unchanged, with `not_heard` and the request's heard text.
AiCommandRun not_handled_ai_command(const CommandEditRequest& request);

}  // namespace vireth::command
