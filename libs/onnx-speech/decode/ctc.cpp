// Greedy CTC decoding.
#include "onnx-speech/decode/ctc.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace onnx_speech {

LogitsView LogitsView::row_major(const float* data, std::size_t batch, std::size_t time, std::size_t vocabulary) {
  return {data,
          {batch, time, vocabulary},
          {static_cast<std::ptrdiff_t>(time * vocabulary), static_cast<std::ptrdiff_t>(vocabulary), 1}};
}

std::vector<CtcOutput> ctc_greedy_decode(const LogitsView& logits, std::size_t valid_length, std::uint64_t blank_id) {
  if (logits.shape[0] == 0) return {};
  CtcOutput out;
  std::optional<std::uint64_t> previous;
  const std::size_t frames = std::min(valid_length, logits.shape[1]);
  for (std::size_t t = 0; t < frames; ++t) {
    std::uint64_t best_id = 0;
    float best = -std::numeric_limits<float>::infinity();
    for (std::size_t v = 0; v < logits.shape[2]; ++v) {
      const float value = logits.at(0, t, v);
      if (value > best) {
        best = value;
        best_id = v;
      }
    }
    if (best_id != blank_id && previous != best_id) {
      out.tokens.push_back(best_id);
      out.frames.push_back(static_cast<std::uint32_t>(t));
    }
    previous = best_id;
  }
  return {std::move(out)};
}

}  // namespace onnx_speech
