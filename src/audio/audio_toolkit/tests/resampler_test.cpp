// Resampling to 16 kHz: output length per chunk, a tone keeps its frequency and level across
// chunk boundaries, every input sample reaches the output in place, frames of exactly 480
// samples, the zero-filled end, and the refused rate 0.
#include "audio/audio_toolkit/resampler.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vireth::audio {
namespace {

std::vector<float> tone(double hz, std::uint32_t rate, std::size_t n, double amplitude = 0.5) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * i / rate));
  return out;
}

// One recording through `r`: the input in blocks of 512, then finish.
std::vector<float> record(FrameResampler& r, const std::vector<float>& input, std::size_t* frames = nullptr) {
  std::vector<float> out;
  std::size_t count = 0;
  auto handler = [&](std::span<const float> f, bool active) {
    EXPECT_EQ(f.size(), kFrameSamples);
    EXPECT_TRUE(active);
    out.insert(out.end(), f.begin(), f.end());
    ++count;
  };
  for (std::size_t at = 0; at < input.size(); at += 512)
    r.push(std::span(input).subspan(at, std::min<std::size_t>(512, input.size() - at)), true, handler);
  r.finish(true, handler);
  if (frames) *frames = count;
  return out;
}

std::vector<float> frames_of(std::uint32_t rate, const std::vector<float>& input, std::size_t* frames = nullptr) {
  auto r = FrameResampler::create(rate);
  EXPECT_TRUE(r.has_value());
  return record(*r, input, frames);
}

TEST(FftResampler, OutputPerChunkAveragesTheRateRatio) {
  struct Case {
    std::uint32_t rate;
    double per_chunk;
  };
  for (const Case c : {Case{48000, 1024.0 / 3}, Case{44100, 1024 * 16000.0 / 44100}, Case{8000, 2048}}) {
    auto r = FftResampler::create(c.rate, 16000, 1024);
    ASSERT_TRUE(r.has_value());
    std::vector<float> out;
    const auto in = tone(440, c.rate, 1024 * 60);
    for (std::size_t i = 0; i < 60; ++i) ASSERT_TRUE(r->process(std::span(in).subspan(i * 1024, 1024), out));
    EXPECT_NEAR(static_cast<double>(out.size()) / 60, c.per_chunk, c.per_chunk * 0.05) << c.rate;
    std::vector<float> wrong(1000);
    EXPECT_FALSE(r->process(wrong, out).has_value());
  }
}

TEST(FftResampler, ToneKeepsFrequencyAndLevel) {
  for (std::uint32_t rate : {48000u, 44100u, 22050u, 8000u}) {
    const auto in = tone(1000, rate, rate * 2);
    const auto out = frames_of(rate, in);
    // Away from the start and the end the output is a 1 kHz tone of amplitude 0.5 at 16 kHz,
    // whatever the resampler's delay: fit a sine and cosine of 1 kHz and check the remainder.
    double a = 0, b = 0;
    const std::size_t from = 4000, to = 20000;
    for (std::size_t i = from; i < to; ++i) {
      a += out[i] * std::sin(2 * M_PI * 1000.0 * double(i) / 16000);
      b += out[i] * std::cos(2 * M_PI * 1000.0 * double(i) / 16000);
    }
    a *= 2.0 / double(to - from);
    b *= 2.0 / double(to - from);
    EXPECT_NEAR(std::hypot(a, b), 0.5, 0.005) << rate;
    double best = 0;
    for (std::size_t i = from; i < to; ++i) {
      const double fit = a * std::sin(2 * M_PI * 1000.0 * double(i) / 16000) + b * std::cos(2 * M_PI * 1000.0 * double(i) / 16000);
      best = std::max(best, std::fabs(out[i] - fit));
    }
    EXPECT_LT(best, 0.01) << rate;
  }
}

TEST(FrameResampler, EveryInputSampleReachesTheOutput) {
  for (std::uint32_t rate : {8000u, 44100u, 48000u, 47999u}) {
    const auto in = tone(1000, rate, rate + 1037);
    auto r = FrameResampler::create(rate);
    ASSERT_TRUE(r.has_value());
    const auto out = record(*r, in);
    ASSERT_EQ(out.size() % kFrameSamples, 0u);
    // The resampled signal runs up to the last non-zero sample; only the last frame's zeros follow.
    std::size_t length = out.size();
    while (length > 0 && out[length - 1] == 0.0f) --length;
    const double expected = static_cast<double>(in.size()) * kTargetRate / rate;
    EXPECT_NEAR(static_cast<double>(length), expected, 2.0) << rate;
    EXPECT_LT(out.size() - length, kFrameSamples) << rate;
    // Its last 10 ms are still the tone at full level.
    double energy = 0;
    for (std::size_t i = length - 160; i < length; ++i) energy += double(out[i]) * out[i];
    EXPECT_NEAR(std::sqrt(energy / 160), 0.5 / std::sqrt(2.0), 0.03) << rate;
    // The filter's delay is taken off the start: output sample j is the input at time j / 16000.
    if (rate != 47999) {
      double worst = 0;
      for (std::size_t j = 1000; j < 15000; ++j)
        worst = std::max(worst, std::fabs(out[j] - 0.5 * std::sin(2 * M_PI * 1000.0 * double(j) / 16000)));
      EXPECT_LT(worst, 0.01) << rate;
    }
    // The next recording on the same stream starts afresh.
    EXPECT_EQ(record(*r, in), out) << rate;
  }
}

TEST(FrameResampler, SixteenKilohertzPassesThroughInWholeFrames) {
  std::vector<float> in(1000);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i);
  std::size_t frames = 0;
  const auto out = frames_of(16000, in, &frames);
  ASSERT_EQ(frames, 3u);
  EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin()));
  EXPECT_TRUE(std::all_of(out.begin() + 1000, out.end(), [](float v) { return v == 0.0f; }));
  EXPECT_EQ(FrameResampler::create(0).error(), "Failed to create resampler");
  EXPECT_EQ(FftResampler::create(48000, 0, 1024).error(), "Failed to create resampler");
}

}  // namespace
}  // namespace vireth::audio
