// Greedy CTC collapse of a model's per-frame scores.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace onnx_speech {

// A [batch, time, vocabulary] float array in any memory layout; strides count elements. The
// data must remain live while the view is in use.
struct LogitsView {
  const float* data = nullptr;
  std::array<std::size_t, 3> shape{};
  std::array<std::ptrdiff_t, 3> strides{};

  static LogitsView row_major(const float* data, std::size_t batch, std::size_t time, std::size_t vocabulary);
  float at(std::size_t b, std::size_t t, std::size_t v) const {
    return data[static_cast<std::ptrdiff_t>(b) * strides[0] + static_cast<std::ptrdiff_t>(t) * strides[1] +
                static_cast<std::ptrdiff_t>(v) * strides[2]];
  }
};

// One decoded batch item: the emitted vocabulary ids in time order and the frame of each.
struct CtcOutput {
  std::vector<std::uint64_t> tokens;
  std::vector<std::uint32_t> frames;
};

// Decodes batch item 0 over its first `valid_length` frames (at most the time dimension): the
// arg-max of each frame (the lowest id wins a tie; a row with nothing above minus infinity gives
// 0) is emitted when it is neither the blank nor the previous frame's arg-max. An empty array
// gives an empty list.
std::vector<CtcOutput> ctc_greedy_decode(const LogitsView& logits, std::size_t valid_length, std::uint64_t blank_id);

}  // namespace onnx_speech
