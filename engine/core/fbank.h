// The filterbank and low-frame-rate front end: log mel filterbank energies frame by frame with a
// fixed recipe, neighbouring frames stacked into low-frame-rate vectors, then a per-dimension
// shift and scale. Read-only after construction; `compute` may run on several threads at once.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "mel_fft.h"

namespace transcribe {

struct FbankLfrConfig {
  int num_mels = 80;
  int sample_rate = 16000;
  int frame_length = 400;  // samples, also the window length; at least 1
  int frame_shift = 160;   // at least 1
  int lfr_m = 7;
  int lfr_n = 6;
  int feature_dim = 560;   // num_mels × lfr_m
  bool upscale_samples = false;
  bool apply_cmvn = false;
  std::vector<float> cmvn_shift;  // feature_dim values
  std::vector<float> cmvn_scale;  // feature_dim values
};

class FbankLfrFrontend {
 public:
  explicit FbankLfrFrontend(FbankLfrConfig config);

  // Frame-major output vectors (vector s at s × feature_dim); returns their count, 0 when the
  // input is null or too short (the output is then empty).
  int compute(const float* samples, size_t n_samples, std::vector<float>& out) const;

  int fft_size() const { return fft_size_; }
  const std::vector<float>& hamming_window() const { return hamming_window_; }

 private:
  FbankLfrConfig config_;
  int fft_size_;
  std::vector<float> mel_filterbank_;  // num_mels × (fft_size/2 + 1)
  std::vector<float> hamming_window_;
  std::unique_ptr<RealFft> fft_;  // of fft_size_
};

}  // namespace transcribe
