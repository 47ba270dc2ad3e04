// The guard every token-by-token greedy decoder loop applies to each chosen token: the end id
// stops decoding, and so does one token chosen more than `repeat_limit` times in a row. Local to
// one decoding call.
#pragma once

#include <cstdint>
#include <optional>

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

}  // namespace onnx_speech
