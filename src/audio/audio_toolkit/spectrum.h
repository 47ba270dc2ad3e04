// The 16-band level display of the recording overlay: a windowed FFT over the microphone signal at
// the device rate, band powers between 400 Hz and 4 kHz on a quadratic scale, mapped to [0, 1] and
// smoothed across bands.
//
// One SpectrumVisualizer per capture worker, used by that thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vireth::audio {

inline constexpr size_t kSpectrumBands = 16;

class SpectrumVisualizer {
 public:
  // `device_rate` in Hz, at least 1.
  explicit SpectrumVisualizer(double device_rate);
  ~SpectrumVisualizer();
  SpectrumVisualizer(const SpectrumVisualizer&) = delete;
  SpectrumVisualizer& operator=(const SpectrumVisualizer&) = delete;

  // Appends the block; once N samples are held, returns the spectrum of the first N and empties
  // the buffer (samples past the first N are dropped).
  std::optional<std::vector<float>> feed(std::span<const float> samples);
  void reset() { buffer_.clear(); }

  size_t fft_size() const { return n_; }
  const std::vector<std::pair<size_t, size_t>>& band_bins() const { return bins_; }

 private:
  struct Plan;
  size_t n_;
  std::vector<float> window_;
  std::vector<std::pair<size_t, size_t>> bins_;
  std::vector<float> buffer_;
  std::unique_ptr<Plan> plan_;
};

// The FFT size for a device rate: of 256, 512, 1024 and 2048 the nearest to rate / 30 (rounded),
// the smaller on a tie.
size_t spectrum_fft_size(double device_rate);

}  // namespace vireth::audio
