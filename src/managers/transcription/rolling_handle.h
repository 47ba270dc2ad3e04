// Stand-in until the transcription manager replaces it in place: the handle of one rolling
// transcription session, as the capture side sees it. Dropping the handle ends the session.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vireth::transcription {

// The rolling worker's shared status.
struct RollingWorkerStatus {
  std::atomic<bool> failed{false};  // read with acquire ordering
  std::mutex mutex;
  std::optional<std::string> message;  // under `mutex`
};

// Counters the capture updates.
struct RollingCounters {
  std::atomic<std::uint64_t> segments_sent{0};
  std::atomic<std::uint64_t> samples_sent{0};
  std::atomic<std::uint64_t> onset{0};
  std::atomic<std::uint64_t> quiet{0};
  std::atomic<std::uint64_t> forced{0};
};

struct RollingHandle {
  // Sends one sealed segment to the rolling worker; false when the send fails. Empty: no sender.
  std::function<bool(std::vector<float>)> segment_sender;
  std::optional<std::string> pending_model_id;  // set while the model is still loading
  std::shared_ptr<RollingWorkerStatus> status = std::make_shared<RollingWorkerStatus>();
  std::shared_ptr<RollingCounters> counters = std::make_shared<RollingCounters>();
};

}  // namespace vireth::transcription
