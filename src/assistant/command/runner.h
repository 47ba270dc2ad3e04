// The command runner: one parsed spoken command carried out against the application that has
// the keyboard focus (guards, the seven whole-text commands, or a list of edit steps handed to
// plan execution), with the user's clipboard put back afterwards and the result record filled.
// Blocks the calling thread while keys are pressed and the AI editor works.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/command/ai_edit.h"
#include "dictation/spoken_command/capture.h"
#include "assistant/command/insertion.h"
#include "dictation/spoken_command/result.h"
#include "platform/platform.h"
#include "text/edit_catalogue.h"
#include "textops/focus.h"
#include "textops/pasteboard.h"
#include "textops/selection.h"
#include "textops/sent_input.h"

namespace vireth::command {

// What one run lends to its steps.
struct CommandContext {
  textops::FocusTarget focus;
  textops::PasteboardRestore clipboard;  // the saved clipboard; the first paste fills an empty one
  std::vector<text::EditStep> done;
  std::uint32_t sent = 0;  // pastes and shortcuts
  std::optional<std::string> taken_back;
  std::optional<std::uint64_t> last_of;
  std::optional<std::string> format;
  std::vector<std::string> formats;
  bool clipboard_holds_result = false;
};

struct SelectionOutcome {
  enum class Kind : std::uint8_t { Selected, Nothing, Unreadable, PasswordField };
  Kind kind = Kind::Unreadable;
  std::string text;
  std::optional<std::string> html;
};

// A format chord step of plan execution.
struct FormatKeyStep {
  bool remove = false;
  text::FormatStyle style = text::FormatStyle::Bold;
  std::string shortcut;
};

struct FormatStepsResult {
  enum class Kind : std::uint8_t { Applied, NotApplied, ShortcutFailed };
  Kind kind = Kind::Applied;
  std::optional<FormatKeyStep> not_applied;  // the step the field did not take
  std::vector<text::FormatStyle> removed;    // the styles the removals took off
};

// The paste, re-select and selection steps that act on the focused field.
class EditSteps {
 public:
  virtual ~EditSteps() = default;
  virtual SelectionOutcome read_selection(CommandContext& context,
                                          const std::optional<textops::SelectionRead>& previous, bool want_html) = 0;
  virtual bool focus_unchanged(const CommandContext& context) = 0;
  // The outcome of the paste (none: nothing was pasted). Records the new last insertion.
  virtual std::optional<OutcomeCode> paste_and_reselect(CommandContext& context, std::string_view text,
                                                        const std::optional<std::string>& html) = 0;
  virtual bool paste_plain_text(CommandContext& context, std::string_view text) = 0;
  virtual bool press_backspace(CommandContext& context) = 0;
  virtual void unlearn_last_dictation(std::int32_t pid, const std::optional<std::string>& text) = 0;
  virtual bool reselect_last_insertion(CommandContext& context) = 0;
  // Takes the last insertion back out of the field; its text goes to context.taken_back.
  virtual bool undo_last_insertion(CommandContext& context) = 0;
  virtual bool selection_present(const CommandContext& context) = 0;
  // Runs the chords and checks what they did.
  virtual FormatStepsResult apply_format_steps(CommandContext& context, const std::vector<FormatKeyStep>& steps) = 0;
};

// Filled by `command::DesktopCommands::DesktopCommands` in src/assistant/desktop_commands/desktop_commands.cpp;
// `rebuild_key_map` only with the main thread, `learn_proof_state` and `update_history` only
// when the parts bring a History and `learn_proof_state`.
struct RunnerServices {
  platform::Platform& platform;
  textops::KeySimulatorSlot& keys;
  InsertionRecords& records;
  AiEditServices& ai;
  EditSteps& steps;
  // One serialised update of the stored settings (the store's update_settings).
  std::function<void(const std::function<bool(settings::AppSettings&)>&)> update_settings;
  std::function<void()> rebuild_key_map;  // on the main thread, waited for at most 0.5 s
  std::function<void(std::int64_t dictation_id, bool whole)> mark_dictation_scratched;
  std::function<std::optional<std::string>()> focused_url;
  // The clipboard's return one second after the run.
  std::function<void(textops::PasteboardRestore)> restore_later;
  std::function<void(const CommandStep&)> command_working;
  // The History entry the learner registered for a dictation (none: not known).
  std::function<std::optional<std::int64_t>(std::int64_t dictation_id)> learn_proof_state;
  // Shows a voice edit's text in a History entry (the database's error message on failure).
  std::function<std::expected<void, std::string>(std::int64_t entry_id, std::string_view text)> update_history;
};

// Whether an application is a password manager (ASCII case ignored, whole identifier).
bool is_password_manager_id(std::string_view bundle_id);

OutcomeCode execute_command(RunnerServices& services, const std::optional<textops::FocusTarget>& start_focus,
                            std::optional<textops::SelectionRead> start_selection, const text::EditRecognition& parsed,
                            CommandContext& context, std::string_view utterance);

CommandResult run_command_plan(RunnerServices& services, CommandCapture capture, const text::EditRecognition& parsed,
                               std::string_view utterance, std::uint8_t spoken_kind);

}  // namespace vireth::command
