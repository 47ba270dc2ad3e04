// Turning what was prepared while recording into the dictation's engine text: the rolling
// worker's result, the live stream's final text, or one whole run over the recording when the
// prepared work is missing, failed, timed out or produced no text; stopping the windowed and the
// pieces sessions with their wait-or-abort estimates; and the facts of the loaded engine the plans
// read.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dictation/actions/capture_path.h"
#include "dictation/actions/dictation_app.h"
#include "dictation/actions/speed_records.h"
#include "audio/audio_manager/rolling_capture.h"
#include "audio/audio_manager/rolling_handle.h"

namespace vireth::actions {

// The loaded model's back-end name; none when no engine is loaded.
std::optional<std::string> loaded_engine_backend(const transcription::TranscriptionManager& manager);
// A back end can abort a decode unless it has no name or is "onnx".
bool backend_can_abort(const std::optional<std::string>& backend);
// What the plans read of the selected model and the loaded engine.
EngineView engine_view(const DictationApp& app);

// One whole run over the samples by the recording driver (`transcribe_with_stitching`), with the
// speed record of its pass appended when the pass ran.
std::expected<std::string, std::string> whole_recording_run(DictationApp& app, std::span<const float> samples,
                                                            std::vector<SpeedRecord>& speeds);

// The rolling worker's text within `decode_timeout`, or the whole run when it is abandoned
// ("Rolling transcription abandoned ({}; {}); transcribing the full {:.2}s recording instead").
std::expected<std::string, std::string> rolling_result_or_abandon(DictationApp& app, audio::RollingResult record,
                                                                  std::span<const float> samples,
                                                                  std::vector<SpeedRecord>& speeds);

// The live stream's final text, filtered; none when no stream is active or it ended without text;
// "Timed out waiting {} for live transcription to finalize" when it did not answer in time.
std::optional<std::expected<std::string, std::string>> streaming_transcription_step(DictationApp& app,
                                                                                   double audio_seconds);

// Stops the rolling worker and drops its state without a result.
void cancel_rolling(DictationApp& app);

// What a windowed session that stepped down to pieces while recording stands at.
struct SteppedDownFacts {
  double sealed_s = 0;  // the end of the audio sealed while recording
  std::optional<transcription::PieceInFlight> in_flight;
};
// The windowed (C) session's stop: the wait-or-abort estimates on the session's cost line and
// the "C stop: …" line, or, for a session that stepped down to pieces, the estimates of its
// pieces and the "C stop (stepped down to pieces): …" line. Nothing without a scaled decode cost.
struct WindowStopFacts {
  double recording_s = 0;
  std::uint64_t windows_done = 0;
  std::optional<double> in_flight_running_s;  // a window decode in flight
  double in_flight_length_s = 0;
  bool in_flight_is_dropout = false;
  std::optional<SteppedDownFacts> stepped_down;
};
struct StopDecision {
  bool abort = false;
  double wait_s = 0;
  double abort_s = 0;
};
std::optional<StopDecision> stop_with_pieces_fallback(const settings::AppSettings& settings,
                                                      const std::optional<std::string>& backend,
                                                      const WindowStopFacts& facts,
                                                      std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// The pieces session's stop with a piece in flight: the same choice on the session's cost line
// and the "Pieces stop: …" line. The abort is chosen only when the back end can abort and the
// session allows it. Nothing without a scaled decode cost or without a piece in flight.
struct PiecesStopFacts {
  double recording_s = 0;  // the recording's length
  double sealed_s = 0;     // the end of the audio sealed while recording
  std::optional<transcription::PieceInFlight> in_flight;
  bool session_abort = false;  // the session's own abort flag
};
std::optional<StopDecision> pieces_stop(const settings::AppSettings& settings, const std::optional<std::string>& backend,
                                        const PiecesStopFacts& facts,
                                        std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

}  // namespace vireth::actions
