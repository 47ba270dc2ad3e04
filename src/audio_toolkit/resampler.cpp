// The FFT resampler (windowed-sinc low-pass in the frequency domain, overlap-add) and the frame
// cutter on top of it.
#include "audio_toolkit/resampler.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>

#include "audio_toolkit/fft_planner.h"

namespace vireth::audio {
namespace {

constexpr std::string_view kCreateError = "Failed to create resampler";

}  // namespace

struct FftResampler::Plans {
  Plans(std::size_t fft_in, std::size_t fft_out)
      : time_in(static_cast<float*>(fftwf_malloc(sizeof(float) * 2 * fft_in))),
        spectrum(static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (std::max(fft_in, fft_out) + 1)))),
        time_out(static_cast<float*>(fftwf_malloc(sizeof(float) * 2 * fft_out))),
        filter(fft_in + 1) {
    make_fft_planner_thread_safe();
    forward = fftwf_plan_dft_r2c_1d(static_cast<int>(2 * fft_in), time_in, spectrum, FFTW_ESTIMATE);
    inverse = fftwf_plan_dft_c2r_1d(static_cast<int>(2 * fft_out), spectrum, time_out, FFTW_ESTIMATE);
  }
  ~Plans() {
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(time_in);
    fftwf_free(spectrum);
    fftwf_free(time_out);
  }
  float* time_in;
  fftwf_complex* spectrum;
  float* time_out;
  fftwf_plan forward;
  fftwf_plan inverse;
  std::vector<std::complex<float>> filter;  // the low-pass's spectrum, scaled for the round trip
};

FftResampler::FftResampler(std::size_t chunk, std::size_t fft_in, std::size_t fft_out)
    : chunk_(chunk), fft_in_(fft_in), fft_out_(fft_out), overlap_(fft_out, 0.0f),
      plans_(std::make_unique<Plans>(fft_in, fft_out)) {
  pending_.reserve(fft_in + chunk);
  // Windowed sinc of fft_in taps with its cut-off just below the lower Nyquist frequency,
  // normalised to unit gain at DC; transformed once.
  const double ratio = static_cast<double>(fft_out) / static_cast<double>(fft_in);
  const double cutoff = 0.5 * std::min(1.0, ratio) * 0.95;  // cycles per input sample
  const double centre = (static_cast<double>(fft_in) - 1.0) / 2.0;
  std::vector<double> taps(fft_in);
  for (std::size_t n = 0; n < fft_in; ++n) {
    const double x = static_cast<double>(n) - centre;
    const double sinc = x == 0.0 ? 2.0 * cutoff : std::sin(2.0 * M_PI * cutoff * x) / (M_PI * x);
    const double phase = 2.0 * M_PI * static_cast<double>(n) / static_cast<double>(fft_in > 1 ? fft_in - 1 : 1);
    const double blackman = 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase);
    taps[n] = sinc * blackman;
  }
  const double sum = std::accumulate(taps.begin(), taps.end(), 0.0);
  std::fill_n(plans_->time_in, 2 * fft_in, 0.0f);
  // The forward and inverse transforms are unnormalised: 1 / (2 × fft_in) restores the level.
  const double scale = 1.0 / (sum * 2.0 * static_cast<double>(fft_in));
  for (std::size_t n = 0; n < fft_in; ++n) plans_->time_in[n] = static_cast<float>(taps[n] * scale);
  fftwf_execute(plans_->forward);
  for (std::size_t k = 0; k <= fft_in; ++k) plans_->filter[k] = {plans_->spectrum[k][0], plans_->spectrum[k][1]};
}

FftResampler::FftResampler(FftResampler&&) noexcept = default;
FftResampler& FftResampler::operator=(FftResampler&&) noexcept = default;
FftResampler::~FftResampler() = default;

std::expected<FftResampler, std::string> FftResampler::create(std::uint32_t in_rate, std::uint32_t out_rate,
                                                              std::size_t chunk) {
  if (in_rate == 0 || out_rate == 0 || chunk == 0) return std::unexpected(std::string(kCreateError));
  const std::uint32_t g = std::gcd(in_rate, out_rate);
  const std::size_t in_unit = in_rate / g;
  const std::size_t out_unit = out_rate / g;
  const std::size_t blocks = (chunk + in_unit - 1) / in_unit;
  return FftResampler(chunk, blocks * in_unit, blocks * out_unit);
}

std::expected<void, std::string> FftResampler::process(std::span<const float> chunk, std::vector<float>& out) {
  if (chunk.size() != chunk_)
    return std::unexpected("expected a chunk of " + std::to_string(chunk_) + " samples, got " + std::to_string(chunk.size()));
  pending_.insert(pending_.end(), chunk.begin(), chunk.end());
  std::size_t used = 0;
  Plans& p = *plans_;
  const std::size_t kept_bins = std::min(fft_in_, fft_out_);
  while (pending_.size() - used >= fft_in_) {
    std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(used), fft_in_, p.time_in);
    std::fill_n(p.time_in + fft_in_, fft_in_, 0.0f);
    fftwf_execute(p.forward);
    for (std::size_t k = 0; k <= kept_bins; ++k) {
      const std::complex<float> y = std::complex<float>(p.spectrum[k][0], p.spectrum[k][1]) * p.filter[k];
      p.spectrum[k][0] = y.real();
      p.spectrum[k][1] = y.imag();
    }
    for (std::size_t k = kept_bins + 1; k <= fft_out_; ++k) p.spectrum[k][0] = p.spectrum[k][1] = 0.0f;
    fftwf_execute(p.inverse);
    for (std::size_t i = 0; i < fft_out_; ++i) {
      out.push_back(p.time_out[i] + overlap_[i]);
      overlap_[i] = p.time_out[fft_out_ + i];
    }
    used += fft_in_;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
  return {};
}

FrameResampler::FrameResampler(std::unique_ptr<FftResampler> resampler) : resampler_(std::move(resampler)) {
  chunk_.reserve(kResamplerChunk);
  frame_.reserve(kFrameSamples);
}

std::expected<FrameResampler, std::string> FrameResampler::create(std::uint32_t device_rate) {
  if (device_rate == 0) return std::unexpected(std::string(kCreateError));
  if (device_rate == kTargetRate) return FrameResampler(nullptr);
  auto r = FftResampler::create(device_rate, kTargetRate, kResamplerChunk);
  if (!r) return std::unexpected(r.error());
  return FrameResampler(std::make_unique<FftResampler>(std::move(*r)));
}

void FrameResampler::push_output(std::span<const float> samples, bool active, const FrameHandler& handler) {
  for (float s : samples) {
    frame_.push_back(s);
    if (frame_.size() == kFrameSamples) {
      handler(frame_, active);
      frame_.clear();
    }
  }
}

void FrameResampler::push(std::span<const float> samples, bool active, const FrameHandler& handler) {
  if (!resampler_) {
    push_output(samples, active, handler);
    return;
  }
  for (float s : samples) {
    chunk_.push_back(s);
    if (chunk_.size() < kResamplerChunk) continue;
    output_.clear();
    // A refused chunk is dropped; only a chunk of the wrong length is refused.
    if (resampler_->process(chunk_, output_)) push_output(output_, active, handler);
    chunk_.clear();
  }
}

void FrameResampler::finish(bool active, const FrameHandler& handler) {
  if (resampler_ && !chunk_.empty()) {
    chunk_.resize(kResamplerChunk, 0.0f);
    output_.clear();
    if (resampler_->process(chunk_, output_)) push_output(output_, active, handler);
    chunk_.clear();
  }
  if (!frame_.empty()) {
    frame_.resize(kFrameSamples, 0.0f);
    handler(frame_, active);
    frame_.clear();
  }
}

}  // namespace vireth::audio
