// The SenseVoice post-processing of log-mel features: low-frame-rate stacking and mean/variance
// normalisation.
#pragma once

#include <cstddef>
#include <span>

#include "onnx-speech/features/mel.h"

namespace onnx_speech {

// Stacks `window` consecutive rows side by side every `shift` rows, earliest first, without
// padding: [(T - window) / shift + 1, window * D], or [0, window * D] when T < window (and when
// `shift` is 0, which no model may ask for).
FeatureMatrix apply_lfr(const FeatureMatrix& features, std::size_t window, std::size_t shift);

// x = (x + negated_mean[c]) * inverse_stddev[c] for every value of column c. Both lists must hold
// a value per column; when one is shorter the matrix is left as it is and false is returned.
bool apply_cmvn(FeatureMatrix& features, std::span<const float> negated_mean, std::span<const float> inverse_stddev);

}  // namespace onnx_speech
