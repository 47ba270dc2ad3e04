// Low-frame-rate stacking and mean/variance normalisation of feature matrices.
#include "onnx-speech/features/lfr.h"

#include <algorithm>

namespace onnx_speech {

FeatureMatrix apply_lfr(const FeatureMatrix& features, std::size_t window, std::size_t shift) {
  const std::size_t width = features.cols;
  FeatureMatrix out{0, window * width, {}};
  if (features.rows < window || shift == 0) return out;
  out.rows = (features.rows - window) / shift + 1;
  out.data.resize(out.rows * out.cols);
  for (std::size_t i = 0; i < out.rows; ++i) {
    // Rows i·shift .. i·shift + window − 1 are contiguous in the input: one copy per output row.
    const auto first = features.data.begin() + static_cast<std::ptrdiff_t>(i * shift * width);
    std::copy(first, first + static_cast<std::ptrdiff_t>(window * width),
              out.data.begin() + static_cast<std::ptrdiff_t>(i * out.cols));
  }
  return out;
}

bool apply_cmvn(FeatureMatrix& features, std::span<const float> negated_mean, std::span<const float> inverse_stddev) {
  if (negated_mean.size() < features.cols || inverse_stddev.size() < features.cols) return false;
  for (std::size_t r = 0; r < features.rows; ++r) {
    float* row = &features.data[r * features.cols];
    for (std::size_t c = 0; c < features.cols; ++c) row[c] = (row[c] + negated_mean[c]) * inverse_stddev[c];
  }
  return true;
}

}  // namespace onnx_speech
