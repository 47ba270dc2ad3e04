// Automatic gain on generated signals: no gain without speech, the ramp toward the target, the
// cap, the gated target switch, the limiter and partial frames.
#include "audio/audio_toolkit/input_level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace vireth::audio {
namespace {

// One 480-sample frame whose power is `db` dBFS: a sine of amplitude √2·10^(db/20).
std::vector<float> tone_frame(double db, size_t phase = 0) {
  std::vector<float> f(480);
  const double amp = std::sqrt(2.0) * std::pow(10.0, db / 20.0);
  for (size_t i = 0; i < f.size(); ++i)
    f[i] = static_cast<float>(amp * std::sin(2 * M_PI * 440.0 * double(phase + i) / 16000.0));
  return f;
}

std::vector<float> noise_frame(double db, std::mt19937& rng) {
  std::normal_distribution<double> n(0.0, std::pow(10.0, db / 20.0));
  std::vector<float> f(480);
  for (auto& x : f) x = static_cast<float>(n(rng));
  return f;
}

void feed(InputLevel& level, std::vector<float> frame) { level.process(frame); }

TEST(InputLevel, SteadyBackgroundGetsNoGain) {
  InputLevel level;
  std::mt19937 rng(1);
  for (int i = 0; i < 1500; ++i) {
    auto frame = noise_frame(-50, rng);
    const auto before = frame;
    level.process(frame);
    ASSERT_EQ(frame, before);
  }
  EXPECT_EQ(level.max_gain_db(), 0.0);
  EXPECT_EQ(level.summary(), "Input level: max gain 0.0 dB over 45.0 s; -37 dBFS target not used");
}

TEST(InputLevel, QuietSpeechRampsToItsTarget) {
  InputLevel level;
  std::mt19937 rng(2);
  for (int i = 0; i < 100; ++i) feed(level, noise_frame(-85, rng));
  int frames = 0;
  while (level.target_gain_db() == 0.0 && frames < 200) {
    feed(level, tone_frame(-60, 480 * size_t(frames)));
    ++frames;
  }
  // Two seconds of speech (66 frames, plus the few that blend with the noise) before any gain.
  EXPECT_GE(frames, 66);
  EXPECT_LE(frames, 80);
  EXPECT_NEAR(level.target_gain_db(), 15.0, 0.05);
  int ramp = 0;
  while (level.current_gain_db() < level.target_gain_db() - 1e-9 && ramp < 500) {
    feed(level, tone_frame(-60, 480 * size_t(frames + ramp)));
    ++ramp;
  }
  EXPECT_NEAR(ramp, 84, 1);
  EXPECT_LE(level.max_gain_db(), 15.0 + 0.05);
}

TEST(InputLevel, VeryQuietSpeechIsCappedAtTwentyDecibels) {
  InputLevel level;
  std::mt19937 rng(3);
  for (int i = 0; i < 100; ++i) feed(level, noise_frame(-88, rng));
  for (int i = 0; i < 300; ++i) feed(level, tone_frame(-70, 480 * size_t(i)));
  EXPECT_EQ(level.target_gain_db(), 20.0);
  EXPECT_NEAR(level.current_gain_db(), 20.0, 1e-9);
}

TEST(InputLevel, DigitalSilenceBetweenWordsSwitchesTheTarget) {
  InputLevel level;
  for (int i = 0; i < 60; ++i) {
    if (i % 5 == 0) {
      feed(level, std::vector<float>(480, 0.0f));
    } else {
      feed(level, tone_frame(-40, 480 * size_t(i)));
    }
  }
  ASSERT_TRUE(level.gated_target_since());
  EXPECT_NEAR(*level.gated_target_since(), 34 * 480 / 16000.0, 1e-12);
  EXPECT_NE(level.summary().find("-37 dBFS target used (from 1.0 s)"), std::string::npos);
}

TEST(InputLevel, SoftLimiter) {
  EXPECT_NEAR(soft_limit(0.8), 0.5 + 0.5 * std::tanh(0.6), 1e-12);
  EXPECT_NEAR(soft_limit(0.8), 0.768, 0.001);
  EXPECT_NEAR(soft_limit(-0.8), -0.768, 0.001);
  EXPECT_EQ(soft_limit(0.5), 0.5);
  EXPECT_EQ(soft_limit(-0.3), -0.3);
  EXPECT_LT(soft_limit(2.0), 1.0);
  EXPECT_LE(soft_limit(100.0), 1.0);
}

TEST(InputLevel, WithoutGainLoudFloatSamplesPassUnchanged) {
  InputLevel level;
  std::vector<float> frame(480, 1.5f);
  level.process(frame);
  EXPECT_EQ(frame, std::vector<float>(480, 1.5f));
}

TEST(InputLevel, TrailingPartialFrameIsLeftAlone) {
  InputLevel level;
  std::mt19937 rng(4);
  for (int i = 0; i < 100; ++i) feed(level, noise_frame(-85, rng));
  for (int i = 0; i < 200; ++i) feed(level, tone_frame(-60, 480 * size_t(i)));
  ASSERT_GT(level.current_gain_db(), 1.0);
  std::vector<float> block(500, 0.01f);
  level.process(block);
  EXPECT_GT(block[479], 0.01f);
  for (size_t i = 480; i < 500; ++i) EXPECT_EQ(block[i], 0.01f);
}

}  // namespace
}  // namespace vireth::audio
