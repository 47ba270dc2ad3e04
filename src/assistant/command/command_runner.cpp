// The defaults of the command runner and the AI command run, and the services' calls that pick
// them when no path is set (see command_runner.h).
#include "assistant/command/command_runner.h"

#include "assistant/command/services.h"
#include "assistant/command/talk.h"

namespace vireth::command {

CommandResult not_handled_command_plan(platform::Pasteboard* pasteboard, CommandRunRequest request) {
  restore_pasteboard_items(pasteboard, request.capture);
  CommandResult r;
  if (std::holds_alternative<text::RecognitionEmpty>(request.parsed)) {
    r.outcome = outcome::kEmpty;
    return r;
  }
  r.outcome = outcome::kNotHeard;
  r.heard = heard_text(request.utterance);
  r.inline_ = request.kind >= kDictationScratch;
  return r;
}

AiCommandRun not_handled_ai_command(const CommandEditRequest& request) {
  AiCommandRun out{request.text, std::nullopt, {}};
  out.result.outcome = outcome::kNotHeard;
  out.result.heard = request.heard;
  return out;
}

CommandResult CommandServices::run_plan(CommandRunRequest request) const {
  if (run_command_plan) return run_command_plan(std::move(request));
  return not_handled_command_plan(pasteboard, std::move(request));
}

AiCommandRun CommandServices::run_ai(const CommandEditRequest& request) const {
  if (run_ai_command) return run_ai_command(request);
  return not_handled_ai_command(request);
}

CommandResult CommandServices::run_write(const WriteRequest& request) const {
  if (run_write_command) return run_write_command(request);
  CommandResult r;
  r.outcome = outcome::kFailed;
  return r;
}

CommandResult CommandServices::run_ask(const AskRequest& request) const {
  if (run_ask_command) return run_ask_command(request);
  CommandResult r;
  r.outcome = outcome::kFailed;
  return r;
}

}  // namespace vireth::command
