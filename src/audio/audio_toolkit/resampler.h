// Resampling the device's stream to 16 kHz and cutting it into 480-sample frames.
//
// FftResampler is a synchronous FFT resampler with a fixed input chunk: each FFT block of the
// input is low-pass filtered in the frequency domain, its spectrum cut (or padded) to the output
// rate, transformed back and overlap-added, so the output is continuous across chunks. Its
// output per chunk varies around chunk × out_rate / in_rate. The filter's delay is taken off the
// start, so output sample j stands for input time j / ratio, and flush() hands out what is still
// held, so that N input samples give round(N × ratio) output samples in all.
//
// The FFT block holds a whole number of in_rate / gcd(in_rate, out_rate) samples. A rate whose
// unit is longer than four chunks (47 999 Hz would need a block of one second) is resampled at
// the nearest ratio with a unit of at most four chunks instead: the output's length and pitch then
// differ from the exact ratio by a few parts in a hundred thousand.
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

  // The end of the input: takes the last `tail` (shorter than a chunk), appends every output
  // sample still owed to `out` and starts afresh, as if newly created.
  std::expected<void, std::string> flush(std::span<const float> tail, std::vector<float>& out);

  std::size_t chunk() const { return chunk_; }

 private:
  struct Plans;
  FftResampler(std::size_t chunk, std::size_t fft_in, std::size_t fft_out);
  // Runs every whole FFT block held in pending_.
  void run_blocks(std::vector<float>& out);
  void emit(float sample, std::vector<float>& out);
  void reset();

  std::size_t chunk_;
  std::size_t fft_in_;   // input samples per FFT block
  std::size_t fft_out_;  // output samples per FFT block
  std::size_t taps_;     // the low-pass filter's length
  std::size_t delay_;    // the filter's delay in output samples
  std::vector<float> pending_;
  std::vector<float> overlap_;
  std::size_t skip_ = 0;         // output samples of the delay still to be dropped
  std::uint64_t consumed_ = 0;   // input samples taken since the last reset
  std::uint64_t emitted_ = 0;    // output samples handed out since the last reset
  std::unique_ptr<Plans> plans_;
};

class FrameResampler {
 public:
  using FrameHandler = std::function<void(std::span<const float> frame, bool active)>;

  // Fails with "Failed to create resampler" for a device rate of 0.
  static std::expected<FrameResampler, std::string> create(std::uint32_t device_rate);

  // Adds device-rate samples; each completed frame goes to `handler` with `active`.
  void push(std::span<const float> samples, bool active, const FrameHandler& handler);
  // The end of a recording: every sample still held (the partial chunk and what the resampler
  // keeps back) is resampled and handed on, then a partial frame is completed with zeros. The
  // next push starts a fresh stretch of audio.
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
