// The log-mel front end, LFR stacking and CMVN: the edge cases, and both modes against the NumPy
// float64 version in reference/mel.py on seeded noise and a tone.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "onnx-speech/features/lfr.h"
#include "onnx-speech/features/mel.h"
#include "onnx/tests/model_builder.h"

namespace onnx_speech {
namespace {

// The two configurations in use.
MelConfig sense_voice_config() {
  return {.preemphasis = 0.97f, .n_mels = 80, .frame_length = 400, .hop_length = 160, .sample_rate = 16000,
          .low_freq = 20, .hann_window = false, .snip_edges = true, .raw_samples = true};
}

MelConfig gigaam_config() {
  return {.high_freq = 8000, .n_mels = 64, .frame_length = 320, .hop_length = 160, .sample_rate = 16000,
          .low_freq = 0, .hann_window = true};
}

std::vector<float> noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
  std::vector<float> v(n);
  for (float& x : v) x = dist(rng);
  return v;
}

std::vector<float> tone(std::size_t n, float hz) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = 0.3f * std::sin(2.0f * 3.14159265f * hz * static_cast<float>(i) / 16000.0f);
  return v;
}

TEST(MelTest, FbankFrameCounts) {
  MelConfig c = sense_voice_config();
  EXPECT_EQ(compute_mel(std::vector<float>(400, 0.1f), c).rows, 1u);
  EXPECT_EQ(compute_mel(std::vector<float>(559, 0.1f), c).rows, 1u);
  EXPECT_EQ(compute_mel(std::vector<float>(560, 0.1f), c).rows, 2u);
  const FeatureMatrix none = compute_mel(std::vector<float>(399, 0.1f), c);
  EXPECT_EQ(none.rows, 0u);
  EXPECT_EQ(none.cols, 80u);
  EXPECT_TRUE(none.data.empty());
  c.snip_edges = false;
  EXPECT_EQ(compute_mel(std::vector<float>(1, 0.1f), c).rows, 1u);
  EXPECT_EQ(compute_mel(std::vector<float>(160, 0.1f), c).rows, 1u);
  EXPECT_EQ(compute_mel(std::vector<float>(161, 0.1f), c).rows, 2u);
  EXPECT_EQ(compute_mel({}, c).rows, 0u);
  c.hop_length = 0;
  EXPECT_EQ(compute_mel(std::vector<float>(1000, 0.1f), c).rows, 0u);
}

TEST(MelTest, FloorsOfSilence) {
  const FeatureMatrix fbank = compute_mel(std::vector<float>(800, 0.0f), sense_voice_config());
  ASSERT_EQ(fbank.rows, 3u);
  for (float v : fbank.data) EXPECT_FLOAT_EQ(v, std::log(1e-10f));

  const FeatureMatrix spectrum = compute_mel(std::vector<float>(800, 0.0f), gigaam_config());
  ASSERT_EQ(spectrum.rows, 4u);
  ASSERT_EQ(spectrum.cols, 64u);
  for (float v : spectrum.data) EXPECT_FLOAT_EQ(v, std::log(1e-9f));
}

TEST(MelTest, SpectrogramValuesAreClampedAboveAndBelow) {
  std::vector<float> loud = noise(640, 3);
  for (float& x : loud) x *= 1e6f;
  const FeatureMatrix spectrum = compute_mel(loud, gigaam_config());
  ASSERT_EQ(spectrum.rows, 3u);
  for (float v : spectrum.data) EXPECT_FLOAT_EQ(v, std::log(1e9f));
  MelConfig c = gigaam_config();
  EXPECT_EQ(compute_mel(std::vector<float>(319, 1.0f), c).rows, 0u);
  EXPECT_EQ(compute_mel(std::vector<float>(320, 1.0f), c).rows, 1u);
}

TEST(MelTest, ScaledSamplesGiveEnergies32768SquaredTimesLarger) {
  MelConfig raw = sense_voice_config();
  MelConfig scaled = raw;
  scaled.raw_samples = false;
  const auto samples = noise(1200, 5);
  const FeatureMatrix a = compute_mel(samples, raw);
  const FeatureMatrix b = compute_mel(samples, scaled);
  ASSERT_EQ(a.data.size(), b.data.size());
  const double ln_ratio = 2.0 * std::log(32768.0);
  for (std::size_t i = 0; i < a.data.size(); ++i) {
    ASSERT_GT(a.data[i], std::log(1e-10f) + 1.0f);  // above the floor, so the ratio shows
    EXPECT_NEAR(b.data[i] - a.data[i], ln_ratio, 1e-3);
  }
}

TEST(MelTest, WindowsAndFilterbank) {
  const auto hann = mel_window(WindowKind::Hann, 4);
  EXPECT_FLOAT_EQ(hann[0], 0.0f);
  EXPECT_FLOAT_EQ(hann[2], 1.0f);  // periodic: the peak at N / 2
  const auto hamming = mel_window(WindowKind::Hamming, 5);
  EXPECT_FLOAT_EQ(hamming[0], 0.08f);
  EXPECT_FLOAT_EQ(hamming[4], 0.08f);  // symmetric
  EXPECT_FLOAT_EQ(hamming[2], 1.0f);

  // One band from 0 to 2100 Hz over a 2-point FFT at 1400 Hz: its centre lies on 700 Hz, bin 1.
  const FeatureMatrix one = mel_filterbank(1, 2, 1400, 0.0f, 2100.0f);
  ASSERT_EQ(one.rows, 1u);
  ASSERT_EQ(one.cols, 2u);
  EXPECT_EQ(one.at(0, 0), 0.0f);
  EXPECT_EQ(one.at(0, 1), 1.0f);

  const FeatureMatrix bank = mel_filterbank(80, 512, 16000, 20.0f, 8000.0f);
  ASSERT_EQ(bank.rows, 80u);
  ASSERT_EQ(bank.cols, 257u);
  for (std::size_t j = 0; j < bank.rows; ++j) {
    float peak = 0;
    for (std::size_t k = 0; k < bank.cols; ++k) peak = std::max(peak, bank.at(j, k));
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(peak, 0.0f) << "band " << j;
  }
}

TEST(LfrTest, StacksWindowsOfRows) {
  FeatureMatrix f{100, 3, {}};
  for (std::size_t i = 0; i < 300; ++i) f.data.push_back(static_cast<float>(i));
  const FeatureMatrix stacked = apply_lfr(f, 7, 6);
  EXPECT_EQ(stacked.rows, 16u);
  EXPECT_EQ(stacked.cols, 21u);
  // Row 2 is input rows 12 .. 18 side by side.
  for (std::size_t c = 0; c < 21; ++c) EXPECT_EQ(stacked.at(2, c), static_cast<float>(36 + c));

  FeatureMatrix seven{7, 3, std::vector<float>(f.data.begin(), f.data.begin() + 21)};
  EXPECT_EQ(apply_lfr(seven, 7, 6).rows, 1u);
  FeatureMatrix six{6, 3, std::vector<float>(18, 0.0f)};
  const FeatureMatrix none = apply_lfr(six, 7, 6);
  EXPECT_EQ(none.rows, 0u);
  EXPECT_EQ(none.cols, 21u);
  EXPECT_EQ(apply_lfr(f, 7, 0).rows, 0u);
}

TEST(LfrTest, CmvnScalesEveryColumn) {
  FeatureMatrix f{2, 2, {1, 2, 3, 4}};
  EXPECT_TRUE(apply_cmvn(f, std::vector<float>{-1, -2, 9}, std::vector<float>{2, 0.5f, 9}));
  EXPECT_EQ(f.data, (std::vector<float>{0, 0, 4, 1}));
  EXPECT_FALSE(apply_cmvn(f, std::vector<float>{1}, std::vector<float>{1, 1}));
  EXPECT_EQ(f.data, (std::vector<float>{0, 0, 4, 1}));
}

// The NumPy reference's result for the same samples and configuration.
FeatureMatrix reference(const std::vector<float>& samples, const nlohmann::json& config) {
  const auto dir = vonnx::testing::scratch_dir("onnx-speech-mel");
  const auto config_path = dir / "config.json", samples_path = dir / "samples.f32", out_path = dir / "out.f64";
  std::ofstream(config_path) << config.dump();
  std::ofstream(samples_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
  std::filesystem::remove(out_path);
  const auto script = vireth::test_fixtures::source_dir() / "libs/onnx-speech/tests/reference/mel.py";
  const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + config_path.string() + "' '" +
                              samples_path.string() + "' '" + out_path.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(out_path, std::ios::binary);
  std::uint64_t shape[2] = {0, 0};
  in.read(reinterpret_cast<char*>(shape), sizeof shape);
  std::vector<double> values(shape[0] * shape[1]);
  in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(double)));
  EXPECT_TRUE(in) << "no output from " << command;
  return {shape[0], shape[1], std::vector<float>(values.begin(), values.end())};
}

nlohmann::json config_json(const MelConfig& c) {
  return {{"high_freq", c.high_freq ? nlohmann::json(*c.high_freq) : nlohmann::json()},
          {"preemphasis", c.preemphasis ? nlohmann::json(*c.preemphasis) : nlohmann::json()},
          {"n_mels", c.n_mels},
          {"frame_length", c.frame_length},
          {"hop_length", c.hop_length},
          {"sample_rate", c.sample_rate},
          {"low_freq", c.low_freq},
          {"hann_window", c.hann_window},
          {"snip_edges", c.snip_edges},
          {"raw_samples", c.raw_samples}};
}

void expect_close(const FeatureMatrix& got, const FeatureMatrix& want, const std::string& what) {
  ASSERT_EQ(got.rows, want.rows) << what;
  ASSERT_EQ(got.cols, want.cols) << what;
  std::size_t bad = 0;
  for (std::size_t i = 0; i < got.data.size(); ++i) {
    const double tolerance = 1e-4 * std::max(1.0, std::abs(static_cast<double>(want.data[i])));
    if (std::abs(static_cast<double>(got.data[i]) - want.data[i]) > tolerance && bad++ < 5) {
      ADD_FAILURE() << what << ": value " << i << " is " << got.data[i] << ", the reference " << want.data[i];
    }
  }
  EXPECT_EQ(bad, 0u) << what;
}

TEST(MelReferenceTest, BothModesLfrAndCmvnMatchNumPy) {
  std::vector<float> mixed = tone(8000, 440.0f);
  const auto hiss = noise(8000, 11);
  for (std::size_t i = 0; i < mixed.size(); ++i) mixed[i] += 0.05f * hiss[i];
  struct Case {
    std::string name;
    MelConfig config;
    std::vector<float> samples;
  };
  MelConfig unsnipped = sense_voice_config();
  unsnipped.snip_edges = false;
  unsnipped.raw_samples = false;
  MelConfig hann_fbank = sense_voice_config();
  hann_fbank.hann_window = true;
  hann_fbank.high_freq = 7000;
  MelConfig hamming_spectrum = gigaam_config();
  hamming_spectrum.hann_window = false;
  hamming_spectrum.high_freq.reset();
  const Case cases[] = {
      {"fbank noise", sense_voice_config(), noise(16000, 1)},
      {"fbank tone", sense_voice_config(), mixed},
      {"fbank unsnipped, scaled", unsnipped, noise(5001, 2)},
      {"fbank hann", hann_fbank, mixed},
      {"spectrogram noise", gigaam_config(), noise(16000, 4)},
      {"spectrogram tone", gigaam_config(), mixed},
      {"spectrogram hamming", hamming_spectrum, noise(3333, 6)},
  };
  for (const auto& c : cases) {
    expect_close(compute_mel(c.samples, c.config), reference(c.samples, config_json(c.config)), c.name);
  }

  // SenseVoice's post-processing: LFR 7 / 6, then CMVN over the 560 stacked columns.
  std::vector<float> neg_mean(560), inv_std(560);
  for (std::size_t i = 0; i < 560; ++i) {
    neg_mean[i] = -2.0f + 0.01f * static_cast<float>(i % 37);
    inv_std[i] = 0.5f + 0.003f * static_cast<float>(i % 53);
  }
  FeatureMatrix features = apply_lfr(compute_mel(mixed, sense_voice_config()), 7, 6);
  ASSERT_TRUE(apply_cmvn(features, neg_mean, inv_std));
  nlohmann::json config = config_json(sense_voice_config());
  config["lfr"] = {7, 6};
  config["cmvn"] = {neg_mean, inv_std};
  expect_close(features, reference(mixed, config), "lfr and cmvn");
}

}  // namespace
}  // namespace onnx_speech
