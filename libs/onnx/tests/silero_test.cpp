// The real Silero voice-activity models: speech made with espeak-ng scores high, silence and low
// noise score low, and the recurrent state carries from frame to frame.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "model_builder.h"

namespace vonnx {
namespace {

namespace fs = std::filesystem;

fs::path model_path(const char* file) { return vireth::test_fixtures::source_dir() / "resources" / "models" / file; }

// Samples of a 16-bit mono PCM WAV file, scaled to [-1, 1).
std::vector<float> read_wav(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples;
  for (size_t pos = 12; pos + 8 <= bytes.size();) {
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + pos + 4, 4);
    if (bytes.compare(pos, 4, "data") == 0) {
      const size_t n = std::min<size_t>(size, bytes.size() - pos - 8) / 2;
      for (size_t i = 0; i < n; ++i) {
        int16_t v = 0;
        std::memcpy(&v, bytes.data() + pos + 8 + 2 * i, 2);
        samples.push_back(static_cast<float>(v) / 32768.0f);
      }
      break;
    }
    pos += 8 + size + (size & 1);
  }
  return samples;
}

// Speech synthesised once per test run into the build tree.
const std::vector<float>& speech() {
  static const std::vector<float> samples = [] {
    const fs::path dir = testing::scratch_dir("silero");
    const fs::path raw = dir / "speech-raw.wav";
    const fs::path wav = dir / "speech-16k.wav";
    const std::string cmd = "espeak-ng -w '" + raw.string() +
                            "' 'Hello there. This sentence is spoken to test the voice activity detector.' && "
                            "sox '" + raw.string() + "' -r 16000 -c 1 -b 16 '" + wav.string() + "' gain -3 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return std::vector<float>{};
    return read_wav(wav);
  }();
  return samples;
}

class Vad {
 public:
  explicit Vad(Session& s) : session_(s) { reset(); }
  void reset() {
    h_ = Tensor::zeros(ElementType::Float, {2, 1, 64});
    c_ = Tensor::zeros(ElementType::Float, {2, 1, 64});
  }
  // Speech probability of one 480-sample frame; the state outputs become the next inputs.
  float step(std::span<const float> frame) {
    auto r = session_.run({{"input", Tensor::from(frame, {1, 480})},
                           {"sr", Tensor::from<int64_t>({16000}, {1})},
                           {"h", h_},
                           {"c", c_}});
    EXPECT_TRUE(r) << r.error().message;
    if (!r) return -1.0f;
    h_ = *r->find("hn");
    c_ = *r->find("cn");
    EXPECT_EQ(h_.shape(), (Shape{2, 1, 64}));
    EXPECT_EQ(c_.size(), 128);
    return r->find("output")->values<float>()[0];
  }
  std::vector<float> run(const std::vector<float>& audio) {
    std::vector<float> p;
    for (size_t i = 0; i + 480 <= audio.size(); i += 480) p.push_back(step(std::span(audio).subspan(i, 480)));
    return p;
  }
  const Tensor& h() const { return h_; }

 private:
  Session& session_;
  Tensor h_, c_;
};

class SileroV4 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SessionOptions options;
    options.intra_op_threads = 1;
    options.inter_op_threads = 1;
    options.optimization = OptimizationLevel::Layout;
    auto s = Session::from_file(model_path("silero_vad_v4.onnx"), options);
    if (s) session_ = new Session(std::move(*s));
  }
  void SetUp() override {
    VIRETH_SKIP_WITHOUT_FIXTURE(model_path("silero_vad_v4.onnx"));
    ASSERT_NE(session_, nullptr) << "the model did not load";
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }
  static Session* session_;
};
Session* SileroV4::session_ = nullptr;

TEST_F(SileroV4, DeclaresTheModelContract) {
  const auto& in = session_->inputs();
  ASSERT_EQ(in.size(), 4u);
  EXPECT_EQ(in[0].name, "input");
  EXPECT_EQ(in[1].name, "sr");
  EXPECT_EQ(in[1].element_type, ElementType::Int64);
  EXPECT_EQ(in[2].shape, (Shape{2, -1, 64}));
  ASSERT_EQ(session_->outputs().size(), 3u);
  EXPECT_EQ(session_->outputs()[0].name, "output");
  EXPECT_EQ(session_->outputs()[1].name, "hn");
  EXPECT_EQ(session_->outputs()[2].name, "cn");
}

TEST_F(SileroV4, ScoresSpeechHighAndSilenceOrNoiseLow) {
  const auto& audio = speech();
  ASSERT_GT(audio.size(), 16000u) << "espeak-ng or sox failed";
  Vad vad(*session_);
  const auto p = vad.run(audio);
  const float best = *std::max_element(p.begin(), p.end());
  const auto speechy = std::count_if(p.begin(), p.end(), [](float v) { return v > 0.5f; });
  EXPECT_GT(best, 0.9f);
  EXPECT_GT(speechy, static_cast<long>(p.size() / 4));

  vad.reset();
  const auto quiet = vad.run(std::vector<float>(480 * 50, 0.0f));
  EXPECT_LT(*std::max_element(quiet.begin(), quiet.end()), 0.1f);

  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-0.003f, 0.003f);
  std::vector<float> noise(480 * 50);
  for (float& v : noise) v = dist(rng);
  vad.reset();
  const auto noisy = vad.run(noise);
  EXPECT_LT(*std::max_element(noisy.begin(), noisy.end()), 0.2f);
}

TEST_F(SileroV4, CarriesStateAcrossFrames) {
  const auto& audio = speech();
  ASSERT_GT(audio.size(), 16000u);
  const std::span<const float> frame(audio.data() + 480 * 20, 480);
  Vad carried(*session_);
  carried.run(std::vector<float>(audio.begin(), audio.begin() + 480 * 20));
  const float with_history = carried.step(frame);
  Vad fresh(*session_);
  const float without_history = fresh.step(frame);
  EXPECT_GT(std::abs(with_history - without_history), 1e-4f);
  // The same inputs give the same result: nothing else is kept between runs.
  Vad again(*session_);
  EXPECT_EQ(again.step(frame), without_history);
  float sum = 0;
  for (float v : fresh.h().values<float>()) sum += std::abs(v);
  EXPECT_GT(sum, 0.0f);
}

TEST(SileroV5, LoadsAndRuns) {
  VIRETH_SKIP_WITHOUT_FIXTURE(model_path("silero_vad_v5.onnx"));
  auto s = Session::from_file(model_path("silero_vad_v5.onnx"));
  ASSERT_TRUE(s) << s.error().message;
  const auto& audio = speech();
  ASSERT_GT(audio.size(), 16000u);
  Tensor state = Tensor::zeros(ElementType::Float, {2, 1, 128});
  float best = 0.0f, quiet = 1.0f;
  for (size_t i = 0; i + 512 <= audio.size(); i += 512) {
    auto r = s->run({{"input", Tensor::from(std::span<const float>(audio.data() + i, 512), {1, 512})},
                     {"state", state},
                     {"sr", Tensor::scalar<int64_t>(16000)}});
    ASSERT_TRUE(r) << r.error().message;
    state = r->at(1).value;
    ASSERT_EQ(state.shape(), (Shape{2, 1, 128}));
    best = std::max(best, r->at(0).value.values<float>()[0]);
  }
  state = Tensor::zeros(ElementType::Float, {2, 1, 128});
  for (int i = 0; i < 20; ++i) {
    auto r = s->run({{"input", Tensor::zeros(ElementType::Float, {1, 512})}, {"state", state}, {"sr", Tensor::scalar<int64_t>(16000)}});
    ASSERT_TRUE(r) << r.error().message;
    state = r->at(1).value;
    quiet = std::min(quiet, 1.0f - r->at(0).value.values<float>()[0]);
  }
  EXPECT_GT(best, 0.9f);
  EXPECT_GT(quiet, 0.9f);
}

}  // namespace
}  // namespace vonnx
