// The handle of one rolling transcription session: the sending side the audio capture uses, the
// worker's shared status and the capture's counters; `worker` is empty when rolling is not armed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vireth::transcription {

// The piece the rolling worker is decoding: where it starts (the audio decoded before it), its
// length, and when its decode began.
struct PieceInFlight {
  double start_s = 0;
  double length_s = 0;
  std::chrono::steady_clock::time_point since;
};

// The rolling worker's shared status. `failed` is set when the rolling was abandoned while
// recording, with the reason in `message`.
struct RollingWorkerStatus {
  std::atomic<bool> failed{false};  // read with acquire ordering
  std::mutex mutex;
  std::optional<std::string> message;  // under `mutex`
  std::optional<std::chrono::nanoseconds> waited;  // under `mutex`: how long the worker waited for the model
  std::optional<PieceInFlight> in_flight;          // under `mutex`: none between decodes
  std::atomic<std::uint64_t> queued_samples{0};
  std::atomic<std::uint64_t> decoded_samples{0};
  std::atomic<std::uint64_t> decode_nanos{0};
  // Set by the worker once it has its model, when that model hears a piece that ends in a pause
  // as it hears the piece with the rest of the pause after it (whisper pads its window with
  // silence): the capture then also seals at pauses, and a tail that only goes on with the pause
  // is not decoded.
  std::atomic<bool> seal_at_pauses{false};
};

class RollingWorker;

// Counters the capture updates.
struct RollingCounters {
  std::atomic<std::uint64_t> segments_sent{0};
  std::atomic<std::uint64_t> samples_sent{0};
  std::atomic<std::uint64_t> onset{0};
  std::atomic<std::uint64_t> quiet{0};
  std::atomic<std::uint64_t> forced{0};
};

// Filled by `start_rolling_on` in src/transcription/transcription_manager/rolling_worker.cpp.
struct RollingHandle {
  // Sends one sealed segment to the rolling worker; false when the send fails. Empty: no sender.
  std::function<bool(std::vector<float>)> segment_sender;
  std::optional<std::string> pending_model_id;  // set while the model is still loading
  std::shared_ptr<RollingWorkerStatus> status = std::make_shared<RollingWorkerStatus>();
  std::shared_ptr<RollingCounters> counters = std::make_shared<RollingCounters>();
  std::shared_ptr<RollingWorker> worker;  // the armed session's worker; none: not armed
};

}  // namespace vireth::transcription
