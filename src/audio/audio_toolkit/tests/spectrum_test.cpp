// Level display spectrum: FFT sizes and band tables per device rate, when spectra come out, and
// the values for silence, offsets, tones and rates too low for the speech bands.
#include "audio/audio_toolkit/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vireth::audio {
namespace {

TEST(Spectrum, FftSizeForDeviceRates) {
  const std::pair<double, size_t> cases[] = {
      {16000, 512}, {44100, 1024}, {48000, 2048}, {8000, 256}, {96000, 2048}, {22050, 512}, {1000, 256}};
  for (auto [rate, n] : cases) EXPECT_EQ(spectrum_fft_size(rate), n) << rate;
}

TEST(Spectrum, BandsCrowdIntoTheLowFrequencies) {
  SpectrumVisualizer v(16000);
  const auto& bins = v.band_bins();
  ASSERT_EQ(bins.size(), kSpectrumBands);
  EXPECT_EQ(bins[0], (std::pair<size_t, size_t>{12, 13}));  // 400 Hz and a minimum width of one bin
  EXPECT_EQ(bins[15].second, 128u);                         // 4 kHz at 31.25 Hz per bin
  for (size_t b = 1; b < bins.size(); ++b) {
    EXPECT_GE(bins[b].first, bins[b - 1].first);
    EXPECT_GE(bins[b].second - bins[b].first, bins[b - 1].second - bins[b - 1].first);
  }
}

TEST(Spectrum, OneSpectrumPerFftSizeAndTheRestDropped) {
  SpectrumVisualizer v48(48000);
  const std::vector<float> block(512, 0.0f);
  int produced = 0;
  for (int i = 0; i < 8; ++i) produced += v48.feed(block).has_value();
  EXPECT_EQ(produced, 2);

  SpectrumVisualizer v16(16000);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(v16.feed(block));
  // A block larger than N gives one spectrum and leaves nothing behind.
  EXPECT_TRUE(v16.feed(std::vector<float>(1000, 0.0f)));
  EXPECT_FALSE(v16.feed(std::vector<float>(100, 0.0f)));
  v16.reset();
  EXPECT_FALSE(v16.feed(std::vector<float>(500, 0.0f)));
}

// Digital silence, or a constant offset (removed with the mean), lights no band at all.
TEST(Spectrum, SilenceAndConstantOffsetShowNothing) {
  for (float offset : {0.0f, 0.25f}) {
    SpectrumVisualizer v(16000);
    const auto s = v.feed(std::vector<float>(512, offset));
    ASSERT_TRUE(s);
    for (float x : *s) EXPECT_EQ(x, 0.0f) << offset;
  }
}

TEST(Spectrum, ToneLightsItsBand) {
  SpectrumVisualizer v(16000);
  std::vector<float> tone(512);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(2 * float(M_PI) * 2000.0f * i / 16000.0f);
  const auto s = v.feed(tone);
  ASSERT_TRUE(s);
  const auto& bins = v.band_bins();
  size_t band = 0;
  for (size_t b = 0; b < bins.size(); ++b)
    if (bins[b].first <= 64 && 64 < bins[b].second) band = b;  // 2 kHz is bin 64
  // Full scale in its band, softened only by the smoothing with its two neighbours.
  EXPECT_GT((*s)[band], 0.7f);
  for (size_t b = 0; b < s->size(); ++b) {
    if (b != band) {
      EXPECT_LT((*s)[b], (*s)[band]) << b;
    }
  }
}

TEST(Spectrum, RatesBelowTheSpeechBandsShowNothing) {
  SpectrumVisualizer v(700);
  const auto s = v.feed(std::vector<float>(256, 0.3f));
  ASSERT_TRUE(s);
  for (float x : *s) EXPECT_EQ(x, 0.0f);
}

}  // namespace
}  // namespace vireth::audio
