// What a synthesis thread sends to the voice worker, and the reading number every reading is
// started under. The worker itself owns the receiving end.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace vireth::voice {

// One piece's samples: mono, 24,000 a second.
struct WorkerAudio {
  std::vector<float> samples;
  std::uint64_t reading = 0;
};
// The end of a reading's synthesis; a reason when it failed or was refused.
struct WorkerDone {
  std::optional<std::string_view> reason;
  std::uint64_t reading = 0;
};
using WorkerMsg = std::variant<WorkerAudio, WorkerDone>;

inline constexpr std::uint32_t kSampleRate = 24'000;

// Raised whenever the voice must fall silent; a synthesis whose number is no longer current stops.
inline std::atomic<std::uint64_t> READING_COUNTER{0};

}  // namespace vireth::voice
