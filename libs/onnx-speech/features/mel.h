// The log-mel front end of the families that make their own features (SenseVoice, GigaAM): one
// configurable computation with two modes, its window and its mel filterbank. Input is mono float
// samples in -1..1 at the configured rate; nothing is resampled. All functions are pure and safe
// from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace onnx_speech {

// A dense row-major matrix of 32-bit floats.
struct FeatureMatrix {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<float> data;  // rows * cols values

  float at(std::size_t row, std::size_t col) const { return data[row * cols + col]; }
};

// One family's front end, fixed at load. `preemphasis` present selects fbank mode (SenseVoice),
// absent the spectrogram mode (GigaAM).
struct MelConfig {
  std::optional<float> high_freq;   // upper filterbank edge in Hz; absent: sample_rate / 2
  std::optional<float> preemphasis;
  std::size_t n_mels = 0;
  std::size_t frame_length = 0;     // window length in samples
  std::size_t hop_length = 0;       // samples between frame starts; must be positive
  std::uint32_t sample_rate = 0;
  float low_freq = 0;
  bool hann_window = false;         // set: periodic Hann; clear: symmetric Hamming
  bool snip_edges = false;          // fbank mode: frames only where a whole frame fits
  bool raw_samples = false;         // fbank mode: clear multiplies the samples by 32768 first
};

enum class WindowKind { Hann, Hamming };

// The window of length n: periodic Hann or symmetric Hamming, in 32-bit floats.
std::vector<float> mel_window(WindowKind kind, std::size_t n);

// Triangular mel bands without area normalisation (peak weight 1), [n_mels, fft_size / 2 + 1].
FeatureMatrix mel_filterbank(std::size_t n_mels, std::size_t fft_size, std::uint32_t sample_rate, float low_freq,
                             float high_freq);

// Log-mel features, [frames, n_mels]; no frames gives the empty [0, n_mels] matrix (so does a
// hop length of 0).
FeatureMatrix compute_mel(std::span<const float> samples, const MelConfig& config);

}  // namespace onnx_speech
