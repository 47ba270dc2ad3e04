// Log-mel features in two modes: fbank (pre-emphasis, power-of-two FFT, per-frame band energies
// floored at 1e-10) and spectrogram (FFT of the window's own length, one filterbank product,
// values clamped to 1e-9 .. 1e9).
#include "onnx-speech/features/mel.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <mutex>

#include <cblas.h>
#include <fftw3.h>

namespace onnx_speech {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kFbankFloor = 1e-10f;
constexpr float kSpectrogramFloor = 1e-9f;
constexpr float kSpectrogramCeiling = 1e9f;
constexpr float kInt16Scale = 32768.0f;

float hz_to_mel(float hz) { return 1127.0f * std::log(1.0f + hz / 700.0f); }
float mel_to_hz(float mel) { return 700.0f * (std::exp(mel / 1127.0f) - 1.0f); }

// FFTW's planner is not thread-safe; executing a plan is.
std::mutex& planner_mutex() {
  static std::mutex mutex;
  return mutex;
}

// A forward real FFT of one size over its own buffers, made once per compute_mel call.
class RealFft {
 public:
  explicit RealFft(std::size_t size) : input_(size), output_(size / 2 + 1) {
    std::lock_guard lock(planner_mutex());
    plan_ = fftwf_plan_dft_r2c_1d(static_cast<int>(size), input_.data(),
                                  reinterpret_cast<fftwf_complex*>(output_.data()), FFTW_ESTIMATE);
  }
  ~RealFft() {
    std::lock_guard lock(planner_mutex());
    fftwf_destroy_plan(plan_);
  }
  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;

  std::span<float> input() { return input_; }
  // Runs the transform on input() and writes |X[k]|² for k = 0 .. size / 2 into `power`.
  void power(float* power) {
    fftwf_execute(plan_);
    for (std::size_t k = 0; k < output_.size(); ++k) power[k] = std::norm(output_[k]);
  }

 private:
  std::vector<float> input_;
  std::vector<std::complex<float>> output_;
  fftwf_plan plan_ = nullptr;
};

std::size_t fbank_frame_count(std::size_t samples, const MelConfig& config) {
  if (config.snip_edges) {
    return samples < config.frame_length ? 0 : (samples - config.frame_length) / config.hop_length + 1;
  }
  return (samples + config.hop_length - 1) / config.hop_length;
}

FeatureMatrix fbank(std::span<const float> samples, const MelConfig& config, float high_freq) {
  const std::size_t frames = fbank_frame_count(samples.size(), config);
  FeatureMatrix out{frames, config.n_mels, {}};
  if (frames == 0) return out;
  std::size_t fft_size = 1;
  while (fft_size < config.frame_length) fft_size *= 2;
  const std::size_t bins = fft_size / 2 + 1;
  const FeatureMatrix bank = mel_filterbank(config.n_mels, fft_size, config.sample_rate, config.low_freq, high_freq);
  const std::vector<float> window =
      mel_window(config.hann_window ? WindowKind::Hann : WindowKind::Hamming, config.frame_length);
  const float scale = config.raw_samples ? 1.0f : kInt16Scale;
  const float c = *config.preemphasis;
  RealFft fft(fft_size);
  std::vector<float> power(bins);
  out.data.resize(frames * config.n_mels);
  std::span<float> x = fft.input();
  for (std::size_t i = 0; i < frames; ++i) {
    std::fill(x.begin(), x.end(), 0.0f);
    const std::size_t start = i * config.hop_length;
    for (std::size_t j = 0; j < config.frame_length && start + j < samples.size(); ++j) {
      x[j] = samples[start + j] * scale;
    }
    if (config.frame_length > 0) {
      for (std::size_t j = config.frame_length - 1; j >= 1; --j) x[j] -= c * x[j - 1];
      x[0] *= 1.0f - c;
    }
    for (std::size_t j = 0; j < config.frame_length; ++j) x[j] *= window[j];
    fft.power(power.data());
    for (std::size_t band = 0; band < config.n_mels; ++band) {
      const float* weights = &bank.data[band * bins];
      float energy = 0.0f;
      for (std::size_t k = 0; k < bins; ++k) energy += weights[k] * power[k];
      out.data[i * config.n_mels + band] = std::log(std::max(energy, kFbankFloor));
    }
  }
  return out;
}

FeatureMatrix spectrogram(std::span<const float> samples, const MelConfig& config, float high_freq) {
  FeatureMatrix out{0, config.n_mels, {}};
  if (samples.size() < config.frame_length || config.frame_length == 0) return out;
  const std::size_t frames = (samples.size() - config.frame_length) / config.hop_length + 1;
  const std::size_t bins = config.frame_length / 2 + 1;
  const FeatureMatrix bank =
      mel_filterbank(config.n_mels, config.frame_length, config.sample_rate, config.low_freq, high_freq);
  const std::vector<float> window =
      mel_window(config.hann_window ? WindowKind::Hann : WindowKind::Hamming, config.frame_length);
  RealFft fft(config.frame_length);
  std::span<float> x = fft.input();
  // The power spectrogram one frame per row, [frames, bins]: the product with the filterbank's
  // transpose gives the [frames, n_mels] result directly (the transpose of bank × spectrogram).
  std::vector<float> power(frames * bins);
  for (std::size_t i = 0; i < frames; ++i) {
    const std::size_t start = i * config.hop_length;
    for (std::size_t n = 0; n < config.frame_length; ++n) x[n] = samples[start + n] * window[n];
    fft.power(&power[i * bins]);
  }
  out.rows = frames;
  out.data.assign(frames * config.n_mels, 0.0f);
  if (config.n_mels > 0) {
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(frames), static_cast<int>(config.n_mels),
                static_cast<int>(bins), 1.0f, power.data(), static_cast<int>(bins), bank.data.data(),
                static_cast<int>(bins), 0.0f, out.data.data(), static_cast<int>(config.n_mels));
  }
  for (float& v : out.data) v = std::log(std::clamp(v, kSpectrogramFloor, kSpectrogramCeiling));
  return out;
}

}  // namespace

std::vector<float> mel_window(WindowKind kind, std::size_t n) {
  std::vector<float> w(n);
  const float length = static_cast<float>(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float k = static_cast<float>(i);
    if (kind == WindowKind::Hann) {
      w[i] = 0.5f * (1.0f - std::cos(kTwoPi * k / length));
    } else {
      // A symmetric window of one sample is that sample's peak.
      w[i] = n == 1 ? 1.0f : 0.54f - 0.46f * std::cos(kTwoPi * k / (length - 1.0f));
    }
  }
  return w;
}

FeatureMatrix mel_filterbank(std::size_t n_mels, std::size_t fft_size, std::uint32_t sample_rate, float low_freq,
                             float high_freq) {
  const std::size_t bins = fft_size / 2 + 1;
  FeatureMatrix bank{n_mels, bins, std::vector<float>(n_mels * bins, 0.0f)};
  const float mel_low = hz_to_mel(low_freq);
  const float mel_high = hz_to_mel(high_freq);
  std::vector<float> points(n_mels + 2);
  for (std::size_t g = 0; g < points.size(); ++g) {
    const float mel = mel_low + (mel_high - mel_low) * static_cast<float>(g) / static_cast<float>(n_mels + 1);
    points[g] = mel_to_hz(mel) * static_cast<float>(fft_size) / static_cast<float>(sample_rate);
  }
  for (std::size_t j = 0; j < n_mels; ++j) {
    const float left = points[j], centre = points[j + 1], right = points[j + 2];
    for (std::size_t k = 0; k < bins; ++k) {
      const float x = static_cast<float>(k);
      float weight = 0.0f;
      if (left < x && x < centre) {
        weight = (x - left) / (centre - left);
      } else if (centre <= x && x < right) {
        weight = (right - x) / (right - centre);
      }
      bank.data[j * bins + k] = weight;
    }
  }
  return bank;
}

FeatureMatrix compute_mel(std::span<const float> samples, const MelConfig& config) {
  if (config.hop_length == 0) return {0, config.n_mels, {}};
  const float high_freq = config.high_freq.value_or(static_cast<float>(config.sample_rate) / 2.0f);
  return config.preemphasis ? fbank(samples, config, high_freq) : spectrogram(samples, config, high_freq);
}

}  // namespace onnx_speech
