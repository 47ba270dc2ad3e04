// Resampling the device's stream to 16 kHz and cutting it into 480-sample frames.
//
// FftResampler is a synchronous FFT resampler with a fixed input chunk: each FFT block of the
// input is low-pass filtered in the frequency domain, its spectrum cut (or padded) to the output
// rate, transformed back and overlap-added, so the output is continuous across chunks. Its
// output per chunk varies around chunk × out_rate / in_rate.
//
// FrameResampler collects device-rate samples into 1024-sample chunks (none at 16 kHz), resamples
// them and hands every completed 480-sample frame to a frame handler.
//
// Both are used by one thread at a time (the capture worker).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vireth::audio {

inline constexpr std::uint32_t kTargetRate = 16000;
inline constexpr std::size_t kFrameSamples = 480;
inline constexpr std::size_t kResamplerChunk = 1024;

class FftResampler {
 public:
  // Fails with "Failed to create resampler" when a rate is 0 or the chunk is empty.
  static std::expected<FftResampler, std::string> create(std::uint32_t in_rate, std::uint32_t out_rate,
                                                         std::size_t chunk);
  FftResampler(FftResampler&&) noexcept;
  FftResampler& operator=(FftResampler&&) noexcept;
  ~FftResampler();

  // Takes exactly one chunk and appends the output it completes to `out`. A chunk of another
  // length is refused.
  std::expected<void, std::string> process(std::span<const float> chunk, std::vector<float>& out);

  std::size_t chunk() const { return chunk_; }

 private:
  struct Plans;
  FftResampler(std::size_t chunk, std::size_t fft_in, std::size_t fft_out);

  std::size_t chunk_;
  std::size_t fft_in_;   // input samples per FFT block
  std::size_t fft_out_;  // output samples per FFT block
  std::vector<float> pending_;
  std::vector<float> overlap_;
  std::unique_ptr<Plans> plans_;
};

class FrameResampler {
 public:
  using FrameHandler = std::function<void(std::span<const float> frame, bool active)>;

  // Fails with "Failed to create resampler" for a device rate of 0.
  static std::expected<FrameResampler, std::string> create(std::uint32_t device_rate);

  // Adds device-rate samples; each completed frame goes to `handler` with `active`.
  void push(std::span<const float> samples, bool active, const FrameHandler& handler);
  // The end of a recording: a partial chunk is completed with zeros and resampled, then a partial
  // frame is completed with zeros and handed on.
  void finish(bool active, const FrameHandler& handler);

  bool resampling() const { return resampler_ != nullptr; }

 private:
  explicit FrameResampler(std::unique_ptr<FftResampler> resampler);
  void push_output(std::span<const float> samples, bool active, const FrameHandler& handler);

  std::unique_ptr<FftResampler> resampler_;  // none at 16 kHz
  std::vector<float> chunk_;
  std::vector<float> frame_;
  std::vector<float> output_;
};

}  // namespace vireth::audio
