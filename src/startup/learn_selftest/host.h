// What the self-tests reach of the running application beyond the areas they include directly:
// the application handle, the task runtime and the AI editor, the main-thread hand-over, the
// main window, script evaluation in the application's pages, the keyboard simulator's set-up,
// the coordinator, the Ask pipeline, the exit, and the tests of the words whose modules come after
// the runner's. The shell fills the record when it
// starts the runner; a member left empty answers as the application would without that surface
// (a headless run has no windows).
//
// Thread rules: the record is filled before the runner thread starts and not changed after; every
// member may be called from the runner thread or the tests' own threads.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/command/ai_edit.h"
#include "core/app/app_handle.h"
#include "core/events/events.h"
#include "core/runtime/clock.h"
#include "core/runtime/runtime.h"
#include "platform/panels.h"
#include "dictation/spoken_command/outcome.h"
#include "dictation/spoken_command/result.h"
#include "platform/platform.h"
#include "textops/sent_input.h"

namespace vireth::command::ask {
struct AskServices;
}
namespace vireth::learn {
class FieldWatcher;
class FixStore;
}  // namespace vireth::learn
namespace vireth::docs_reader {
struct DocsReader;
}  // namespace vireth::docs_reader

namespace vireth::learn_selftest {

struct SelftestHost;
// A test word's test; it reports through the result lines and returns when it is done.
using TestEntry = std::function<void(const SelftestHost& host)>;

// Which keys the key actions press for the editing steps: the Linux editors' own (Ctrl+End for the
// document's end, Ctrl+Shift+Left for the word before the caret, the US layout's C and V keys) or
// the simulated desktop's editor keys (Command with the arrows, Option+Shift+Left, raw codes 8 and 9).
enum class KeyForms { Linux, Simulated };

// Filled by `base_host` in src/shell/program/selftest_start.cpp, then by
// `start_learn_selftest` (the desktop's windows) or `start_headless_learn_selftest` there.
struct SelftestHost {
  platform::Platform* platform = nullptr;
  // The application handle (settings, the selected mode, the answer card and the editor's
  // requests) and the runtime its work runs on; none in a run without them: the tests that need
  // the settings report that they cannot read them.
  app::AppHandle* app = nullptr;
  runtime::Runtime* runtime = nullptr;
  // The AI editor as the voice commands reach it; none: not set up.
  command::PrepareEditor prepare_editor;
  // Every sleep and poll of the tests.
  runtime::Clock* clock = &runtime::steady_clock();
  // Runs work on the application's main thread, in hand-over order; none: nothing can be handed over.
  runtime::MainThread* main_thread = nullptr;
  KeyForms key_forms = KeyForms::Linux;

  // The main window.
  std::function<void(std::string_view reason)> show_main_window = [](std::string_view) {};
  std::function<void()> focus_main_window = [] {};
  std::function<void()> hide_main_window = [] {};
  // Whether the main window is shown; none without one or when the shell does not answer.
  std::function<std::optional<bool>()> main_window_visible = [] { return std::optional<bool>(); };
  // Whether one of the application's windows has the keyboard focus; none when the shell does not
  // answer within `wait`.
  std::function<std::optional<bool>(std::chrono::milliseconds wait)> application_active =
      [](std::chrono::milliseconds) { return std::optional<bool>(false); };
  // The pointer in screen points (origin top left of the main screen); none when it cannot be read.
  std::function<std::optional<platform::Point>()> pointer_position = [] { return std::optional<platform::Point>(); };
  // The application's events; the pages' emits arrive on it. None: no page can answer.
  events::EventBus* events = nullptr;
  // The floating panels (the answer card's window); none without them.
  platform::Panels* panels = nullptr;
  // Whether the window `label` shows one of the application's pages.
  std::function<bool(std::string_view label)> has_page = [](std::string_view) { return false; };
  // Hands `script` to the page of the window `label` to run; fails when it cannot be handed over.
  // What the script finds comes back only as the events it emits.
  std::function<std::expected<void, std::string>(std::string_view label, std::string_view script)> evaluate_script =
      [](std::string_view, std::string_view) { return std::expected<void, std::string>(std::unexpected("no page")); };
  // Creates the application's keyboard simulator; fails while the run is hands off.
  std::function<std::expected<void, std::string>()> create_keyboard = [] {
    return std::expected<void, std::string>(std::unexpected("no keyboard simulator"));
  };
  // The application's keyboard simulator, under whose lock its own pastes and copies run; none
  // without one.
  std::function<textops::KeySimulatorSlot*()> key_simulator = [] { return static_cast<textops::KeySimulatorSlot*>(nullptr); };
  // Cancels what the application is doing (reading aloud, a card, the recording, the transcription).
  std::function<void()> cancel_current_operation = [] {};
  // Whether the recording manager is recording.
  std::function<bool()> is_recording = [] { return false; };
  // A press of the binding sent to the coordinator, as the shortcut would.
  std::function<void(std::string_view binding, std::string_view source)> send = [](std::string_view, std::string_view) {};
  // Runs the text as a spoken command of `kind` (the Talk dispatcher for the talk kinds) and
  // returns when it has ended; "failed" without the voice commands.
  std::function<command::CommandResult(const std::string& text, std::uint8_t kind)> run_spoken_command =
      [](const std::string&, std::uint8_t) { return command::CommandResult{.outcome = command::outcome::kFailed}; };
  // Learning from edits for the tests that follow their own pastes and dictations: the field
  // watcher, the fix store that takes a learned fix back out of the personal dictionary, the web
  // document editor's reader, and whether learning from edits is switched on. None: the run has
  // no learner (its tests report what they could not follow).
  learn::FieldWatcher* learn_watcher = nullptr;
  learn::FixStore* fix_store = nullptr;
  docs_reader::DocsReader* docs = nullptr;
  std::function<bool()> learn_from_edits = [] { return false; };
  // Asks the application to end with status 0; false when the request cannot be delivered.
  std::function<bool()> request_exit = [] { return false; };
  // The application's Ask pipeline (its AI editor, stages and self-test mode), which must outlive
  // the run; none: there is no Ask, as without an AI editor.
  const command::ask::AskServices* ask = nullptr;
  // The tests the shell brings, by test word; a test word without one says it is not built yet.
  std::map<std::string, TestEntry, std::less<>> tests;
};

}  // namespace vireth::learn_selftest
