// The transcription of a finished recording through the manager: the loaded engine borrowed from
// its slot, or, while a live transcription holds it, a second session on the same model; the
// decode of a stored recording with its progress hook; the speed guard's note for the log.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/engine_abort/flat_wait.h"
#include "transcription/transcription_manager/transcription_manager.h"
#include "transcription/whole_pass/decode_progress.h"

namespace vireth::transcription {

inline constexpr std::uint64_t kSecondSessionPiecesThreshold = 2'880'000;  // 180 s at 16 kHz

// What the engine's pass over a recording cost: the model, its back end and the seconds from
// taking the engine to the end of the pass (the wait for a load left out). Given only for a pass
// that succeeded; the dictation keeps it in its speed list.
struct RecordingPassCost {
  std::string model_id;
  std::optional<std::string> backend;
  double decode_seconds = 0;
};

// Turns a whole recording (16 kHz mono) into cleaned text: the one decode of a finished
// recording for the dictation, the command line, the replay, a retry and a recovery. Cut as the
// stored-audio switches say. Runs on the caller's thread; waits for a load in progress, never for
// a live transcription. An empty recording gives "".
std::expected<std::string, std::string> transcribe_with_stitching(const TranscriptionManager& manager,
                                                                  std::span<const float> samples,
                                                                  std::optional<RecordingPassCost>* cost = nullptr);

// The guard's notes joined with "; " and its speed over its decodes; none without notes.
std::optional<std::string> live_speed_note(const engine_abort::DecodePaceMonitor& guard);

// The blocking-pool task of a retry or a recovery: the recording decoded on the calling thread
// with `hook` receiving its progress; the hook is removed whatever the result.
std::expected<std::string, std::string> redecode_task(std::vector<float> recording, TranscriptionManager manager,
                                                      whole_pass::DecodeProgressHook hook);

}  // namespace vireth::transcription
