// Rolling transcription: a dictation's sealed segments decoded on their own thread while the user
// speaks, on a second session of the loaded speech-engine model; queued while the model loads;
// finished into the joined text at the stop.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "audio/audio_manager/rolling_handle.h"
#include "transcription/transcription_manager/transcription_manager.h"
#include "core/runtime/clock.h"
#include "transcription/stitcher/rolling_assembler.h"

namespace vireth::transcription {

// Why the model cannot be rolled on now; `coming` when a model is on its way (wait for it).
struct NotReady {
  std::string reason;
  bool coming = true;
};

// Ready: the current model id and its native handle; otherwise why not.
std::expected<std::pair<std::string, NativeModelPtr>, NotReady> transcription_not_ready_reason(
    const TranscriptionManager& manager);

// The worker's decoding state.
class RollingSegmentEngine {
 public:
  virtual ~RollingSegmentEngine() = default;
  virtual std::expected<void, NotReady> take_model() = 0;
  virtual std::optional<std::string> taken_model_id() const = 0;
  virtual bool taken_model_is_whisper() const = 0;
  virtual std::expected<void, std::string> open_session() = 0;
  virtual stitcher::DecodeResult run_segment(std::span<const float> samples) = 0;
  // Called once the session is open and before any segment is decoded, when none is waiting: a
  // model no decode has run on yet is warmed so that the first dictation after a load is decoded
  // as fast as the rest.
  virtual void warm_up() {}
};

// Runs `attempt` again while it fails with the busy error, pausing 50 ms doubled up to 500 ms and
// never past `allowance`; then "The model was still busy after {}s".
stitcher::DecodeResult retry_while_busy(const std::function<std::expected<stitcher::Decoded, transcribe::binding::BindingError>()>& attempt,
                                        std::chrono::nanoseconds allowance, runtime::Clock& clock);

inline constexpr std::uint64_t kRollingQueueCap = 4'800'000;  // 300 s of audio

// Arms rolling for one dictation when the selected model is a speech-engine model that is loaded
// or coming; otherwise the handle is not armed (and the assembler dropped).
RollingHandle start_rolling(const TranscriptionManager& manager, const settings::AppSettings& settings,
                            std::unique_ptr<stitcher::RollingAssembler> assembler, runtime::Clock* clock = &runtime::steady_clock());
// As start_rolling with the decoding state given (the tests' scripted engines).
RollingHandle start_rolling_on(const TranscriptionManager& manager, const settings::AppSettings& settings,
                               std::unique_ptr<stitcher::RollingAssembler> assembler,
                               std::unique_ptr<RollingSegmentEngine> engine, std::shared_ptr<std::atomic<bool>> abort_flag,
                               std::optional<std::string> awaited_model_id);

// Sends the tail and the finish, waits at most `wait_limit` for the text and cleans it up. The
// tail is handed to the worker as it is, not copied.
std::expected<std::string, std::string> finish_rolling(RollingHandle& handle, std::vector<float> tail,
                                                       std::chrono::nanoseconds wait_limit);

// Stops without a result: the decode in progress is aborted and the worker joined on its own thread.
void shutdown_rolling(RollingHandle& handle);

// Joins the worker thread when it has not been joined.
void join_rolling_worker(RollingHandle& handle);

// "1.5s", "250ms", "20µs", "7ns".
std::string format_duration(std::chrono::nanoseconds d);

}  // namespace vireth::transcription
