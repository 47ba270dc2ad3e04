// The speed table of one model: every back end and thread count of the plan timed on two clips
// made from the given speech (about 8 and 19.6 seconds), the median decode time of each, and the
// configuration decoding would choose. The headless `--speed-table` mode prints it; nothing is
// stored here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/decode_config/cost_records.h"
#include "transcription/transcription_manager/transcription_manager.h"

namespace vireth::shell {

inline constexpr double kShortClipSeconds = 8.0;
inline constexpr double kLongClipSeconds = 19.6;
inline constexpr int kRunsPerClip = 3;

// The thread counts to time: 1, 2, 4, 8, the physical core count and `default_threads`, each
// within [1, min(thread_limit, cap)] (a cap of 0 caps nothing), ascending without repeats.
std::vector<std::int32_t> speed_table_threads(std::uint32_t thread_limit, std::int32_t cap,
                                              std::optional<std::uint32_t> physical, std::int32_t default_threads);

// The first `seconds` of `samples` at 16 kHz, the samples repeated as often as needed.
std::vector<float> speed_clip(std::span<const float> samples, double seconds);

// Times the loaded native model on each thread count; none when no native model is loaded, the
// speech is empty or a decode fails (logged).
std::optional<decode_config::DecodeCostTable> run_speed_selftest(const transcription::TranscriptionManager& manager,
                                                                 const std::string& model_id,
                                                                 const std::vector<std::int32_t>& threads,
                                                                 std::int32_t default_threads,
                                                                 std::span<const float> samples,
                                                                 std::int64_t measured_at);

}  // namespace vireth::shell
