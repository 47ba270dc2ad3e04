// The greedy decoding guard.
#include "onnx-speech/decode/greedy.h"

#include <cmath>
#include <limits>

#include "onnx-speech/log.h"

namespace onnx_speech {

GreedyStep GreedyGuard::accept(std::int64_t token) {
  if (token == end_id) return GreedyStep::Stop;
  if (last_id == token) {
    ++run_length;
    if (run_length > repeat_limit) {
      log(LogLevel::Warn, "onnx_speech::decode::greedy", "Greedy decode: token {} repeated {} consecutive times, stopping",
          token, run_length);
      return GreedyStep::Stop;
    }
  } else {
    run_length = 1;
    last_id = token;
  }
  return GreedyStep::Keep;
}

std::int64_t greedy_argmax(std::span<const float> scores) {
  std::int64_t best_id = 0;
  float best = -std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < scores.size(); ++i) {
    if (scores[i] > best) {
      best = scores[i];
      best_id = static_cast<std::int64_t>(i);
    }
  }
  return best_id;
}

std::uint64_t greedy_token_budget(std::size_t sample_count, float tokens_per_second) {
  const float seconds = static_cast<float>(sample_count) / 16000.0f;
  return static_cast<std::uint64_t>(std::ceil(seconds * tokens_per_second));
}

}  // namespace onnx_speech
