// The guard every token-by-token greedy decoder loop applies to each chosen token: the end id
// stops decoding, and so does one token chosen more than `repeat_limit` times in a row. Local to
// one decoding call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace onnx_speech {

enum class GreedyStep { Keep, Stop };

struct GreedyGuard {
  std::int64_t end_id = 0;
  std::uint32_t repeat_limit = 8;
  std::optional<std::int64_t> last_id;
  std::uint32_t run_length = 0;

  // Keep: append the token and go on; Stop: end decoding without appending it. A stop by
  // repetition logs a warning; neither stop is an error.
  GreedyStep accept(std::int64_t token);
};

// The index of the largest score, the first of equal maxima winning; 0 when no score is above
// minus infinity (an empty row included).
std::int64_t greedy_argmax(std::span<const float> scores);

// The token budget of a recording of 16 kHz samples: ceil(seconds × tokens_per_second), computed
// in 32-bit floats.
std::uint64_t greedy_token_budget(std::size_t sample_count, float tokens_per_second);

}  // namespace onnx_speech
