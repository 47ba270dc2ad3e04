// The voice commands of a running application: the command services over this computer's desktop,
// with the command runner (over the desktop's edit steps), the AI command run and the Write
// command behind their hooks, all sharing the process's last insertion records. Built once by the
// shell; the dictation task hands each spoken command to `run`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "dictation/actions/editor_app.h"
#include "dictation/actions/spoken_commands.h"
#include "dictation/clipboard/output_app.h"
#include "dictation/clipboard/preread.h"
#include "assistant/command/ai_command.h"
#include "assistant/ask/pipeline.h"
#include "assistant/command/desktop_edit_steps.h"
#include "assistant/command/insertion_world.h"
#include "assistant/command/services.h"
#include "assistant/write/paste.h"
#include "assistant/write/write_command.h"
#include "assistant/screen/screen_read.h"

namespace vireth::text {
struct InlineOutcome;
}
namespace vireth::runtime {
class MainThread;
}

namespace vireth::knowledge {
struct KnowledgeApp;
}

namespace vireth::command {

// What the commands reach; every reference and pointer must outlive the DesktopCommands.
// Filled by `add_voice_command_services` in src/shell/program/command_surface.cpp (from
// `shell::start_command_surface`); `mark_dictation_scratched` only with learning from edits,
// `command_working` only with the desktop surfaces.
struct DesktopCommandParts {
  app::AppHandle& app;
  platform::Platform& platform;
  textops::KeySimulatorSlot& keys;
  const history::HistoryManager* history = nullptr;  // none: Write keeps no row
  std::optional<std::filesystem::path> data_dir;     // none: no phrasing memory
  PrepareEditor prepare_editor;                       // none: the AI editor is not set up
  actions::EditorApp* editor = nullptr;               // none: Write takes the request as spoken
  bool self_test = false;                             // the process runs a built-in self-test
  runtime::Clock& clock = runtime::steady_clock();
  runtime::MainThread* main_thread = nullptr;  // none: key chords keep the key map they have
  InsertionRecords& records = insertion_records();
  // What learning from edits is told when a dictation is taken back out (whole: all of it).
  std::function<void(std::int64_t dictation_id, bool whole)> mark_dictation_scratched;
  std::function<void(const CommandStep&)> command_working;  // the overlay's working notice
  // The cancel key, live while a Talk command runs.
  std::function<void()> register_cancel_shortcut;
  std::function<void()> unregister_cancel_shortcut;
  // Whether Vireth's main window is visible and has the focus; none: there is no main window.
  std::function<std::optional<WindowState>()> main_window;
  // The History entry the learner registered for a dictation; none: voice edits leave History as it is.
  std::function<std::optional<std::int64_t>(std::int64_t dictation_id)> learn_proof_state;
  // The knowledge files: Write gives the verified office holders a request names; none: no facts.
  const knowledge::KnowledgeApp* knowledge = nullptr;
};

class DesktopCommands {
 public:
  explicit DesktopCommands(DesktopCommandParts parts);
  DesktopCommands(const DesktopCommands&) = delete;
  DesktopCommands& operator=(const DesktopCommands&) = delete;

  // Blocks until the command has run; call it on a worker thread.
  CommandResult run(std::optional<CommandCapture> capture, std::string_view utterance, std::uint8_t kind);
  // The utterance of a command dictation, said with the Talk key: captured with what its pre-read
  // found, and run.
  CommandResult run_dictated(std::string_view utterance, std::optional<clipboard::PrereadResult> preread);
  // A command found in an ordinary dictation, captured with the focus and the selection (read
  // through accessibility) as they are now. With `routed`, the utterance is routed first with
  // that field's context flags: a `dictation` route runs nothing and gives none; any other route
  // is left for the Talk dispatcher.
  std::optional<CommandResult> run_in_dictation(std::string_view utterance, std::uint8_t kind, bool routed);
  // The edit commands said within a dictation (and an instruction addressed within it) applied to
  // its text by the AI command run.
  AiCommandRun run_inline_edits(const std::string& text, const text::InlineOutcome& said);
  // The undo of the last Write insertion; true when it was undone.
  bool undo_inserted();

  CommandServices& services() { return services_; }
  // The Ask pipeline the commands answer through (the self-tests ask it without the card).
  const ask::AskServices& ask_services() const { return ask_; }

  // The records the commands run on, each with its type's name: those made once here, and the
  // paste's and the undo's as each paste and undo makes them.
  template <class Visit>
  void each_record(Visit&& visit) const {
    visit("DesktopCommandParts", parts_);
    visit("AiEditServices", ai_);
    visit("RunnerServices", runner_);
    visit("AiCommandServices", ai_command_);
    visit("WriteServices", write_);
    visit("AskServices", ask_);
    visit("CommandServices", services_);
    visit("ScreenServices", screen_);
    visit("PasteServices", paste_services());
    visit("UndoServices", undo_services());
  }
  // The paste with read-back's services, with the paste method as the settings have it now.
  write::PasteServices paste_services() const;
  write::UndoServices undo_services() const;

 private:
  DesktopCommandParts parts_;
  AiEditServices ai_;
  DesktopEditSteps steps_;
  RunnerServices runner_;
  AiCommandServices ai_command_;
  write::WriteServices write_;
  ask::AskServices ask_;
  CommandServices services_;
  screen::ScreenServices screen_;
};

// What a command's result means for the dictation that asked for it: none ran, or it did what
// was asked, or it did nothing with the words (outcome_changed_nothing).
actions::CommandRun command_run_of(const std::optional<CommandResult>& result);

// A pasted dictation as the last insertion of `records`, from now on.
void remember_pasted_insertion(InsertionRecords& records, const clipboard::LastInsertion& pasted);
// The text of the last insertion of `records` while the caret stands right after it: the record
// is current and the text was not selected again. None otherwise.
std::optional<std::string> text_caret_follows(const InsertionRecords& records);

// The AI editor of the voice commands: the application's one-off editor target (the default
// mode's editor at the running local server), or its readiness error.
PrepareEditor app_editor(actions::EditorApp& editor);

// The capture of a command dictation: the focus as it is now, the text its pre-read selected,
// and the clipboard the pre-read saved.
CommandCapture capture_from_preread(platform::Desktop& desktop, std::optional<clipboard::PrereadResult> preread);

}  // namespace vireth::command
