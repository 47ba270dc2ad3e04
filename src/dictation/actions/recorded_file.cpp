// Rolling transcription of a recorded file.
#include "dictation/actions/recorded_file.h"

#include <thread>

#include "transcription/session_switches/session_switches.h"
#include "dictation/actions/speed_records.h"
#include "dictation/actions/transcription_finish.h"
#include "core/logging/log.h"
#include "audio/audio_manager/rolling_capture.h"
#include "transcription/transcription_manager/backend_startup.h"
#include "transcription/transcription_manager/rolling_worker.h"
#include "transcription/stitcher/stitched_session.h"
#include "transcription/window_join/windowed_session.h"

namespace vireth::actions {
namespace {

using namespace std::chrono_literals;
constexpr std::size_t kChunk = 480;

std::unique_ptr<stitcher::RollingAssembler> assembler_for(bool windows) {
  if (windows) {
    window_join::WindowedSessionOptions options;
    options.stats = std::make_shared<window_join::WindowStats>();
    options.end_decode_span = END_DECODE_TAIL.load(std::memory_order_acquire);
    options.dropout_enabled = PUNCTUATION_REPAIR.load(std::memory_order_acquire);
    return std::make_unique<window_join::WindowedSession>(std::move(options));
  }
  return std::make_unique<stitcher::StitchedSession>(std::make_shared<stitcher::RollingProgress>(),
                                                     PIECES_PUNCTUATION_REPAIR.load(std::memory_order_acquire));
}

}  // namespace

std::expected<std::string, std::string> rolling_transcription_step(DictationApp& app, const std::string& model_id,
                                                                   std::span<const float> samples, bool windows) {
  if (!app.transcription) return std::unexpected(std::string(kCannotRoll));
  auto settings = app.settings();
  settings.selected_model = model_id;
  auto handle = transcription::start_rolling(*app.transcription, settings, assembler_for(windows));
  if (!handle.worker) return std::unexpected(std::string(kCannotRoll));

  audio::RollingCapture capture(std::move(handle), windows);
  for (std::size_t at = 0; at < samples.size(); at += kChunk)
    capture.take_block(samples.subspan(at, std::min(kChunk, samples.size() - at)));
  audio::RollingResult checked = std::move(capture).check(samples);
  if (!windows && checked) {
    const auto& h = checked->handle;
    const auto until = std::chrono::steady_clock::now() + 600s;
    while (h.status->decoded_samples.load(std::memory_order_acquire) < h.counters->samples_sent.load() &&
           !h.status->failed.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(5ms);
  }
  std::vector<SpeedRecord> speeds;
  auto text = rolling_result_or_abandon(app, std::move(checked), samples, speeds);
  return text;
}

std::expected<void, std::string> debug_replay_wav(const std::string&) {
  return std::unexpected(std::string(kReplayDebugOnly));
}

}  // namespace vireth::actions
