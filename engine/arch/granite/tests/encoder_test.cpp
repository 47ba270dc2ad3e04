// The granite_speech encoder's host side: stacking mel pairs, attention blocks and their masks,
// projector windows, and the inputs the encoder graph takes.
#include <gtest/gtest.h>

#include <cmath>

#include "granite_test_util.h"

namespace transcribe::granite::test {
namespace {

TEST(GraniteEncoder, StacksMelPairsAndDropsAnOddFrame) {
  GraniteSpec spec;
  Loaded l;
  load(write_fixture(spec, "stack"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const MelFrontend& fe = *gm(l).frontend;
  const auto audio = tone(0.5);
  for (const int32_t n : {160 * 4, 160 * 5, 160 * 9 + 17}) {
    std::vector<float> mel;
    int mels = 0, frames = 0;
    ASSERT_EQ(fe.compute(audio.data(), static_cast<size_t>(n), mel, mels, frames, 1), TRANSCRIBE_OK);
    std::vector<float> stacked;
    int32_t T = 0;
    ASSERT_EQ(stack_mel_frames(fe, audio.data(), n, 1, stacked, T), TRANSCRIBE_OK);
    EXPECT_EQ(T, frames / 2) << n;
    ASSERT_EQ(stacked.size(), static_cast<size_t>(T) * 2 * static_cast<size_t>(mels));
    const size_t stride = mel.size() / static_cast<size_t>(mels);
    for (int32_t t = 0; t < T; ++t)
      for (int j = 0; j < mels; ++j) {
        const size_t row = static_cast<size_t>(t) * 2 * static_cast<size_t>(mels);
        EXPECT_EQ(stacked[row + static_cast<size_t>(j)], mel[static_cast<size_t>(j) * stride + 2 * static_cast<size_t>(t)]);
        EXPECT_EQ(stacked[row + static_cast<size_t>(mels + j)],
                  mel[static_cast<size_t>(j) * stride + 2 * static_cast<size_t>(t) + 1]);
      }
  }
  std::vector<float> stacked;
  int32_t T = 0;
  EXPECT_EQ(stack_mel_frames(fe, audio.data(), 100, 1, stacked, T), TRANSCRIBE_ERR_INVALID_ARGUMENT);  // one frame
  EXPECT_EQ(stack_mel_frames(fe, nullptr, 1000, 1, stacked, T), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(stack_mel_frames(fe, audio.data(), 0, 1, stacked, T), TRANSCRIBE_ERR_INVALID_ARGUMENT);
}

TEST(GraniteEncoder, BlocksMasksAndDistances) {
  const struct {
    int32_t T, S, blocks, last, pad;
  } cases[] = {{50, 200, 1, 50, 150}, {400, 200, 2, 200, 0}, {401, 200, 3, 1, 199}, {16, 8, 2, 8, 0}};
  for (const auto& c : cases) {
    const BlockLayout b = block_layout(c.T, c.S);
    EXPECT_EQ(b.n_blocks, c.blocks) << c.T;
    EXPECT_EQ(b.last, c.last) << c.T;
    EXPECT_EQ(b.pad, c.pad) << c.T;
    const std::vector<float> mask = last_block_mask(c.S, b.last);
    ASSERT_EQ(mask.size(), static_cast<size_t>(c.S) * static_cast<size_t>(c.S));
    for (int32_t i = 0; i < c.S; ++i)
      for (int32_t j = 0; j < c.S; ++j) {
        const float v = mask[static_cast<size_t>(i) * static_cast<size_t>(c.S) + static_cast<size_t>(j)];
        if (j < b.last) ASSERT_EQ(v, 0.0f) << c.T << " " << i << " " << j;
        else ASSERT_TRUE(std::isinf(v) && v < 0) << c.T << " " << i << " " << j;
      }
  }
  const std::vector<int32_t> d = attention_dists(3, 5);
  EXPECT_EQ(d, (std::vector<int32_t>{5, 4, 3, 6, 5, 4, 7, 6, 5}));
}

TEST(GraniteEncoder, ProjectorWindows) {
  const struct {
    int32_t T, W, ds, windows, audio, pad;
  } cases[] = {{16, 15, 5, 2, 6, 14}, {15, 15, 5, 1, 3, 0}, {1, 6, 2, 1, 3, 5}, {50, 6, 2, 9, 27, 4}};
  for (const auto& c : cases) {
    const WindowLayout w = window_layout(c.T, c.W, c.ds);
    EXPECT_EQ(w.n_windows, c.windows) << c.T;
    EXPECT_EQ(w.n_audio, c.audio) << c.T;
    EXPECT_EQ(w.pad, c.pad) << c.T;
  }
}

// The graph takes a zero pad only for a partial last block, and the block masks hide only the
// padding columns of the last block.
TEST(GraniteEncoder, GraphInputsFollowTheBlocks) {
  GraniteSpec spec;
  Loaded l;
  load(write_fixture(spec, "graph-inputs"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const GraniteModel& m = gm(l);
  for (const int32_t T : {16, 13}) {
    vt::Context* ctx = vt::init({8u << 20, nullptr, true});
    const EncoderGraph g = build_encoder_graph(ctx, m.weights, m.hparams, T);
    ASSERT_NE(g.graph, nullptr);
    EXPECT_EQ(g.zero_pad == nullptr, T % 8 == 0) << T;
    EXPECT_EQ(g.out->ne[0], m.hparams.prj_encoder_hidden_size);
    EXPECT_EQ(g.out->ne[1], T);
    vt::Sched* sched = vt::sched_new(const_cast<vt::Backend**>(m.backends.backends.data()),
                                     static_cast<int>(m.backends.backends.size()), 4096, false, true);
    ASSERT_TRUE(vt::sched_alloc_graph(sched, g.graph));
    const std::vector<float> features(static_cast<size_t>(T) * 32, 0.25f);
    fill_encoder_inputs(g, m.hparams.enc, features.data());
    std::vector<float> masks(static_cast<size_t>(vt::nelements(g.block_mask)));
    vt::backend_tensor_get(g.block_mask, masks.data(), 0, masks.size() * 4);
    size_t hidden = 0;
    for (float v : masks) hidden += std::isinf(v) ? 1 : 0;
    EXPECT_EQ(hidden, T % 8 == 0 ? 0u : static_cast<size_t>(8 - T % 8) * 8) << T;
    EXPECT_EQ(vt::sched_graph_compute(sched, g.graph), vt::Status::Success);
    std::vector<float> out(static_cast<size_t>(vt::nelements(g.out)));
    vt::backend_tensor_get(g.out, out.data(), 0, out.size() * 4);
    for (float v : out) ASSERT_TRUE(std::isfinite(v)) << T;
    vt::sched_free(sched);
    vt::free(ctx);
  }
}

}  // namespace
}  // namespace transcribe::granite::test
