// The mel front end: its FFT against a plain DFT, both framing paths against a plain reference,
// framing rules, normalisations.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include <cblas.h>

#include "mel.h"
#include "mel_fft.h"

namespace transcribe {
namespace {

std::vector<float> noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> d(0.0f, 0.3f);
  std::vector<float> v(n);
  for (auto& x : v) x = d(rng);
  return v;
}

std::vector<double> dft_power(const std::vector<double>& x) {
  const size_t n = x.size();
  std::vector<double> p(n / 2 + 1);
  for (size_t k = 0; k < p.size(); ++k) {
    double re = 0, im = 0;
    for (size_t j = 0; j < n; ++j) {
      const double a = -2.0 * M_PI * double((j * k) % n) / double(n);
      re += x[j] * std::cos(a);
      im += x[j] * std::sin(a);
    }
    p[k] = re * re + im * im;
  }
  return p;
}

// The transform against the plain DFT, for power-of-two sizes and sizes that are not (whisper's
// 400, an odd size with a prime factor, the smallest).
TEST(MelFft, PowerMatchesPlainDft) {
  for (int n : {512, 400, 320, 15, 2}) {
    const auto xf = noise(static_cast<size_t>(n), 7u + n);
    const std::vector<double> xd(xf.begin(), xf.end());
    const auto ref = dft_power(xd);
    double scale = 0;
    for (double v : ref) scale = std::max(scale, v);
    RealFft fft(n);
    std::vector<double> frame = xd, scratch(static_cast<size_t>(n) + 2);
    std::vector<float> pw(ref.size());
    fft.power(frame.data(), scratch.data(), pw.data());
    for (size_t k = 0; k < ref.size(); ++k) ASSERT_NEAR(pw[k], ref[k], 1e-6 * scale) << n << " bin " << k;
  }
}

// Log-mel energies of every frame, computed the plain way: pre-emphasis, centred padding, the
// front end's window table, DFT power, filterbank, natural log.
std::vector<double> reference_logmel(const MelFrontend& fe, const std::vector<float>& x, int frames) {
  const FrontendConfig& c = fe.config();
  const int n = static_cast<int>(x.size()), h = c.n_fft / 2, bins = c.n_fft / 2 + 1;
  std::vector<double> y(x.size());
  for (int i = 0; i < n; ++i) y[i] = i == 0 ? x[0] : x[i] - double(c.pre_emphasis) * x[i - 1];
  const auto padded = [&](int i) -> double {
    const int j = i - h;
    if (c.pad_mode == "constant") return (j < 0 || j >= n) ? 0.0 : y[j];
    if (j < 0) return y[-j];
    if (j >= n) return y[2 * (n - 1) - j];
    return y[j];
  };
  std::vector<double> L(static_cast<size_t>(c.num_mels) * frames);
  for (int t = 0; t < frames; ++t) {
    std::vector<double> frame(static_cast<size_t>(c.n_fft));
    for (int j = 0; j < c.n_fft; ++j) frame[j] = padded(t * c.hop_length + j) * fe.window_table()[j];
    const auto p = dft_power(frame);
    for (int ch = 0; ch < c.num_mels; ++ch) {
      double e = 0;
      for (int k = 0; k < bins; ++k) e += fe.filterbank()[static_cast<size_t>(ch) * bins + k] * p[k];
      L[static_cast<size_t>(ch) * frames + t] = std::log(e + 0x1p-24);
    }
  }
  return L;
}

TEST(MelFrontend, BothGeometriesMatchTheReference) {
  struct Case {
    int n_fft, win;
    const char* pad;
    bool pow2;
  } cases[] = {{512, 400, "constant", true}, {400, 400, "reflect", false}};
  for (const auto& cs : cases) {
    FrontendConfig c;
    c.num_mels = 40;
    c.n_fft = cs.n_fft;
    c.win_length = cs.win;
    c.pad_mode = cs.pad;
    c.normalize = "none";
    MelFrontend fe(c);
    EXPECT_EQ(fe.power_of_two_path(), cs.pow2);
    const auto x = noise(1600, 3);
    std::vector<float> out;
    int mels = 0, frames = 0;
    ASSERT_EQ(fe.compute(x.data(), x.size(), out, mels, frames, 3), TRANSCRIBE_OK);
    ASSERT_EQ(frames, 11);
    ASSERT_EQ(mels, 40);
    const auto ref = reference_logmel(fe, x, frames);
    for (int ch = 0; ch < mels; ++ch)
      for (int t = 0; t < frames - 1; ++t)  // the last centred frame is zeroed by "none"
        ASSERT_NEAR(out[static_cast<size_t>(ch) * frames + t], ref[static_cast<size_t>(ch) * frames + t], 2e-3)
            << cs.n_fft << " ch " << ch << " t " << t;
    for (int ch = 0; ch < mels; ++ch) EXPECT_EQ(out[static_cast<size_t>(ch) * frames + frames - 1], 0.0f);
  }
}

TEST(MelFrontend, FramingLimits) {
  struct Case {
    const char* pad;
    int n_fft;
    size_t n;
    bool ok;
    int frames;
  } cases[] = {{"constant", 512, 159, false, 0}, {"constant", 512, 160, true, 2},
               {"reflect", 512, 256, false, 0},  {"reflect", 512, 257, true, 2},
               {"none", 512, 399, false, 0},     {"none", 512, 400, true, 1},
               {"none", 400, 720, true, 3}};
  for (const auto& cs : cases) {
    FrontendConfig c;
    c.num_mels = 8;
    c.n_fft = cs.n_fft;
    c.pad_mode = cs.pad;
    c.normalize = "none";
    MelFrontend fe(c);
    const auto x = noise(cs.n, 1);
    std::vector<float> out{42.0f};
    int mels = -1, frames = -1;
    const transcribe_status st = fe.compute(x.data(), cs.n, out, mels, frames, 0);
    EXPECT_EQ(st == TRANSCRIBE_OK, cs.ok) << cs.pad << " " << cs.n;
    if (cs.ok) {
      EXPECT_EQ(frames, cs.frames) << cs.pad << " " << cs.n;
    } else {
      EXPECT_EQ(out, std::vector<float>{42.0f});
      EXPECT_EQ(frames, -1);
    }
  }
  MelFrontend fe{FrontendConfig{}};
  std::vector<float> out;
  int m = 0, f = 0;
  EXPECT_EQ(fe.compute(nullptr, 1000, out, m, f, 0), TRANSCRIBE_ERR_INVALID_ARGUMENT);
}

TEST(MelFrontend, NoneNormalisationWithoutCentringZeroesNothing) {
  FrontendConfig c;
  c.num_mels = 8;
  c.pad_mode = "none";
  c.normalize = "none";
  MelFrontend fe(c);
  const auto x = noise(1200, 2);
  std::vector<float> out;
  int mels = 0, frames = 0;
  ASSERT_EQ(fe.compute(x.data(), x.size(), out, mels, frames, 1), TRANSCRIBE_OK);
  for (float v : out) EXPECT_NE(v, 0.0f);
}

TEST(MelFrontend, PerUtteranceDropsLastFrameAndClampsRange) {
  FrontendConfig c;
  c.num_mels = 16;
  c.n_fft = 400;
  c.normalize = "per_utterance";
  MelFrontend fe(c);
  std::vector<float> out;
  int mels = 0, frames = 0;
  const auto one = noise(201, 5);  // reflect padding, 201 samples: frames = 2 (201/160 + 1)
  ASSERT_EQ(fe.compute(one.data(), one.size(), out, mels, frames, 1), TRANSCRIBE_OK);
  EXPECT_EQ(frames, 1);
  FrontendConfig c1 = c;
  c1.pad_mode = "none";
  MelFrontend fe1(c1);
  const auto single = noise(400, 5);  // exactly one frame without centring
  EXPECT_EQ(fe1.compute(single.data(), single.size(), out, mels, frames, 1), TRANSCRIBE_ERR_INVALID_ARGUMENT);

  auto x = noise(3200, 6);
  ASSERT_EQ(fe.compute(x.data(), x.size(), out, mels, frames, 2), TRANSCRIBE_OK);
  EXPECT_EQ(frames, 20);
  const float mx = *std::max_element(out.begin(), out.end());
  // m is the largest log10 energy; outputs are (max(L, m − 8) + 4) / 4, so within 2 of the top.
  for (float v : out) EXPECT_GE(v, mx - 2.0f - 1e-6f);
}

TEST(MelFrontend, PerFeatureWithConstantPadding) {
  FrontendConfig c;
  c.num_mels = 12;
  c.pad_mode = "constant";
  MelFrontend fe(c);
  const auto x = noise(2000, 8);
  std::vector<float> out;
  int mels = 0, frames = 0;
  ASSERT_EQ(fe.compute(x.data(), x.size(), out, mels, frames, 4), TRANSCRIBE_OK);
  ASSERT_EQ(frames, 13);
  for (int ch = 0; ch < mels; ++ch) {
    EXPECT_EQ(out[static_cast<size_t>(ch) * frames + frames - 1], 0.0f);
    double sum = 0;
    for (int t = 0; t < frames - 1; ++t) sum += out[static_cast<size_t>(ch) * frames + t];
    EXPECT_NEAR(sum / (frames - 1), 0.0, 1e-4);
  }
}

// One valid frame (constant padding, hop ≤ n < 2·hop gives two frames, one of them valid) yields
// zeros instead of dividing the variance by zero.
TEST(MelFrontend, PerFeatureWithOneValidFrameIsDefined) {
  FrontendConfig c;
  c.num_mels = 8;
  c.pad_mode = "constant";
  MelFrontend fe(c);
  const auto x = noise(200, 9);
  std::vector<float> out;
  int mels = 0, frames = 0;
  ASSERT_EQ(fe.compute(x.data(), x.size(), out, mels, frames, 1), TRANSCRIBE_OK);
  ASSERT_EQ(frames, 2);
  for (float v : out) EXPECT_EQ(v, 0.0f);
}

TEST(MelFrontend, WindowShapes) {
  FrontendConfig c;
  c.n_fft = 400;
  c.window = "hann";
  MelFrontend sym(c);
  EXPECT_EQ(sym.window_table().front(), 0.0);
  EXPECT_NEAR(sym.window_table().back(), 0.0, 1e-15);
  c.window = "hann_periodic";
  MelFrontend per(c);
  EXPECT_GT(per.window_table().back(), 0.0);
  c.n_fft = 512;
  c.window = "hann";
  MelFrontend centred(c);
  EXPECT_EQ(centred.window_table()[55], 0.0);  // offset (512 − 400) / 2 = 56
  EXPECT_EQ(centred.window_table()[56], 0.0);
  EXPECT_GT(centred.window_table()[57], 0.0);
}

TEST(MelFrontend, ThreadCountDoesNotChangeTheResult) {
  FrontendConfig c;
  c.num_mels = 20;
  MelFrontend fe(c);
  const auto x = noise(4000, 10);
  std::vector<float> a, b;
  int m = 0, fa = 0, fb = 0;
  ASSERT_EQ(fe.compute(x.data(), x.size(), a, m, fa, 1), TRANSCRIBE_OK);
  ASSERT_EQ(fe.compute(x.data(), x.size(), b, m, fb, 64), TRANSCRIBE_OK);
  EXPECT_EQ(a, b);
}

TEST(MelFrontend, PreEmphasisZeroLeavesSamples) {
  FrontendConfig c;
  c.num_mels = 8;
  c.pre_emphasis = 0.0f;
  c.normalize = "none";
  c.pad_mode = "constant";
  MelFrontend fe(c);
  const auto x = noise(800, 11);
  std::vector<float> out;
  int m = 0, f = 0;
  ASSERT_EQ(fe.compute(x.data(), x.size(), out, m, f, 1), TRANSCRIBE_OK);
  const auto ref = reference_logmel(fe, x, f);
  for (int t = 0; t < f - 1; ++t) ASSERT_NEAR(out[static_cast<size_t>(t)], ref[static_cast<size_t>(t)], 2e-3);
}

// A product on OpenBLAS's own threads, in flight while another thread starts a program, never
// ends (its fork handler waits for those threads): the front end keeps OpenBLAS to one thread
// before its first product. In a process of its own, where nothing set the count before.
// A first product of the front end in a process where OpenBLAS was given four threads: whether
// the product was made and OpenBLAS is down to one thread after it.
bool first_product_leaves_one_blas_thread() {
  openblas_set_num_threads(4);
  FrontendConfig c;
  c.num_mels = 80;
  const MelFrontend mel(c);
  const std::vector<float> samples(16000, 0.25f);
  std::vector<float> out;
  int mels = 0;
  int frames = 0;
  const bool computed = mel.compute(samples.data(), samples.size(), out, mels, frames, 2) == TRANSCRIBE_OK;
  return computed && openblas_get_num_threads() == 1;
}

TEST(MelFrontend, KeepsOpenBlasToOneThreadFromItsFirstProduct) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(first_product_leaves_one_blas_thread() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace transcribe
