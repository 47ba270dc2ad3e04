// Spectrum of the level display on a single-precision FFT plan made once per worker.
#include "audio/audio_toolkit/spectrum.h"

#include "audio/audio_toolkit/fft_planner.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace vireth::audio {

struct SpectrumVisualizer::Plan {
  explicit Plan(size_t n)
      : data(static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * n))) {
    make_fft_planner_thread_safe();
    plan = fftwf_plan_dft_1d(static_cast<int>(n), data, data, FFTW_FORWARD, FFTW_ESTIMATE);
  }
  ~Plan() {
    fftwf_destroy_plan(plan);
    fftwf_free(data);
  }
  fftwf_complex* data;
  fftwf_plan plan;
};

size_t spectrum_fft_size(double device_rate) {
  const double target = std::round(device_rate / 30.0);
  size_t best = 256;
  for (size_t n : {512u, 1024u, 2048u}) {
    if (std::fabs(double(n) - target) < std::fabs(double(best) - target)) best = n;
  }
  return best;
}

SpectrumVisualizer::SpectrumVisualizer(double device_rate)
    : n_(spectrum_fft_size(device_rate)), window_(n_), plan_(std::make_unique<Plan>(n_)) {
  for (size_t i = 0; i < n_; ++i)
    window_[i] = 0.5f * (1.0f - std::cos(2.0f * float(M_PI) * float(i) / float(n_)));

  const float rate = static_cast<float>(device_rate);
  const float lo = std::min(400.0f, rate / 2.0f);
  const float hi = std::min(4000.0f, rate / 2.0f);
  auto freq = [&](float t) { return lo + (hi - lo) * t * t; };
  const size_t half = n_ / 2;
  for (size_t b = 0; b < kSpectrumBands; ++b) {
    size_t first = static_cast<size_t>(freq(float(b) / 16.0f) * float(n_) / rate);
    size_t end = static_cast<size_t>(freq(float(b + 1) / 16.0f) * float(n_) / rate);
    if (end <= first) end = first + 1;
    bins_.emplace_back(std::min(first, half), std::min(end, half));
  }
  buffer_.reserve(2 * n_);
}

SpectrumVisualizer::~SpectrumVisualizer() = default;

std::optional<std::vector<float>> SpectrumVisualizer::feed(std::span<const float> samples) {
  buffer_.insert(buffer_.end(), samples.begin(), samples.end());
  if (buffer_.size() < n_) return std::nullopt;

  double sum = 0.0;
  for (size_t i = 0; i < n_; ++i) sum += buffer_[i];
  const float mean = static_cast<float>(sum / double(n_));
  fftwf_complex* x = plan_->data;
  for (size_t i = 0; i < n_; ++i) {
    x[i][0] = (buffer_[i] - mean) * window_[i];
    x[i][1] = 0.0f;
  }
  fftwf_execute(plan_->plan);

  std::vector<float> values(kSpectrumBands, 0.0f);
  const size_t half = n_ / 2;
  for (size_t b = 0; b < kSpectrumBands; ++b) {
    const auto [first, end] = bins_[b];
    if (first >= end || end > half) continue;
    double power = 0.0;
    for (size_t k = first; k < end; ++k) power += double(x[k][0]) * x[k][0] + double(x[k][1]) * x[k][1];
    power /= double(end - first);
    // No power at all is no sound: it shows nothing, as faint noise below -90 dB does (taken
    // as -80 dB, it lit every band halfway whenever the microphone was silent).
    const double db = power <= 1e-12 ? -120.0 : 20.0 * std::log10(std::sqrt(power) / double(n_));
    const double v = std::clamp((db + 90.0) / 35.0, 0.0, 1.0);
    values[b] = static_cast<float>(std::clamp(std::pow(1.3 * v, 0.7), 0.0, 1.0));
  }
  for (size_t b = 1; b + 1 < kSpectrumBands; ++b)
    values[b] = 0.7f * values[b] + 0.15f * values[b - 1] + 0.15f * values[b + 1];

  buffer_.clear();
  return values;
}

}  // namespace vireth::audio
