// The read-aloud controller: the one entry every reading goes through. It prepares the text,
// refuses text that is not English or a voice that is not installed, hands the reading to the
// voice worker as one job, and turns the worker's events into the "voice-state" event the pages
// show. It keeps the cancel shortcut registered while something is read and drives the recording
// overlay for readings without an answer card. Also the stop every stop path calls.
//
// Thread rules: every function may be called from any thread; start_read_aloud blocks its caller
// for at most about 3 seconds. The event handling runs on the worker thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "audio/voice/files/voice_files.h"
#include "audio/voice/natural/synthesis/worker_msg.h"
#include "core/json_wire/wire.h"
#include "core/runtime/clock.h"

namespace vireth::app {
class AppHandle;
}

namespace vireth::voice {

inline constexpr std::string_view kVoiceTarget = "vireth_app_lib::voice";

enum class ReadAloudOutcome : std::uint8_t { english_only = 0, not_installed = 1, failed = 2 };
std::string_view outcome_name(ReadAloudOutcome outcome);

// Shows and hides the recording overlay for readings without a card. Installed once; until then
// the controller skips every overlay step.
// Filled by `shell::install_surface_hooks` in src/shell/program/start_hooks.cpp, over the shortcuts'
// overlay, at the end of the core initialisation (`initialize_app` in src/shell/program/run.cpp).
struct ReadAloudOverlayHooks {
  std::function<void(const app::AppHandle&)> show;
  std::function<void(const app::AppHandle&)> hide;
};
inline constexpr std::string_view kLexiconPath = "resources/voice/lexicon.txt";
// Only the first call takes effect.
void install_read_aloud_overlay_hooks(ReadAloudOverlayHooks hooks);
// The installed hooks; none before the installation.
const ReadAloudOverlayHooks* read_aloud_overlay_hooks();

// What the controller reads of the subsystems after it; each unset one gives its smallest answer
// (no resource folder, no card, nothing in flight, nothing to register).
// Filled by `start_voice` in src/shell/program/command_surface.cpp (from `shell::start_command_surface`);
// the cancel shortcut's two only when the dictation exists, and `clock` is left none.
struct ReadAloudServices {
  ResourceFolder resource_folder;
  std::function<void()> register_cancel_shortcut;
  std::function<void()> unregister_cancel_shortcut;
  std::function<bool()> answer_card_active;
  std::function<bool()> answer_card_minimised;
  std::function<bool()> ai_request_in_flight;
  std::function<bool()> page_reading;
  runtime::Clock* clock = nullptr;  // the reply wait and the return to idle; none: the steady clock
};
// The program installs them at start-up; tests replace them.
void install_read_aloud_services(ReadAloudServices services);
ReadAloudServices read_aloud_services();

// `VoiceInfo` for Settings: the voice's status ("ready" when it loads whole, "not_installed"
// otherwise) and what is wrong with it (null when ready), the last reading's
// first piece in ms (null until measured), the default voice and every voice offered.
wire::OrderedJson voice_natural_info();

// Voice-state changes; a return-to-idle timer fires only while it still holds the timer's value.
inline std::atomic<std::uint64_t> VOICE_STATE_COUNTER{0};

// True when the reading was handed to the engine and not refused within 3 seconds.
bool start_read_aloud(const app::AppHandle& app, std::optional<std::uint64_t> card_id, std::string_view text);

// Sends the outcome as a "voice-state"; without a card id also shows the overlay and returns the
// pages to "idle" 5 seconds later unless something newer happened.
void finish_read_aloud(const app::AppHandle& app, std::optional<std::uint64_t> card_id, ReadAloudOutcome outcome);

// One "voice-state" to "answer_card", "main" and "recording_overlay", in that order.
void emit_voice_state(const app::AppHandle& app, std::string_view state, std::optional<std::uint64_t> card_id);

// The engine's event callback for one reading.
void handle_voice_event(const app::AppHandle& app, std::optional<std::uint64_t> card_id, const VoiceEvent& event);

bool recording_in_progress(const app::AppHandle& app);
bool answer_card_minimised();

// For a spoken question to the answer card: when the voice's files are installed, loads the
// voice on a "vireth-voice-preload" thread, which then wakes the worker. False when nothing started.
bool preload_voice_for_question();

// For the answer card's warm-up: loads the pronunciation lexicon of the resource folder on a
// detached "vireth-voice-warm" thread and does nothing else. False when no resource folder is
// known or the thread did not start.
bool warm_voice_lexicon();

// Every reading under way becomes stale; the worker, when it exists, is told to stop.
void stop_reading_aloud();
// True while a reading is preparing, speaking or paused.
bool reading_aloud_active();

}  // namespace vireth::voice
