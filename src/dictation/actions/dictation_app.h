// What a dictation reaches through the application: the settings and pages (the application
// handle), the platform, the managers, the task runtime and the main thread, the output of the
// text, and the overlay and tray, which the shell's windows serve. The shell builds one
// DictationApp at start-up.
//
// Filled by `DictationWiring::DictationWiring` in src/shell/program/dictation_wiring.cpp (the
// records, the notification, the recording shortcuts, learning and the History save),
// `DesktopSurfaces::connect` in src/shell/program/desktop_surfaces.cpp (the overlay, the tray and
// the command target) and `add_voice_command_services` in src/shell/program/command_surface.cpp
// (the three command slots).
//
// Every pointer and reference must outlive every dictation and every thread a dictation starts.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dictation/actions/editor_app.h"
#include "dictation/actions/spoken_commands.h"
#include "core/app/app_handle.h"
#include "dictation/clipboard/output_app.h"
#include "dictation/clipboard/preread.h"
#include "core/events/events.h"
#include "audio/audio_manager/recording_manager.h"
#include "history/history_manager/history_manager.h"
#include "models/model_manager/model_manager.h"
#include "transcription/transcription_manager/transcription_manager.h"
#include "platform/platform.h"
#include "core/runtime/runtime.h"

namespace vireth::coordinator {
class TranscriptionCoordinator;
}
namespace vireth::text {
struct InlineOutcome;
}

namespace vireth::actions {

// The tray icon states the dictation sets.
enum class TrayIcon { Idle, Recording, Transcribing };

// A dictation's text after the edit commands said within it: plain, and its rich form.
struct EditedDictation {
  std::string text;
  std::optional<std::string> html;
};

struct DictationApp {
  app::AppHandle* app = nullptr;
  platform::Platform* platform = nullptr;
  events::EventBus* events = nullptr;
  runtime::Runtime* runtime = nullptr;
  runtime::MainThread* main_thread = nullptr;
  clipboard::OutputApp* output = nullptr;
  std::shared_ptr<audio::AudioRecordingManager> recording;
  std::optional<transcription::TranscriptionManager> transcription;
  std::shared_ptr<model::ModelManager> models;
  const history::HistoryManager* history = nullptr;
  // The coordinator, read by a dictation's stop and cancel; the task that finishes a dictation
  // holds a sender of its own, since it may run on after the coordinator is gone (at exit).
  const coordinator::TranscriptionCoordinator* coordinator = nullptr;
  EditorApp* editor = nullptr;  // the AI editor's services; none: no AI editing

  // The application's name from its package information.
  std::string app_name = "Vireth";

  // The overlay (its windows are the shell's): a state ("recording", "streaming",
  // "transcribing", "processing"), hiding it, a notice kind, a mode toast for some milliseconds.
  std::function<void(std::string_view state)> show_overlay = [](std::string_view) {};
  std::function<void()> hide_overlay = [] {};
  std::function<void(std::string_view kind)> overlay_notice = [](std::string_view) {};
  std::function<void(std::string_view mode, std::optional<std::uint64_t> percent, std::chrono::milliseconds shown)>
      mode_toast = [](std::string_view, std::optional<std::uint64_t>, std::chrono::milliseconds) {};
  std::function<void(TrayIcon)> set_tray = [](TrayIcon) {};
  // Finds what the command will act on (the front window's selection, else the last paste) and
  // tells the overlay; run on the pre-read thread a command dictation starts. What it read goes
  // with the utterance to the command; none: nothing was read.
  std::function<std::optional<clipboard::PrereadResult>()> capture_command_target = [] {
    return std::optional<clipboard::PrereadResult>{};
  };
  // The utterance of a command dictation, with what its pre-read found: runs it as a spoken
  // command to its end and shows its result (Done or DidNothing); blocks meanwhile. Empty: voice
  // commands are not part of this run, and the utterance is dictated.
  std::function<CommandRun(std::string utterance, std::optional<clipboard::PrereadResult> preread)> run_command_dictation;
  // A spoken command found in an ordinary dictation, of the voice commands' kind `kind`, with the
  // focused field and its selection as they are now. With `routed`, the router decides first:
  // when the words ask for no command, nothing runs (NotRun). Otherwise the command runs to its
  // end and its result is shown (Done or DidNothing). Blocks meanwhile. Empty: voice commands
  // are not part of this run, and the words are dictated.
  std::function<CommandRun(const std::string& utterance, std::uint8_t kind, bool routed)> run_dictated_command;
  // The edit commands said within a dictation (`said`) applied to its text; blocks. Empty: the
  // text is pasted as it is.
  std::function<EditedDictation(const std::string& text, const text::InlineOutcome& said)> run_inline_edits;
  // A desktop notification (title, body), for what the user must learn after the overlay is gone.
  std::function<void(std::string_view title, std::string_view body)> notify = [](std::string_view, std::string_view) {};
  // Registers (true) or unregisters the cancel and pause shortcuts, each on a background task of
  // the shortcut back end; returns at once.
  std::function<void(bool live)> recording_shortcuts = [](bool) {};
  // Learning from edits: a dictation starts (every followed field is read again), and a pasted
  // dictation was saved as a History entry (its text is followed in the field it went to).
  std::function<void()> learn_dictation_started = [] {};
  std::function<void(std::string text, std::chrono::steady_clock::time_point pasted_at, std::int64_t entry_id)>
      learn_after_paste = [](std::string, std::chrono::steady_clock::time_point, std::int64_t) {};
  // The dictation's History save, which the tray's fix item waits for: begun (true), then done
  // (false) with its entry id, or with none when no row was stored.
  std::function<void(bool saving, std::optional<std::int64_t> entry)> dictation_save = [](bool, std::optional<std::int64_t>) {};

  // A fresh copy of the settings; the defaults when the store cannot be read.
  settings::AppSettings settings() const;
  // Sends an event to every window; the page hosts receive it through the bus.
  std::expected<void, std::string> emit(std::string_view name, events::Payload payload) const;
  std::expected<void, std::string> emit_to(std::string_view window, std::string_view name,
                                           events::Payload payload) const;
};

}  // namespace vireth::actions
