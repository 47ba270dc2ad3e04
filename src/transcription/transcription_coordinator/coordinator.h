// The transcription coordinator: every request to start, stop or cancel a dictation arrives as a
// message on one channel and is handled, one at a time, on the coordinator's thread, which owns
// the dictation state (Ready, Recording, Finishing). It debounces presses, chooses between
// push-to-talk and toggle, refuses a second recording while one runs or still finishes, and
// returns to Ready on the pipeline's finish signal or when the finishing deadline passes.
//
// Copies share one channel; the thread ends when the last copy is dropped (a `sender()` copy
// does not count).
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/runtime/channel.h"
#include "core/runtime/clock.h"
#include "transcription/transcription_coordinator/finish_signal.h"

namespace vireth::coordinator {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::transcription_coordinator";

// A binding's dictation action: start and stop run on the coordinator thread.
class ShortcutAction {
 public:
  virtual ~ShortcutAction() = default;
  virtual void start(std::string_view binding_id, std::string_view source) = 0;
  virtual void stop(std::string_view binding_id, std::string_view source) = 0;
};

// Whether the process reads aloud, and stopping it (the player ends at its next check).
bool reading_aloud_active();
void stop_process_reading_aloud();

// What the coordinator reaches through the application. Every hook may be called on the
// coordinator thread; `reset_after_deadline` on a thread of its own.
// Filled by `coordinator_services` in src/shell/program/run.cpp, for `setup` there; `reading_aloud`,
// `stop_reading_aloud`, `clock`, `finish_slot` and `on_handled` keep their defaults.
struct CoordinatorServices {
  // The action bound to a binding, or null.
  std::function<ShortcutAction*(std::string_view binding_id)> find_action = [](std::string_view) { return nullptr; };
  // Whether the recording manager reports a recording; none when there is no recording manager.
  std::function<std::optional<bool>()> is_recording = [] { return std::optional<bool>(); };
  // The process's reading aloud.
  std::function<bool()> reading_aloud = reading_aloud_active;
  std::function<void()> stop_reading_aloud = stop_process_reading_aloud;
  // Whether a page read waits for a press, and raising its finish flag.
  std::function<bool()> page_read_waiting = [] { return false; };
  std::function<void()> finish_page_read = [] {};
  // After a missed finish signal: idle tray, overlay flag cleared, the pending dictation notice
  // shown or the overlay hidden.
  std::function<void()> reset_tray_and_overlay = [] {};
  runtime::Clock* clock = &runtime::steady_clock();
  FinishSignalSlot* finish_slot = &pending_finish_slot();
  // Called after each handled message with the state's name ("Ready", "Recording", "Finishing").
  std::function<void(std::string_view state)> on_handled = [](std::string_view) {};
};

struct InputMessage {
  std::string binding_id;
  std::string source;
  bool is_pressed = false;
  bool push_to_talk = false;
};
struct CancelMessage {
  bool recording_was_active = false;
};
struct FinishedMessage {};
using CoordinatorMessage = std::variant<InputMessage, CancelMessage, FinishedMessage>;

inline constexpr std::chrono::milliseconds kDebounce{30};
inline constexpr std::chrono::seconds kReadingGrace{2};
inline constexpr std::chrono::seconds kMinimumFinishDeadline{60};

// max(60 s, 4 × the recording time), the longest duration when the product overflows.
runtime::Clock::duration finishing_deadline(runtime::Clock::duration recording_time);

class TranscriptionCoordinator {
 public:
  // Starts the coordinator thread; fails when the thread cannot be started.
  static std::expected<TranscriptionCoordinator, std::string> create(CoordinatorServices services);
  // A coordinator without a thread of its own: its messages go to `channel`, whose reader serves
  // them (tests of the senders read what arrives).
  static TranscriptionCoordinator over_channel(std::shared_ptr<runtime::Channel<CoordinatorMessage>> channel) {
    return TranscriptionCoordinator(std::move(channel), nullptr);
  }

  // A copy that reaches this coordinator's channel without keeping its thread: what it sends
  // after the coordinator is gone is dropped (the channel is closed then, never freed under it).
  // Work that may outlive the coordinator, such as a dictation still finishing at exit, holds one.
  TranscriptionCoordinator sender() const { return TranscriptionCoordinator(channel_, nullptr); }

  void send(std::string_view binding_id, std::string_view source, bool is_pressed, bool push_to_talk) const;
  void send_cancel(bool recording_was_active) const;
  void send_finished() const;

 private:
  struct Owner;
  TranscriptionCoordinator(std::shared_ptr<runtime::Channel<CoordinatorMessage>> channel, std::shared_ptr<Owner> owner)
      : channel_(std::move(channel)), owner_(std::move(owner)) {}
  void enqueue(CoordinatorMessage message) const;

  std::shared_ptr<runtime::Channel<CoordinatorMessage>> channel_;
  std::shared_ptr<Owner> owner_;
};

}  // namespace vireth::coordinator
