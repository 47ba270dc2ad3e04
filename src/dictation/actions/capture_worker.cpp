// The capture path's worker at dictation start.
#include "dictation/actions/capture_worker.h"

#include "transcription/session_switches/session_switches.h"
#include "dictation/actions/transcription_finish.h"
#include "core/logging/log.h"
#include "transcription/transcription_manager/rolling_worker.h"
#include "transcription/stitcher/stitched_session.h"
#include "transcription/window_join/windowed_session.h"

namespace vireth::actions {
namespace {

std::unique_ptr<stitcher::RollingAssembler> windowed_assembler() {
  window_join::WindowedSessionOptions options;
  options.stats = std::make_shared<window_join::WindowStats>();
  options.end_decode_span = END_DECODE_TAIL.load(std::memory_order_acquire);
  options.dropout_enabled = PUNCTUATION_REPAIR.load(std::memory_order_acquire);
  return std::make_unique<window_join::WindowedSession>(std::move(options));
}

std::unique_ptr<stitcher::RollingAssembler> stitched_assembler() {
  return std::make_unique<stitcher::StitchedSession>(std::make_shared<stitcher::RollingProgress>(),
                                                     PIECES_PUNCTUATION_REPAIR.load(std::memory_order_acquire));
}

void start_live_stream(const transcription::TranscriptionManager& manager) {
  (void)manager.take_pending_slot();
  manager.start_stream();
}

// Arms the rolling session on the recording manager; false when it could not be armed.
bool arm(DictationApp& app, const settings::AppSettings& settings, std::unique_ptr<stitcher::RollingAssembler> assembler,
         bool fixed_windows) {
  auto handle = transcription::start_rolling(*app.transcription, settings, std::move(assembler));
  if (!handle.worker) return false;
  return app.recording->arm_rolling(std::move(handle), fixed_windows);
}

}  // namespace

CaptureStart start_capture_worker(DictationApp& app, const std::string& binding) {
  CaptureStart out;
  const auto settings = app.settings();
  const auto engine = engine_view(app);
  out.path = choose_capture_path(settings, engine);
  const auto figures = speed_figures_for(settings.measured_speeds, settings.selected_model, engine.backend);
  SESSION_PLANS().insert(binding, build_session_plan(settings, engine, out.path));
  if (!app.transcription || !app.recording) return out;

  switch (out.path) {
    case CapturePath::Stream:
      start_live_stream(*app.transcription);
      out.live_text = true;
      break;
    case CapturePath::Windows:
      out.rolling_armed = arm(app, settings, windowed_assembler(), true);
      if (live_preview(settings, figures)) {
        start_live_stream(*app.transcription);
        out.live_text = true;
      }
      break;
    case CapturePath::Rolling:
      if (choose_session_path(settings.selected_model).path == SessionPath::C) {
        VIRETH_INFO(kLogTarget, "C session: W12 windows while recording, the rest as one piece at stop");
        out.rolling_armed = arm(app, settings, windowed_assembler(), true);
      } else {
        out.rolling_armed = arm(app, settings, stitched_assembler(), false);
      }
      break;
  }
  return out;
}

}  // namespace vireth::actions
