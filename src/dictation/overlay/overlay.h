// The recording overlay: the floating panel `recording_overlay` that shows what a dictation is
// doing, and who may use it when. Every use takes a new overlay session; every step carried out
// later (a hide after the fade, the end of a toast or notice, a result's watch) runs on a
// short-lived thread that sleeps on the host's clock and hands its action to the main thread,
// where it acts only while the session still holds the value it captured. So a late timer of an
// old dictation never hides the overlay of a new one.
//
// One Overlay serves the application; its host's services must outlive it and every thread it
// starts (`steps_in_flight` counts those). Thread rules: every member may be called from any
// thread; window steps go to the panels service, which carries them out on the main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dictation/spoken_command/result.h"
#include "core/events/events.h"
#include "core/json_wire/wire.h"
#include "core/app/overlay_state.h"
#include "platform/desktop.h"
#include "platform/panels.h"
#include "core/runtime/clock.h"
#include "core/runtime/runtime.h"
#include "core/settings/app_settings.h"

namespace vireth::overlay {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::overlay";
inline constexpr std::string_view kOverlayLabel = "recording_overlay";
inline constexpr std::string_view kOverlayPage = "src/overlay/index.html";
inline constexpr std::string_view kOverlayTitle = "Recording";
inline constexpr double kCompactWidth = 288.0, kCompactHeight = 72.0;
inline constexpr double kStreamingWidth = 400.0, kStreamingHeight = 152.0;
inline constexpr double kTopMargin = 46.0, kBottomMargin = 15.0;
inline constexpr std::chrono::milliseconds kFadeMs{300};

struct LearnedToast {
  std::vector<std::string> words;
  bool editor_only = false;
};

struct ModeToast {
  std::string mode;
  std::string status;
  std::optional<std::uint8_t> percent;
};

// The notices at the end of a dictation, in their serialised order. `microphone_lost`: the
// microphone went away during the recording, which ended there; `nothing_heard`: the recording
// held no sound (or too little to be words), so nothing was typed or kept.
enum class NoticeKind {
  echoed, rejected, paste_failed, paste_elevated, transcription_failed, transcription_failed_saved, microphone_denied,
  no_input_device, recording_failed, post_process_failed, closed, ai_editing_off, ai_editor_unsupported,
  ai_editor_needs_memory, ai_editor_loading, ai_editor_too_slow, ai_editor_downloading, ai_editor_reminder, ask_hint,
  microphone_lost, nothing_heard,
};
std::string_view notice_name(NoticeKind kind);
std::optional<NoticeKind> notice_from_name(std::string_view name);
std::chrono::milliseconds notice_display_time(NoticeKind kind);

enum class CommandTarget { highlight, last_paste, none };
std::string_view command_target_name(CommandTarget target);

// The platform's paste chord as the key chords name it.
inline constexpr std::string_view kPasteKey = "Ctrl+V";

// The JSON forms of a step and a result (keys in the order the page reads them).
wire::OrderedJson command_step_payload(const command::CommandStep& step);
wire::OrderedJson command_result_payload(const command::CommandResult& result);
// How long a result stays: 2500 ms for the short confirmations, 4000 ms for the rest.
std::chrono::milliseconds result_display_time(std::string_view outcome_name);

// What the command mode's target capture reads of the desktop. Filled by
// `DesktopSurfaces::command_target_sources` in src/shell/program/desktop_surfaces.cpp.
struct CommandTargetSources {
  struct Focused {
    std::shared_ptr<platform::AccessibleElement> element;
    bool own_process = false;  // the element belongs to this application
  };
  // The focused element of the front application; none when there is none.
  std::function<std::optional<Focused>()> focused_element = [] { return std::nullopt; };
  // Its selected text when the selection is not empty (refused fields give none).
  std::function<std::optional<std::string>(const Focused&)> selected_text = [](const Focused&) { return std::nullopt; };
  // Copies the front application's selection (the keystroke noted as this application's own,
  // under the key simulator's lock, waiting up to 150 ms for the clipboard); none when nothing came.
  std::function<std::optional<std::string>()> copy_selection = [] { return std::nullopt; };
  // Whether the text this application inserted last can be acted on.
  std::function<bool()> has_last_paste = [] { return false; };
  // Whether command mode is still on.
  std::function<bool()> command_mode = [] { return false; };
  // Whether the program is quitting: the capture looks no longer for a focused field.
  std::function<bool()> quitting = [] { return false; };
};

// How the command target's capture looks again for a focused field (see capture_command_target).
inline constexpr std::chrono::milliseconds kTargetFocusRetry{20};
inline constexpr std::chrono::milliseconds kTargetFocusRetryHeld{100};
inline constexpr std::chrono::milliseconds kTargetFocusAfterEnd{500};

// What the capture found, kept for the command that follows.
struct CommandTargetFound {
  std::shared_ptr<platform::AccessibleElement> element;
  std::optional<std::string> text;  // selected or copied
  bool last_paste = false;
  CommandTarget target = CommandTarget::none;
};
struct CommandTargetSlot {
  std::mutex mutex;
  std::optional<CommandTargetFound> found;
};

// What the overlay reaches of the application. Filled by `DesktopSurfaces::DesktopSurfaces` in
// src/shell/program/desktop_surfaces.cpp.
struct OverlayHost {
  platform::Panels* panels = nullptr;
  events::EventBus* events = nullptr;
  runtime::Clock* clock = nullptr;        // delayed steps sleep on it
  runtime::MainThread* main_thread = nullptr;
  // The session and ownership flag shared with the rest of the application.
  OverlayState* state = &overlay_state();
  std::function<settings::AppSettings()> settings;
  // Tells the overlay page the active AI mode ("active-mode"), right after every show.
  std::function<void()> emit_active_mode = [] {};
  // Whether the user pressed a key or a mouse button since the instant (none: unknown).
  std::function<std::optional<bool>(runtime::Clock::time_point)> user_input_since = [](auto) { return std::nullopt; };
  // Counts one showing of the AI-editor reminder in the settings.
  std::function<void()> note_editor_notice_shown = [] {};
};

class Overlay {
 public:
  explicit Overlay(OverlayHost host);
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;

  // The panel: created hidden once at start-up; on failure logged, and every step does nothing.
  void create_recording_overlay();
  // The logical top left for a panel of this logical size on the pointer's screen (else the main
  // display) at the top or the bottom edge as the settings say; none when no screen is known.
  std::optional<std::pair<double, double>> position_overlay(double width, double height) const;
  std::optional<platform::Screen> main_display_frame() const;
  bool pointer_over_overlay() const;

  // Sessions, states and toasts.
  void show_overlay(std::string_view state);
  void hide_overlay(std::uint64_t session);
  void show_mode_toast(const ModeToast& toast, std::chrono::milliseconds duration);
  std::optional<std::uint64_t> emit_mode_toast(const ModeToast& toast, double width, double height);
  void overlay_learned(LearnedToast toast);
  // A learned toast that arrives while a dictation owns the overlay waits here.
  void put_pending_learned(LearnedToast toast);
  std::optional<LearnedToast> take_pending_dictation();
  std::uint64_t session() const { return session_.load(std::memory_order_acquire); }
  bool dictation_owns_overlay() const { return owned_.load(std::memory_order_acquire); }

  // The end of a dictation's use: a notice, or (none) the end at once. A dictation whose
  // microphone went away ends with `microphone_lost` in place of none.
  void overlay_notice(std::uint64_t session, std::optional<NoticeKind> kind);
  // The microphone of the running recording went away: its dictation ends with that notice.
  void note_microphone_lost() { microphone_lost_.store(true, std::memory_order_release); }

  // Command feedback.
  void overlay_command_working(const command::CommandStep& step);
  void overlay_command_result(std::uint64_t session, const command::CommandResult& result);
  std::expected<void, std::string> emit_overlay_command(std::optional<CommandTarget> target, bool active);
  // Finds what a command will act on when command mode starts (the selection, else the last
  // insertion, else nothing), tells the page while command mode is on, and stores it in `slot`.
  // Runs on the calling thread (the dictation's pre-read thread).
  //
  // While the command key is down, the program's key grab holds the keyboard: on X11 the
  // application in front takes that as a loss of focus and shows no focused field until the grab
  // ends (at the key's release, which is the stop of a push-to-talk dictation, or a moment after
  // the press of a toggle). So a capture that finds no focused field looks again, every
  // `kTargetFocusRetry` in the first `kTargetFocusAfterEnd` after the press and after command mode
  // ends, every `kTargetFocusRetryHeld` while the key is held longer, and gives up
  // `kTargetFocusAfterEnd` after command mode ended: what it reads then is the selection the user
  // had at the press. The stop's wait for the pre-read is longer than that.
  CommandTargetFound capture_command_target(const CommandTargetSources& sources, CommandTargetSlot& slot);
  // The page's request to keep a result longer: stored clamped to 1500..8000 ms.
  void overlay_hold_result(std::uint32_t ms);
  std::uint64_t hold_result() const { return hold_result_.load(std::memory_order_acquire); }

  // Threads started by this object that have not finished yet.
  std::size_t steps_in_flight() const { return in_flight_.load(); }

 private:
  bool shown_style() const;
  bool exists() const;
  // The focused element, looked for again while the command key's grab may be hiding it.
  std::optional<CommandTargetSources::Focused> focused_after_key_grab(const CommandTargetSources& sources);
  // Size, position and show for a compact use; failures are dropped.
  void place_and_show(double width, double height);
  // Starts a thread that sleeps `delay` and then posts `step` to the main thread, which runs it
  // only while the session is still `session`.
  void delayed_step(std::chrono::milliseconds delay, std::uint64_t session, std::function<void()> step);
  void start_thread(std::function<void()> body);
  void learned_watch(std::uint64_t session);
  void result_watch(runtime::Clock::time_point t0, std::uint64_t session, std::chrono::milliseconds display);
  void emit_page(std::string_view name, wire::OrderedJson payload) const;

  OverlayHost host_;
  std::atomic<std::uint64_t>& session_;
  std::atomic<bool>& owned_;
  std::atomic<std::uint64_t> hold_result_{0};
  std::atomic<bool> dismiss_on_input_{false};
  std::atomic<bool> microphone_lost_{false};
  std::atomic<std::size_t> in_flight_{0};
  std::mutex pending_mutex_;
  std::optional<LearnedToast> pending_;
};

}  // namespace vireth::overlay
