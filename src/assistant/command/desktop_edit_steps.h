// The command runner's paste, selection and formatting steps on this computer's desktop: each
// call lends the run's focus, saved clipboard and shortcut count to the command steps and takes
// them back.
#pragma once

#include <functional>

#include "assistant/command/runner.h"
#include "assistant/command/step_context.h"

namespace vireth::command {

// Every reference must outlive this object.
class DesktopEditSteps final : public EditSteps {
 public:
  DesktopEditSteps(platform::Platform& platform, textops::KeySimulatorSlot& keys, InsertionRecords& records,
                   runtime::Clock& clock, std::function<void(std::int64_t, bool)> mark_dictation_scratched)
      : platform_(platform), keys_(keys), records_(records), clock_(clock), mark_(std::move(mark_dictation_scratched)) {}

  SelectionOutcome read_selection(CommandContext& context, const std::optional<textops::SelectionRead>& previous,
                                  bool want_html) override;
  bool focus_unchanged(const CommandContext& context) override;
  std::optional<OutcomeCode> paste_and_reselect(CommandContext& context, std::string_view text,
                                                const std::optional<std::string>& html) override;
  bool paste_plain_text(CommandContext& context, std::string_view text) override;
  bool press_backspace(CommandContext& context) override;
  void unlearn_last_dictation(std::int32_t pid, const std::optional<std::string>& text) override;
  bool reselect_last_insertion(CommandContext& context) override;
  bool undo_last_insertion(CommandContext& context) override;
  bool selection_present(const CommandContext& context) override;
  FormatStepsResult apply_format_steps(CommandContext& context, const std::vector<FormatKeyStep>& steps) override;

 private:
  // Runs `step` on a StepContext holding the run's focus, clipboard and count, then hands them back.
  template <class F>
  auto lend(CommandContext& run, F&& step);

  platform::Platform& platform_;
  textops::KeySimulatorSlot& keys_;
  InsertionRecords& records_;
  runtime::Clock& clock_;
  // `DesktopCommandParts::mark_dictation_scratched`, given by `command::DesktopCommands`.
  std::function<void(std::int64_t, bool)> mark_;
};

}  // namespace vireth::command
