// The filterbank and low-frame-rate front end.
#include "fbank.h"

#include <algorithm>
#include <cmath>

namespace transcribe {
namespace {

double mel(double f) { return 1127.0 * std::log(1.0 + f / 700.0); }
double hz(double m) { return 700.0 * (std::exp(m / 1127.0) - 1.0); }

}  // namespace

FbankLfrFrontend::FbankLfrFrontend(FbankLfrConfig config) : config_(std::move(config)), fft_size_(1) {
  while (fft_size_ < config_.frame_length) fft_size_ *= 2;
  const int bins = fft_size_ / 2 + 1, mels = config_.num_mels;
  mel_filterbank_.assign(static_cast<size_t>(mels) * bins, 0.0f);
  const double lo = mel(20.0), hi = mel(config_.sample_rate / 2.0);
  for (int c = 0; c < mels; ++c) {
    const double left = hz(lo + c * (hi - lo) / (mels + 1));
    const double centre = hz(lo + (c + 1) * (hi - lo) / (mels + 1));
    const double right = hz(lo + (c + 2) * (hi - lo) / (mels + 1));
    for (int k = 0; k < bins; ++k) {
      const double f = double(k) * config_.sample_rate / fft_size_;
      double w = 0.0;
      if (f > left && f <= centre) w = (f - left) / (centre - left);
      else if (f > centre && f < right) w = (right - f) / (right - centre);
      mel_filterbank_[static_cast<size_t>(c) * bins + k] = static_cast<float>(w);
    }
  }
  fft_ = std::make_unique<RealFft>(fft_size_);
  const int L = config_.frame_length;
  hamming_window_.resize(static_cast<size_t>(std::max(L, 0)));
  for (int i = 0; i < L; ++i)
    hamming_window_[static_cast<size_t>(i)] =
        L == 1 ? 1.0f : static_cast<float>(0.54 - 0.46 * std::cos(2.0 * M_PI * i / (L - 1)));
}

int FbankLfrFrontend::compute(const float* samples, size_t n_samples, std::vector<float>& out) const {
  out.clear();
  const FbankLfrConfig& c = config_;
  const size_t L = static_cast<size_t>(c.frame_length);
  if (samples == nullptr || n_samples < L) return 0;
  const size_t q = (n_samples - L) / static_cast<size_t>(c.frame_shift);
  if (q >= (size_t(1) << 31) - 1) return 0;
  const int frames = static_cast<int>(q) + 1;
  const int bins = fft_size_ / 2 + 1, mels = c.num_mels;
  const float scale = c.upscale_samples ? 32768.0f : 1.0f;
  const float first_coef = 1.0f - 0.97f;

  std::vector<float> logmel(static_cast<size_t>(frames) * mels);
  std::vector<float> x(L), power(static_cast<size_t>(bins));
  std::vector<double> frame(static_cast<size_t>(fft_size_)), scratch(static_cast<size_t>(fft_size_) + 2);
  for (int t = 0; t < frames; ++t) {
    const float* src = samples + static_cast<size_t>(t) * c.frame_shift;
    double sum = 0.0;
    for (size_t i = 0; i < L; ++i) {
      x[i] = src[i] * scale;
      sum += x[i];
    }
    const float mean = static_cast<float>(sum / static_cast<double>(L));
    for (size_t i = 0; i < L; ++i) x[i] -= mean;
    for (size_t i = L - 1; i >= 1; --i) x[i] = x[i] - 0.97f * x[i - 1];
    x[0] = x[0] * first_coef;
    std::fill(frame.begin(), frame.end(), 0.0);
    for (size_t i = 0; i < L; ++i) frame[i] = x[i] * hamming_window_[i];
    fft_->power(frame.data(), scratch.data(), power.data());
    for (int m = 0; m < mels; ++m) {
      float e = 0.0f;
      const float* fb = mel_filterbank_.data() + static_cast<size_t>(m) * bins;
      for (int k = 0; k < bins; ++k) e += fb[k] * power[static_cast<size_t>(k)];
      logmel[static_cast<size_t>(t) * mels + m] = std::log(std::max(e, 1.1920929e-07f));
    }
  }

  const int T = c.lfr_n > 0 ? (frames + c.lfr_n - 1) / c.lfr_n : 0;
  out.assign(static_cast<size_t>(T) * c.feature_dim, 0.0f);
  for (int s = 0; s < T; ++s)
    for (int k = 0; k < c.lfr_m; ++k) {
      const int src = std::clamp(s * c.lfr_n + k - (c.lfr_m - 1) / 2, 0, frames - 1);
      std::copy_n(logmel.begin() + static_cast<ptrdiff_t>(src) * mels, mels,
                  out.begin() + static_cast<ptrdiff_t>(s) * c.feature_dim + static_cast<ptrdiff_t>(k) * mels);
    }
  if (c.apply_cmvn)
    for (int s = 0; s < T; ++s)
      for (int d = 0; d < c.feature_dim; ++d) {
        float& v = out[static_cast<size_t>(s) * c.feature_dim + d];
        v = (v + c.cmvn_shift[static_cast<size_t>(d)]) * c.cmvn_scale[static_cast<size_t>(d)];
      }
  return T;
}

}  // namespace transcribe
