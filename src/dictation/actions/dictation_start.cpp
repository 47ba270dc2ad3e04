// The start of a dictation for the bindings "transcribe" and "command".
#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>

#include "dictation/actions/action_map.h"
#include "dictation/actions/background_loads.h"
#include "dictation/actions/capture_worker.h"
#include "dictation/actions/command_capture.h"
#include "dictation/actions/dictation_outcomes.h"
#include "audio/audio_toolkit/permission_error.h"
#include "dictation/actions/session_records.h"
#include "transcription/session_switches/session_switches.h"
#include "dictation/actions/transcription_finish.h"
#include "audio/audio_toolkit/capture_loop.h"
#include "core/logging/log.h"
#include "audio/audio_manager/audio_feedback.h"
#include "audio/audio_manager/capture_clock.h"
#include "audio/audio_manager/mic_level.h"
#include "core/app/overlay_state.h"
#include "textops/detached.h"
#include "audio/voice/reading_aloud.h"
#include "audio/engine_abort/self_test_registry.h"

namespace vireth::actions {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A version 4 UUID from the system's entropy source.
std::expected<audio::SessionId, std::string> new_session_id() {
  audio::SessionId id;
  std::size_t got = 0;
  while (got < id.bytes.size()) {
    const ssize_t n = ::getrandom(id.bytes.data() + got, id.bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fmt::format("could not retrieve random bytes for uuid: {}", std::strerror(errno)));
    }
    got += static_cast<std::size_t>(n);
  }
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0f) | 0x40);
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3f) | 0x80);
  return id;
}

std::string percent_text(const std::optional<std::uint64_t>& percent) {
  return percent ? fmt::format("Some({})", *percent) : std::string("None");
}

// "microphone_permission_denied", "no_input_device" or "unknown", with the overlay notice.
std::pair<std::string_view, std::string_view> classify_recording_error(std::string_view error) {
  if (is_permission_error(error)) return {"microphone_denied", "microphone_permission_denied"};
  std::string lower(error);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.find("no input device found") != std::string::npos ||
      (lower.find("failed to fetch preferred config") != std::string::npos && lower.find("coreaudio") != std::string::npos))
    return {"no_input_device", "no_input_device"};
  return {"recording_failed", "unknown"};
}

void delayed_feedback_and_mute(DictationApp& app) {
  std::this_thread::sleep_for(100ms);
  VIRETH_DEBUG(kLogTarget, "Handling delayed audio feedback/mute sequence");
  const auto settings = app.settings();
  if (settings.audio_feedback && app.platform) {
    if (const auto path = audio::feedback_sound_path(*app.platform, settings.sound_theme, audio::FeedbackSound::Start))
      audio::play_sound_reporting_errors(*app.app, *app.platform, *path);
  }
  if (app.recording) app.recording->apply_mute();
}

}  // namespace

void TranscribeAction::start(DictationApp& app, std::string_view binding_view, std::string_view) {
  const auto t0 = Clock::now();
  // Every way out of a failed start ends this period with the guard; a started dictation files it.
  auto period = bump_session_counter();
  VIRETH_DEBUG(kLogTarget, "TranscribeAction::start called for binding: {}", binding_view);
  voice::stop_reading_aloud();
  engine_abort::cancel_self_test();  // a speed measurement gives way to the dictation
  app.learn_dictation_started();
  audio::press_stamp.store(audio::stamp_now());

  auto settings = app.settings();
  const auto model = app.models ? app.models->find_model(settings.selected_model) : std::nullopt;
  if (settings.selected_model.empty() || !model || !model->is_downloaded) {
    const auto progress = app.models ? app.models->download_progress() : model::DownloadProgressSummary{};
    const std::optional<std::uint64_t> percent = progress.downloading ? std::optional(progress.percent) : std::nullopt;
    VIRETH_INFO(kLogTarget, "Shortcut pressed with no speech engine on disk: no recording started (download {}%)",
                percent_text(percent));
    app.mode_toast(percent ? "engine_downloading" : "engine_not_ready", percent, 2000ms);
    return;
  }
  if (!app.transcription || !app.recording) {
    VIRETH_ERROR(kLogTarget, "Dictation start: {}", "the transcription or recording manager is not available");
    return;
  }

  const auto t1 = Clock::now();
  app.transcription->load_model_async();
  (void)(app.runtime ? *app.runtime : runtime::shared_runtime()).spawn_blocking([recording = app.recording] { preload_vad(recording); });
  const auto t2 = Clock::now();

  const std::string binding(binding_view);
  const auto tray_start = Clock::now();
  app.set_tray(TrayIcon::Recording);
  const auto tray = Clock::now() - tray_start;

  const auto t3 = Clock::now();
  const CaptureStart capture = start_capture_worker(app, binding);
  const auto t4 = Clock::now();

  settings = app.settings();
  switch (settings.overlay_style) {
    case settings::OverlayStyle::Live:
      overlay::overlay_state().dictation_owns.store(true);
      app.show_overlay(capture.live_text ? "streaming" : "recording");
      break;
    case settings::OverlayStyle::Minimal:
      overlay::overlay_state().dictation_owns.store(true);
      app.show_overlay("recording");
      break;
    case settings::OverlayStyle::None:
      break;
  }
  begin_command_capture(app, binding == "command");
  const auto overlay = Clock::now() - t4;

  VIRETH_DEBUG(kLogTarget, "start-path pre-recording steps: model_kickoff={} tray={} settings+stream_plan={} overlay={}",
               ms_text(t2 - t1), ms_text(tray), ms_text(t4 - t3), ms_text(overlay));
  VIRETH_DEBUG(kLogTarget, "Microphone mode - always_on: {}", false);
  VIRETH_DEBUG(kLogTarget, "On-demand mode: Starting recording first, then audio feedback");

  const auto recording_asked = Clock::now();
  auto session = new_session_id();
  std::expected<void, std::string> started = session ? app.recording->start_recording(binding, *session)
                                                     : std::expected<void, std::string>(std::unexpected(session.error()));
  if (started) {
    VIRETH_DEBUG(kLogTarget, "Recording started in {}", ms_text(Clock::now() - recording_asked));
    RECORDING_STARTS().insert(binding, Clock::now());
    SESSION_IDS().insert(binding, *session);
    VIRETH_DEBUG(kLogTarget, "Session id {} generated for binding {}", session->to_string(), binding);
    // Counted, so that shutdown (and a test) waits for it before the app it reads goes away.
    textops::run_detached([&app] { delayed_feedback_and_mute(app); });

    (void)APP_NAP_HOLDS().insert(binding, std::move(period));  // a replaced guard ends its period
    audio::start_capture_clock();
    if (app.history) {
      const auto path = audio::recovery_file_path(app.history->paths().recovery, *session);
      std::thread(sync_recovery_wav_loop, path, *session, std::chrono::milliseconds(1000)).detach();
    }
    app.recording_shortcuts(true);
    if (settings.first_run_step == settings::FirstRunStep::Try) {
      audio::last_first_run_level_ms.store(0);
      (void)app.emit("first-run-try", events::Payload{{"phase", "recording"}, {"raw", nullptr}, {"edited", nullptr},
                                                      {"edited_mode", nullptr}});
    }
    emit_answer_card_mic(app, true);
  } else {
    VIRETH_DEBUG(kLogTarget, "Failed to start recording: {}", started.error());
    end_command_capture();
    emit_answer_card_mic(app, false);
    cancel_rolling(app);
    (void)capture;
    const auto [notice, error_type] = classify_recording_error(started.error());
    app.overlay_notice(notice);
    app.set_tray(TrayIcon::Idle);
    (void)app.emit("recording-error", events::Payload{{"error_type", std::string(error_type)}, {"detail", started.error()}});
  }
  VIRETH_DEBUG(kLogTarget, "TranscribeAction::start completed in {}", ms_text(Clock::now() - t0));
  if (!started) period.release();
}

}  // namespace vireth::actions
