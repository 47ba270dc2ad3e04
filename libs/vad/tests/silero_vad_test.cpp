// The Silero model on speech spoken by espeak-ng with silence around it: speech probabilities on
// the spoken part, none on the silence; the gate's pre-roll at the onset; errors and reset.
#include "vad/silero_vad.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <fstream>

#include "test_fixtures.h"
#include "vad/speech_gate.h"

namespace vireth::vad {
namespace {

std::filesystem::path model_path() {
  return test_fixtures::from_environment("VAD_MODEL", test_fixtures::source_dir() / "resources/models/silero_vad_v4.onnx");
}
std::filesystem::path speech_path() {
  return test_fixtures::from_environment("VAD_SPEECH_WAV", test_fixtures::binary_dir() / "libs/vad/speech_16k.wav");
}

// The fixture: 1 s of silence, the sentence, 1.5 s of silence, 16 kHz mono.
std::vector<float> speech_samples() {
  SF_INFO info{};
  SNDFILE* f = sf_open(speech_path().c_str(), SFM_READ, &info);
  EXPECT_NE(f, nullptr);
  if (!f) return {};
  EXPECT_EQ(info.samplerate, kSampleRate);
  EXPECT_EQ(info.channels, 1);
  std::vector<float> out(static_cast<std::size_t>(info.frames));
  sf_readf_float(f, out.data(), info.frames);
  sf_close(f);
  return out;
}

class SileroVadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VIRETH_SKIP_WITHOUT_FIXTURE(model_path());
    VIRETH_SKIP_WITHOUT_FIXTURE(speech_path());
    auto vad = SileroVad::create(model_path(), 0.3f);
    ASSERT_TRUE(vad.has_value()) << vad.error();
    vad_ = std::move(*vad);
  }
  std::unique_ptr<SileroVad> vad_;
};

TEST_F(SileroVadTest, SpeechOnTheSpokenPartOnly) {
  const auto samples = speech_samples();
  const std::size_t frames = samples.size() / kFrameSamples;
  const std::size_t speech_from = kSampleRate / kFrameSamples;                      // 1 s
  const std::size_t speech_to = frames - (kSampleRate * 3 / 2) / kFrameSamples;      // 1.5 s before the end
  std::size_t speech_frames = 0, silent_hits = 0, silent_frames = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    auto p = vad_->probability(std::span(samples).subspan(i * kFrameSamples, kFrameSamples));
    ASSERT_TRUE(p.has_value()) << p.error();
    EXPECT_GE(*p, 0.0f);
    EXPECT_LE(*p, 1.0f);
    const bool speech = *p > 0.3f;
    if (i >= speech_from && i < speech_to) {
      speech_frames += speech;
    } else if (i + 5 < speech_from || i > speech_to + 10) {  // away from the edges
      ++silent_frames;
      silent_hits += speech;
    }
  }
  EXPECT_EQ(silent_hits, 0u) << "of " << silent_frames << " silent frames";
  EXPECT_GT(speech_frames * 10, (speech_to - speech_from) * 6) << speech_frames << " of " << speech_to - speech_from;
}

TEST_F(SileroVadTest, GateReleasesThePreRollAtTheOnset) {
  const auto samples = speech_samples();
  SpeechGate gate(std::move(vad_), 15, 15, 2);
  for (std::size_t i = 0; i + kFrameSamples <= samples.size(); i += kFrameSamples) {
    auto v = gate.feed_frame(std::span(samples).subspan(i, kFrameSamples));
    ASSERT_TRUE(v.has_value()) << v.error();
    if (!v->is_speech()) continue;
    ASSERT_EQ(v->samples().size(), 16 * kFrameSamples) << "first release at frame " << i / kFrameSamples;
    const std::size_t first = i + kFrameSamples - 16 * kFrameSamples;
    EXPECT_TRUE(std::equal(v->samples().begin(), v->samples().end(), samples.begin() + static_cast<long>(first)));
    EXPECT_GE(i, std::size_t{kSampleRate} - 5 * kFrameSamples) << "onset inside the leading silence";
    return;
  }
  FAIL() << "no speech run started";
}

TEST_F(SileroVadTest, WrongLengthsEqualThresholdAndReset) {
  for (std::size_t n : {479u, 481u}) {
    std::vector<float> f(n, 0.0f);
    EXPECT_EQ(vad_->feed_frame(f).error(), "expected 480 samples, got " + std::to_string(n));
  }
  const auto samples = speech_samples();
  const auto frame = std::span(samples).subspan(kSampleRate + 8 * kFrameSamples, kFrameSamples);
  const float p = *vad_->probability(frame);
  vad_->reset();
  EXPECT_EQ(*vad_->probability(frame), p) << "reset starts again from zero state";
  auto at_threshold = SileroVad::create(model_path(), p);
  ASSERT_TRUE(at_threshold.has_value());
  EXPECT_FALSE((*at_threshold)->feed_frame(frame)->is_speech()) << "equal to the threshold is silence";
}

TEST(SileroVadCreate, BrokenModelsGiveTheCreationError) {
  const auto dir = std::filesystem::temp_directory_path() / ("vireth-vad-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "broken.onnx") << "not a model";
  for (const auto& path : {dir / "missing.onnx", dir / "broken.onnx"}) {
    auto vad = SileroVad::create(path, 0.3f);
    ASSERT_FALSE(vad.has_value());
    EXPECT_TRUE(vad.error().starts_with("Failed to create VAD: ")) << vad.error();
    EXPECT_GT(vad.error().size(), std::string("Failed to create VAD: ").size());
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vireth::vad
