// The canary encoder: its frame count and position table, the geometry it supports, the names
// it gives the block outputs, and the width of its output.
#include <gtest/gtest.h>

#include "canary_test_util.h"
#include "log_capture.h"
#include "tensor/graph.h"
#include "tensor/tensor.h"

namespace transcribe::canary::test {
namespace {

using transcribe::test::LogCapture;

TEST(CanaryEncoder, FrameCount) {
  const struct {
    int32_t frames, factor, want;
  } cases[] = {{1, 8, 1}, {8, 8, 1}, {9, 8, 2}, {17, 8, 3}, {0, 8, 0}, {5, 0, 0}, {7, 1, 7}, {17, 4, 5}, {10, 3, 3}};
  for (const auto& c : cases) EXPECT_EQ(encoder_frame_count(c.frames, c.factor), c.want) << c.frames << "/" << c.factor;
}

TEST(CanaryEncoder, PositionTable) {
  std::vector<float> table, inv;
  rel_position_table(4, 1, table, inv);  // one row, relative position 0
  EXPECT_EQ(table, (std::vector<float>{0.0f, 1.0f, 0.0f, 1.0f}));
  rel_position_table(4, 3, table, inv);  // rows for +1, 0, −1
  ASSERT_EQ(table.size(), size_t{12});
  const float f1 = std::exp(-9.2103405f / 4.0f * 2.0f);
  EXPECT_FLOAT_EQ(table[0], std::sin(1.0f));
  EXPECT_FLOAT_EQ(table[1], std::cos(1.0f));
  EXPECT_FLOAT_EQ(table[2], std::sin(f1));
  EXPECT_FLOAT_EQ(table[4], 0.0f);
  EXPECT_FLOAT_EQ(table[5], 1.0f);
  EXPECT_FLOAT_EQ(table[8], -std::sin(1.0f));
  rel_position_table(1, 3, table, inv);  // too narrow for a pair: zeros
  EXPECT_EQ(table, std::vector<float>(3, 0.0f));
}

struct Built {
  vt::Context* ctx = vt::init({size_t{16} << 20, nullptr, true});
  CanaryEncoderGraph g;
  ~Built() { vt::free(ctx); }
  bool named(const std::string& name) const { return vt::get_tensor(ctx, name.c_str()) != nullptr; }
};

void build(const Loaded& l, int32_t frames, Built& b) {
  const CanaryModel& m = model_of(l);
  b.g = build_encoder_graph(b.ctx, m.weights, m.hparams, frames, 0, false, m.backend_name.c_str());
}

TEST(CanaryEncoder, BlockNamesAndOutputWidth) {
  const struct {
    const char* what;
    int blocks;
    bool proj;
    std::vector<int> named;
    int64_t width;
  } cases[] = {
      {"one block", 1, false, {0}, 16},
      {"two blocks", 2, false, {0, 1}, 16},
      {"24 blocks", 24, false, {0, 12, 23}, 16},
      {"projected", 2, true, {0, 1}, 16},
  };
  for (const auto& c : cases) {
    CanarySpec spec;
    spec.enc_layers = c.blocks;
    spec.encoder_decoder_proj = c.proj;
    if (c.proj) spec.enc_d_model = 32, spec.enc_d_ff = 64;
    Loaded l;
    open(write_fixture(spec, "names"), l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.what;
    for (const auto& [frames, t_prime] : {std::pair{1, 1}, std::pair{9, 2}, std::pair{8, 1}, std::pair{100, 13}}) {
      Built b;
      build(l, frames, b);
      ASSERT_NE(b.g.graph, nullptr) << c.what;
      EXPECT_EQ(b.g.out->ne[0], c.width) << c.what;
      EXPECT_EQ(b.g.out->ne[1], t_prime) << c.what << " " << frames;
      EXPECT_EQ(b.g.pos_emb_in->ne[1], 2 * t_prime - 1) << c.what;
      EXPECT_TRUE(b.named("enc.final")) << c.what;
      int n = 0;
      for (int i = 0; i < c.blocks; ++i) n += b.named("enc.block." + std::to_string(i) + ".out");
      EXPECT_EQ(n, static_cast<int>(c.named.size())) << c.what;
      for (int i : c.named) EXPECT_TRUE(b.named("enc.block." + std::to_string(i) + ".out")) << c.what << " " << i;
    }
    // Seeded weights decode up to the budget; the encoder output kept for the decoder is D × T′.
    const transcribe_status st = run_family(l, audio(0.5), nullptr);
    EXPECT_TRUE(st == TRANSCRIBE_OK || st == TRANSCRIBE_ERR_OUTPUT_TRUNCATED) << c.what << " " << st;
    EXPECT_EQ(session_of(l).enc_host.size(), size_t{16 * 7}) << c.what;
  }
}

TEST(CanaryEncoder, UnsupportedGeometryLoadsButDoesNotRun) {
  const struct {
    int factor, mels;
  } cases[] = {{4, 128}, {8, 80}};
  for (const auto& c : cases) {
    CanarySpec spec;
    spec.subsampling_factor = c.factor;
    spec.num_mels = c.mels;
    Loaded l;
    open(write_fixture(spec, "geometry"), l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.factor << "/" << c.mels;
    for (int attempt = 0; attempt < 2; ++attempt) {
      LogCapture logs;
      EXPECT_EQ(run_family(l, audio(0.5), nullptr), TRANSCRIBE_ERR_GGUF_LOAD);
      EXPECT_TRUE(logs.contains("canary encoder: unsupported geometry subsampling_factor=" + std::to_string(c.factor) +
                                " num_mels=" + std::to_string(c.mels) + " (only 8/128 implemented)"));
    }
  }
}

TEST(CanaryEncoder, InputTooLong) {
  CanarySpec spec = hello_world();
  spec.pos_emb_max_len = 10;  // 10 steps of 80 ms: 0.8 s
  Loaded l;
  open(write_fixture(spec, "long"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  LogCapture logs;
  EXPECT_EQ(run_family(l, audio(1.0), nullptr), TRANSCRIBE_ERR_AUDIO_TOO_LONG);
  EXPECT_TRUE(logs.contains("canary run: input too long \xE2\x80\x94 13 encoder frames exceed the 10 the model supports "
                            "(~1 s max). See transcribe_capabilities.max_audio_ms."));
  EXPECT_EQ(run_family(l, audio(0.7), nullptr), TRANSCRIBE_OK);
}

}  // namespace
}  // namespace transcribe::canary::test
