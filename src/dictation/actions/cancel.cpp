// The cancel of the current operation.
#include "dictation/actions/cancel.h"

#include "dictation/actions/capture_path.h"
#include "dictation/actions/command_capture.h"
#include "dictation/actions/dictation_job.h"
#include "dictation/actions/dictation_outcomes.h"
#include "dictation/actions/history_handoff.h"
#include "dictation/actions/session_records.h"
#include "dictation/actions/transcription_finish.h"
#include "learning/docs_reader/page_reading.h"
#include "core/logging/log.h"
#include "core/app/overlay_state.h"
#include "transcription/transcription_coordinator/coordinator.h"
#include "audio/voice/reading_aloud.h"

namespace vireth::actions {
namespace {

constexpr std::string_view kUtilsTarget = "vireth_app_lib::utils";

}  // namespace

void cancel_current_operation(DictationApp& app) {
  VIRETH_INFO(kUtilsTarget, "Initiating operation cancellation...");
  if (!app.recording || !app.recording->is_recording()) {
    if (app.app && app.app->cancel_assistant_output()) VIRETH_INFO(kUtilsTarget, "Cancelled: Vireth's writing or answer card");
  }
  auto& page = docs_reader::page_reading_state();
  if (page.active.load()) page.stop_requested.store(true);
  voice::stop_reading_aloud();
  app.recording_shortcuts(false);

  const bool was_recording = app.recording && app.recording->is_recording();
  auto closed = app.recording ? app.recording->cancel_recording() : std::nullopt;
  cancel_rolling(app);
  const bool command_mode = end_command_capture();
  emit_answer_card_mic(app, false);
  app.set_tray(TrayIcon::Idle);

  if (!closed) {
    overlay::overlay_state().dictation_owns.store(false);
    app.hide_overlay();
  } else if (!command_mode) {
    auto record = close_open_recording(app.history, closed->binding_id, std::move(closed->samples));
    if (!record.session) record.session = closed->session;
    auto job = register_dictation_job();
    (void)job->begin_decode();
    if (app.history && app.runtime) {
      (void)app.runtime->spawn_blocking([history = app.history, record = std::move(record), job] {
        finish_closed_recording(*history, record.samples, record.duration_ms, record.session);
        finish_job(job);
      });
    } else {
      finish_job(job);
    }
    app.overlay_notice("closed");
  } else {
    auto session = SESSION_IDS().take(closed->binding_id);
    if (!session) session = closed->session;
    (void)RECORDING_STARTS().take(closed->binding_id);
    (void)SESSION_PLANS().take(closed->binding_id);
    if (app.history && app.runtime) {
      (void)app.runtime->spawn_blocking([recovery = app.history->paths().recovery, session] {
        delete_recovery_wav(recovery, session);
      });
    }
    overlay::overlay_state().dictation_owns.store(false);
    app.hide_overlay();
  }
  if (app.transcription) app.transcription->unload_if_immediate("cancellation");
  if (app.coordinator) app.coordinator->send_cancel(was_recording);
  VIRETH_INFO(kUtilsTarget, "Operation cancellation completed - returned to idle state");
}

void connect_cancel(DictationApp& app) {
  if (!app.app) return;
  app.app->is_recording = [&app] { return app.recording && app.recording->is_recording(); };
  app.app->cancel_current_operation = [&app] { cancel_current_operation(app); };
}

}  // namespace vireth::actions
