// The filterbank and low-frame-rate front end.
#include "fbank.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace transcribe {
namespace {

double mel(double f) { return 1127.0 * std::log(1.0 + f / 700.0); }
double hz(double m) { return 700.0 * (std::exp(m / 1127.0) - 1.0); }

// In-place iterative radix-2 forward FFT.
void fft_radix2(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double ang = -2.0 * M_PI / static_cast<double>(len);
    const std::complex<double> wl(std::cos(ang), std::sin(ang));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1.0, 0.0);
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= wl;
      }
    }
  }
}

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
  std::vector<std::complex<double>> spec(static_cast<size_t>(fft_size_));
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
    std::fill(spec.begin(), spec.end(), std::complex<double>(0.0, 0.0));
    for (size_t i = 0; i < L; ++i) spec[i] = x[i] * hamming_window_[i];
    fft_radix2(spec);
    for (int k = 0; k < bins; ++k) power[static_cast<size_t>(k)] = static_cast<float>(std::norm(spec[static_cast<size_t>(k)]));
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
