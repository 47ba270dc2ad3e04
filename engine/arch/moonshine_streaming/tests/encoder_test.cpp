// The streaming moonshine encoder against the PyTorch reference
// (engine/core/tests/reference/moonshine_streaming.py) on the same seeded weights, the
// sliding-window masks, the frame counts, and the refused inputs of encode_window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "encoder.h"
#include "fixtures.h"
#include "loaded_model.h"
#include "log_capture.h"
#include "moonshine_streaming_fixtures.h"
#include "moonshine_streaming_test_util.h"
#include "reference_io.h"

namespace transcribe::moonshine_streaming::test {
namespace {

using fixtures::MoonshineStreamingSpec;
using transcribe::test::Loaded;

TEST(MoonshineStreamingEncoder, MatchesPyTorch) {
  const struct {
    const char* what;
    void (*edit)(MoonshineStreamingSpec&);
    bool flash;
    int frames;  // input frames of frame_len samples
    float tol;
  } cases[] = {
      {"plain", [](MoonshineStreamingSpec&) {}, true, 37, 2e-5f},
      {"no flash", [](MoonshineStreamingSpec&) {}, false, 37, 2e-5f},
      {"narrow windows", [](MoonshineStreamingSpec& s) { s.windows = {3, 2, 2, 1}; }, false, 45, 2e-5f},
      {"each frame sees itself only",
       [](MoonshineStreamingSpec& s) { s.windows = {1, 1, 1, 1}; }, true, 20, 2e-5f},
      {"padded heads, wider encoder",
       [](MoonshineStreamingSpec& s) {
         s.enc_head_dim = 12;
         s.edit_keys = [](vt::gguf::Writer& w) { w.set<uint32_t>("stt.moonshine_streaming.pad_head_dim_to_multiple_of", 16); };
       },
       true, 29, 2e-5f},
      {"one input frame", [](MoonshineStreamingSpec&) {}, true, 1, 2e-5f},
      // The reference reads the rounded half weights; products are accumulated in single precision.
      {"half weights",
       [](MoonshineStreamingSpec& s) {
         s.weight_type = vt::Type::F16;
         s.conv_type = vt::Type::F16;
       },
       true, 37, 2e-5f},
  };
  for (const auto& c : cases) {
    MoonshineStreamingSpec spec;
    c.edit(spec);
    const std::string path = write_fixture(spec, std::string("enc_") + std::to_string(&c - cases));
    Loaded l;
    transcribe::test::load_file(path, l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.what;
    auto& s = *static_cast<MoonshineStreamingSession*>(l.session);
    s.enc_flash = c.flash;
    const auto audio = fixtures::noisy_tone(c.frames * spec.frame_len / 16000.0, 310.0, 5);
    std::vector<float> frames;
    int32_t T_enc = 0;
    ASSERT_EQ(encode_window(s, audio.data(), static_cast<int32_t>(audio.size()), false, frames, T_enc), TRANSCRIBE_OK)
        << c.what;
    EXPECT_EQ(T_enc, encoder_frames(static_cast<int64_t>(audio.size()), spec.frame_len)) << c.what;
    const auto want = transcribe::test::run_reference("moonshine_streaming.py", "run " + path,
                                                      {{"audio", {{static_cast<int64_t>(audio.size())}, audio}}});
    ASSERT_TRUE(want.count("enc.final")) << c.what;
    EXPECT_EQ(want.at("enc.final").shape, (std::vector<int64_t>{T_enc, spec.enc_d_model})) << c.what;
    transcribe::test::expect_close(frames, want.at("enc.final"), c.tol);
    EXPECT_GT(s.encode_us, 0) << c.what;
  }
}

TEST(MoonshineStreamingEncoder, FramesMasksAndRefusals) {
  const struct {
    int64_t n;
    int32_t T_enc;
  } counts[] = {{79, 0}, {80, 1}, {160, 1}, {240, 1}, {320, 1}, {400, 2}, {16000, 50}, {160000, 500}};
  for (const auto& c : counts) EXPECT_EQ(encoder_frames(c.n, 80), c.T_enc) << c.n;
  const float inf = INFINITY;
  const struct {
    int32_t left, right;
    std::vector<float> mask;  // 3 × 3, row = query
  } masks[] = {
      {1, 1, {0, -inf, -inf, -inf, 0, -inf, -inf, -inf, 0}},
      {2, 1, {0, -inf, -inf, 0, 0, -inf, -inf, 0, 0}},
      {1, 2, {0, 0, -inf, -inf, 0, 0, -inf, -inf, 0}},
      {16, 0, {0, -inf, -inf, 0, 0, -inf, 0, 0, 0}},
  };
  std::vector<float> got;
  for (const auto& m : masks) {
    fill_window_mask(got, 3, m.left, m.right);
    EXPECT_EQ(got, m.mask) << m.left << "," << m.right;
  }
  Loaded l;
  transcribe::test::load_file(write_fixture(MoonshineStreamingSpec{}, "refusals"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  auto& s = *static_cast<MoonshineStreamingSession*>(l.session);
  const auto audio = fixtures::noisy_tone(0.1, 200.0);
  std::vector<float> frames;
  int32_t T_enc = -1;
  transcribe::test::LogCapture logs;
  for (int32_t n : {120, 0, 79}) {
    EXPECT_EQ(encode_window(s, audio.data(), n, false, frames, T_enc), TRANSCRIBE_ERR_INVALID_ARGUMENT) << n;
    EXPECT_TRUE(logs.contains("moonshine_streaming encode_window: invalid n_samples=" + std::to_string(n) +
                              " (frame_len=80)"))
        << n;
  }
  EXPECT_EQ(T_enc, -1);
  vt::Context* ctx = vt::init({size_t{16} << 20, nullptr, true});
  const auto& m = s.smodel();
  EXPECT_EQ(build_encoder_graph(ctx, m.weights, m.hparams, 40, true).graph, nullptr);
  EXPECT_TRUE(logs.contains("moonshine_streaming encoder: input too short (n_samples=40 \xE2\x86\x92 T_enc=0)"));
  EXPECT_EQ(build_encoder_graph(ctx, m.weights, m.hparams, 120, true).graph, nullptr);
  EXPECT_TRUE(logs.contains("moonshine_streaming encoder: n_samples=120 not a multiple of frame_len=80 (caller must "
                            "right-pad before calling)"));
  EXPECT_EQ(build_encoder_graph(nullptr, m.weights, m.hparams, 80, true).graph, nullptr);
  EXPECT_TRUE(logs.contains_prefix("moonshine_streaming encoder: invalid arg (ctx="));
  const EncoderGraph g = build_encoder_graph(ctx, m.weights, m.hparams, 800, true);
  ASSERT_NE(g.graph, nullptr);
  EXPECT_EQ(g.T_enc, 3);
  ASSERT_EQ(g.masks.size(), 2u);
  EXPECT_EQ(vt::graph_get_tensor(g.graph, "enc.swa_mask.1"), g.masks[1]);
  vt::free(ctx);
}

}  // namespace
}  // namespace transcribe::moonshine_streaming::test
