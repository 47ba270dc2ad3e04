// The stop of a dictation: the visible state changes at once, the task does the rest.

#include "dictation/actions/action_map.h"
#include "dictation/actions/command_capture.h"
#include "dictation/actions/dictation_job.h"
#include "dictation/actions/post_process_step.h"
#include "dictation/actions/session_records.h"
#include "transcription/session_switches/session_switches.h"
#include "dictation/actions/transcription_task.h"
#include "core/logging/log.h"
#include "audio/audio_manager/audio_feedback.h"
#include "audio/audio_manager/mic_level.h"
#include "textops/caret_context.h"
#include "textops/detached.h"

namespace vireth::actions {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<std::uint64_t> g_dictation_generation{0};

}  // namespace

void TranscribeAction::stop(DictationApp& app, std::string_view binding_view, std::string_view) {
  app.recording_shortcuts(false);
  const auto t0 = Clock::now();
  VIRETH_DEBUG(kLogTarget, "TranscribeAction::stop called for binding: {}", binding_view);
  if (!app.recording || !app.transcription || !app.history || !app.runtime) {
    VIRETH_ERROR(kLogTarget, "Dictation stop: {}", "the managers of the dictation are not available");
    return;
  }
  // The reading of the characters before the caret starts first: the paste waits for it, and on a
  // desktop with many applications it takes longer than the tray's and the overlay's changes.
  const bool first_run_try = audio::first_run_try_active.load();
  std::optional<std::uint64_t> caret_generation;
  if (!first_run_try) {
    caret_generation = g_dictation_generation.fetch_add(1) + 1;
    textops::mark_caret_context_pending(*caret_generation);
    // Counted with the other background tasks: the reading may look again for a while, and the
    // platform it reads must outlive it (the quit and the tests wait for these).
    if (app.platform) {
      textops::run_detached([&desktop = app.platform->desktop(), session = *caret_generation] {
        textops::caret_context_reader(desktop, session);
      });
    }
  }
  app.set_tray(TrayIcon::Transcribing);
  auto settings = app.settings();
  const bool live = settings.overlay_style == settings::OverlayStyle::Live && app.transcription->stream_flag().load();
  if (live) {
    (void)app.emit("stream-phase-event", events::Payload{{"phase", "working"}, {"kind", "transcribing"}});
  } else if (settings.overlay_style != settings::OverlayStyle::None) {
    app.show_overlay("transcribing");
  }
  app.recording->remove_mute();
  settings = app.settings();
  if (settings.audio_feedback && app.platform) {
    if (auto path = audio::feedback_sound_path(*app.platform, settings.sound_theme, audio::FeedbackSound::Stop))
      audio::play_sound_in_background(*app.app, *app.platform, std::move(*path));
  }

  TaskInputs in;
  in.binding = std::string(binding_view);
  in.stop_instant = t0;
  in.job = register_dictation_job();
  if (app.coordinator) in.coordinator = app.coordinator->sender();
  in.app_nap_old = APP_NAP_HOLDS().take(in.binding);
  if (COMMAND_DICTATION.exchange(false)) {
    in.command = true;
    in.preread = PREREAD_SLOT().take();
  }
  emit_answer_card_mic(app, false);
  const auto* mode = selected_mode(settings);
  in.uses_llm = mode && mode->uses_llm;
  in.mode_code = mode && mode->id == "mode_code";
  in.session_counter = app.recording->cancel_epoch();
  in.live_text = live;
  in.caret_generation = caret_generation;
  if (first_run_try) {
    in.first_run_try = true;
    (void)app.emit("first-run-try", events::Payload{{"phase", "transcribing"}, {"raw", nullptr}, {"edited", nullptr},
                                                    {"edited_mode", nullptr}});
  }
  in.key_handler = Clock::now() - t0;
  (void)app.runtime->spawn([&app, in = std::make_shared<TaskInputs>(std::move(in))]() mutable {
    run_transcription_task(app, std::move(*in));
  });
  VIRETH_DEBUG(kLogTarget, "TranscribeAction::stop completed in {:.3f}ms",
               std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
}

}  // namespace vireth::actions
