// The FFT resampler (windowed-sinc low-pass in the frequency domain, overlap-add) and the frame
// cutter on top of it.
#include "audio/audio_toolkit/resampler.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>
#include <tuple>

#include "audio/audio_toolkit/fft_planner.h"

namespace vireth::audio {
namespace {

constexpr std::string_view kCreateError = "Failed to create resampler";

// The longest rate unit (input samples of one exact ratio period), in chunks.
constexpr std::size_t kMaxUnitChunks = 4;

struct Ratio {
  std::uint64_t out;
  std::uint64_t in;
};

// The ratio out / in itself when its unit `in` is at most `max_in`, else the closest continued
// fraction convergent whose unit is.
Ratio bounded_ratio(std::uint64_t out, std::uint64_t in, std::uint64_t max_in) {
  const std::uint64_t g = std::gcd(out, in);
  out /= g;
  in /= g;
  if (in <= max_in) return {out, in};
  Ratio before{0, 1}, best{1, 0};  // convergents h(n-2)/k(n-2) and h(n-1)/k(n-1)
  std::uint64_t num = out, den = in;
  while (den != 0) {
    const std::uint64_t a = num / den;
    const Ratio next{a * best.out + before.out, a * best.in + before.in};
    if (next.in > max_in) break;
    before = best;
    best = next;
    std::tie(num, den) = std::pair{den, num - a * den};
  }
  return best.out == 0 ? Ratio{1, 1} : best;
}

// The filter's length: up to fft_in + 1 taps fit the block's doubled transform. A length whose
// centre falls on an output sample ((taps - 1) / 2 a multiple of the input unit) keeps the output
// exactly in place; when no such length of at least half the block exists, the longest one is
// taken and the delay is rounded to the nearest output sample.
std::size_t filter_taps(std::size_t fft_in, std::size_t fft_out) {
  const std::size_t unit = fft_in / std::gcd(fft_in, fft_out);
  const std::size_t half = fft_in / 2 / unit * unit;
  return 2 * half >= fft_in / 2 && half > 0 ? 2 * half + 1 : fft_in;
}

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
    : chunk_(chunk), fft_in_(fft_in), fft_out_(fft_out),
      taps_(filter_taps(fft_in, fft_out)),
      // The linear-phase filter's centre, (taps - 1) / 2 input samples, at the output rate.
      delay_(static_cast<std::size_t>(std::llround(static_cast<double>(taps_ - 1) / 2.0 *
                                                   static_cast<double>(fft_out) / static_cast<double>(fft_in)))),
      overlap_(fft_out, 0.0f), skip_(delay_), plans_(std::make_unique<Plans>(fft_in, fft_out)) {
  pending_.reserve(fft_in + chunk);
  // Windowed sinc of fft_in taps with its cut-off just below the lower Nyquist frequency,
  // normalised to unit gain at DC; transformed once.
  const double ratio = static_cast<double>(fft_out) / static_cast<double>(fft_in);
  const double cutoff = 0.5 * std::min(1.0, ratio) * 0.95;  // cycles per input sample
  const double centre = (static_cast<double>(taps_) - 1.0) / 2.0;
  std::vector<double> taps(taps_);
  for (std::size_t n = 0; n < taps_; ++n) {
    const double x = static_cast<double>(n) - centre;
    const double sinc = x == 0.0 ? 2.0 * cutoff : std::sin(2.0 * M_PI * cutoff * x) / (M_PI * x);
    const double phase = 2.0 * M_PI * static_cast<double>(n) / static_cast<double>(taps_ > 1 ? taps_ - 1 : 1);
    const double blackman = 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase);
    taps[n] = sinc * blackman;
  }
  const double sum = std::accumulate(taps.begin(), taps.end(), 0.0);
  std::fill_n(plans_->time_in, 2 * fft_in, 0.0f);
  // The forward and inverse transforms are unnormalised: 1 / (2 × fft_in) restores the level.
  const double scale = 1.0 / (sum * 2.0 * static_cast<double>(fft_in));
  for (std::size_t n = 0; n < taps_; ++n) plans_->time_in[n] = static_cast<float>(taps[n] * scale);
  fftwf_execute(plans_->forward);
  for (std::size_t k = 0; k <= fft_in; ++k) plans_->filter[k] = {plans_->spectrum[k][0], plans_->spectrum[k][1]};
}

FftResampler::FftResampler(FftResampler&&) noexcept = default;
FftResampler& FftResampler::operator=(FftResampler&&) noexcept = default;
FftResampler::~FftResampler() = default;

std::expected<FftResampler, std::string> FftResampler::create(std::uint32_t in_rate, std::uint32_t out_rate,
                                                              std::size_t chunk) {
  if (in_rate == 0 || out_rate == 0 || chunk == 0) return std::unexpected(std::string(kCreateError));
  const Ratio ratio = bounded_ratio(out_rate, in_rate, kMaxUnitChunks * chunk);
  const std::size_t in_unit = ratio.in;
  const std::size_t out_unit = ratio.out;
  const std::size_t blocks = (chunk + in_unit - 1) / in_unit;
  return FftResampler(chunk, blocks * in_unit, blocks * out_unit);
}

std::expected<void, std::string> FftResampler::process(std::span<const float> chunk, std::vector<float>& out) {
  if (chunk.size() != chunk_)
    return std::unexpected("expected a chunk of " + std::to_string(chunk_) + " samples, got " + std::to_string(chunk.size()));
  pending_.insert(pending_.end(), chunk.begin(), chunk.end());
  consumed_ += chunk.size();
  run_blocks(out);
  return {};
}

std::expected<void, std::string> FftResampler::flush(std::span<const float> tail, std::vector<float>& out) {
  if (tail.size() >= chunk_)
    return std::unexpected("expected fewer than " + std::to_string(chunk_) + " samples, got " + std::to_string(tail.size()));
  pending_.insert(pending_.end(), tail.begin(), tail.end());
  consumed_ += tail.size();
  const std::uint64_t owed = (consumed_ * fft_out_ + fft_in_ / 2) / fft_in_;
  // The zeros that complete the last block, then the overlap, carry every output sample owed:
  // a whole block past the input plus the delay's worth of overlap.
  if (!pending_.empty()) {
    pending_.resize((pending_.size() + fft_in_ - 1) / fft_in_ * fft_in_, 0.0f);
    run_blocks(out);
  }
  for (std::size_t i = 0; i < fft_out_ && emitted_ < owed; ++i) emit(overlap_[i], out);
  if (emitted_ > owed) out.resize(out.size() - static_cast<std::size_t>(emitted_ - owed));
  reset();
  return {};
}

void FftResampler::reset() {
  pending_.clear();
  std::fill(overlap_.begin(), overlap_.end(), 0.0f);
  skip_ = delay_;
  consumed_ = 0;
  emitted_ = 0;
}

void FftResampler::emit(float sample, std::vector<float>& out) {
  if (skip_ > 0) {
    --skip_;
    return;
  }
  out.push_back(sample);
  ++emitted_;
}

void FftResampler::run_blocks(std::vector<float>& out) {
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
      emit(p.time_out[i] + overlap_[i], out);
      overlap_[i] = p.time_out[fft_out_ + i];
    }
    used += fft_in_;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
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
  if (resampler_) {
    output_.clear();
    if (resampler_->flush(chunk_, output_)) push_output(output_, active, handler);
    chunk_.clear();
  }
  if (!frame_.empty()) {
    frame_.resize(kFrameSamples, 0.0f);
    handler(frame_, active);
    frame_.clear();
  }
}

}  // namespace vireth::audio
