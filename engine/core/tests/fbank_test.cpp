// The filterbank and low-frame-rate front end.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "fbank.h"

namespace transcribe {
namespace {

FbankLfrConfig config(int lfr_m, int lfr_n) {
  FbankLfrConfig c;
  c.num_mels = 10;
  c.frame_length = 400;
  c.frame_shift = 160;
  c.lfr_m = lfr_m;
  c.lfr_n = lfr_n;
  c.feature_dim = c.num_mels * lfr_m;
  return c;
}

std::vector<float> noise(size_t n) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  std::vector<float> v(n);
  for (auto& x : v) x = d(rng);
  return v;
}

TEST(Fbank, FrameCountsAndFftSize) {
  FbankLfrFrontend fe(config(1, 1));
  EXPECT_EQ(fe.fft_size(), 512);
  std::vector<float> out{1.0f};
  auto x = noise(400);
  EXPECT_EQ(fe.compute(x.data(), 399, out), 0);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(fe.compute(x.data(), 400, out), 1);
  EXPECT_EQ(out.size(), 10u);
  EXPECT_EQ(fe.compute(nullptr, 400, out), 0);
}

TEST(Fbank, LowFrameRateStacking) {
  // 10 frames: n = 399 + 9·160 + 1 samples.
  const size_t n = 400 + 9 * 160;
  auto x = noise(n);
  FbankLfrFrontend single(config(1, 1));
  std::vector<float> frames;
  ASSERT_EQ(single.compute(x.data(), n, frames), 10);
  FbankLfrFrontend lfr(config(7, 6));
  std::vector<float> out;
  ASSERT_EQ(lfr.compute(x.data(), n, out), 2);
  const int expect[2][7] = {{0, 0, 0, 0, 1, 2, 3}, {3, 4, 5, 6, 7, 8, 9}};
  for (int s = 0; s < 2; ++s)
    for (int k = 0; k < 7; ++k)
      for (int m = 0; m < 10; ++m)
        ASSERT_EQ(out[static_cast<size_t>(s * 70 + k * 10 + m)], frames[static_cast<size_t>(expect[s][k] * 10 + m)])
            << s << " " << k;
}

TEST(Fbank, ConstantInputIsSilence) {
  FbankLfrFrontend fe(config(1, 1));
  std::vector<float> dc(800, 0.25f), out;
  ASSERT_GT(fe.compute(dc.data(), dc.size(), out), 0);
  for (float v : out) EXPECT_FLOAT_EQ(v, std::log(1.1920929e-07f));
}

TEST(Fbank, UpscaleAddsTwoLog32768AndCmvnApplies) {
  auto x = noise(800);
  FbankLfrFrontend plain(config(1, 1));
  auto cu = config(1, 1);
  cu.upscale_samples = true;
  FbankLfrFrontend up(cu);
  std::vector<float> a, b;
  ASSERT_EQ(plain.compute(x.data(), x.size(), a), up.compute(x.data(), x.size(), b));
  int checked = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] > -10.0f) {
      EXPECT_NEAR(b[i] - a[i], 2.0 * std::log(32768.0), 1e-3);
      ++checked;
    }
  EXPECT_GT(checked, 0);
  auto cc = config(1, 1);
  cc.apply_cmvn = true;
  cc.cmvn_shift.assign(10, 1.0f);
  cc.cmvn_scale.assign(10, 2.0f);
  FbankLfrFrontend cm(cc);
  std::vector<float> c;
  cm.compute(x.data(), x.size(), c);
  for (size_t i = 0; i < a.size(); ++i) EXPECT_FLOAT_EQ(c[i], (a[i] + 1.0f) * 2.0f);
}

TEST(Fbank, HammingWindow) {
  FbankLfrFrontend fe(config(1, 1));
  EXPECT_NEAR(fe.hamming_window().front(), 0.08f, 1e-6);
  EXPECT_NEAR(fe.hamming_window().back(), 0.08f, 1e-6);
  auto c = config(1, 1);
  c.frame_length = 1;
  FbankLfrFrontend one(c);
  EXPECT_EQ(one.fft_size(), 1);
  EXPECT_EQ(one.hamming_window()[0], 1.0f);
}

}  // namespace
}  // namespace transcribe
