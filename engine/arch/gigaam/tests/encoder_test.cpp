// The front end (transform, frame counts, features) and the encoder graph's inputs, names and
// attention choice.
#include <gtest/gtest.h>

#include <complex>

#include "gigaam_test_util.h"
#include "tensor/backend.h"

namespace transcribe::gigaam::test {
namespace {

TEST(GigaamFrontend, TransformMatchesTheDirectSum) {
  for (const int32_t N : {1, 2, 3, 8, 20, 320}) {
    std::vector<float> frame(2 * static_cast<size_t>(N)), out(8 * static_cast<size_t>(N));
    for (int32_t j = 0; j < N; ++j) frame[static_cast<size_t>(j)] = std::sin(0.37f * j) + 0.1f * static_cast<float>(j % 3);
    const std::vector<float> x(frame.begin(), frame.begin() + N);
    fft(frame.data(), N, out.data());
    for (int32_t k = 0; k < N; ++k) {
      std::complex<double> s = 0;
      for (int32_t j = 0; j < N; ++j) s += static_cast<double>(x[static_cast<size_t>(j)]) * std::polar(1.0, -2 * M_PI * k * j / N);
      EXPECT_NEAR(out[2 * static_cast<size_t>(k)], s.real(), 1e-3) << N << " " << k;
      EXPECT_NEAR(out[2 * static_cast<size_t>(k) + 1], s.imag(), 1e-3) << N << " " << k;
    }
  }
}

TEST(GigaamFrontend, FrameCountsAndValues) {
  Loaded l;
  load(GigaamSpec{}, "frontend", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const GigaamFrontend& fe = gm(l).frontend;
  const struct {
    int32_t samples;
    transcribe_status status;
    int32_t frames;
  } cases[] = {{320, TRANSCRIBE_OK, 1}, {319, TRANSCRIBE_ERR_INVALID_ARGUMENT, 0}, {16000, TRANSCRIBE_OK, 99},
               {479, TRANSCRIBE_OK, 1}, {480, TRANSCRIBE_OK, 2}};
  for (const auto& c : cases) {
    const auto audio = tone(static_cast<size_t>(c.samples));
    std::vector<float> mel;
    int32_t frames = -1;
    EXPECT_EQ(compute_log_mel(fe, audio.data(), c.samples, mel, frames), c.status) << c.samples;
    EXPECT_EQ(frames, c.frames) << c.samples;
    if (c.status != TRANSCRIBE_OK) continue;
    ASSERT_EQ(mel.size(), 16u * static_cast<size_t>(frames));
    for (const float v : mel) {
      EXPECT_GE(v, std::log(1e-9f));
      EXPECT_LE(v, std::log(1e9f));
    }
  }
  EXPECT_EQ(encoded_length(99), 25);
  EXPECT_EQ(encoded_length(50), 13);
  // Silence is clamped at the floor; a frame is channel-major (row m holds channel m).
  const std::vector<float> silence(480, 0.0f);
  std::vector<float> mel;
  int32_t frames = 0;
  ASSERT_EQ(compute_log_mel(fe, silence.data(), 480, mel, frames), TRANSCRIBE_OK);
  for (const float v : mel) EXPECT_FLOAT_EQ(v, std::log(1e-9f));
  std::vector<float> null_mel;
  EXPECT_EQ(compute_log_mel(fe, nullptr, 480, null_mel, frames), TRANSCRIBE_ERR_INVALID_ARGUMENT);
}

// The graph for B utterances: masks only for a padded batch, the attention form by back end,
// and the block names.
struct GraphCase {
  int32_t B;
  bool padded;
  const char* backend;
  bool masks, flash;
};

TEST(GigaamEncoder, MasksFlashAndNames) {
  Loaded l;
  GigaamSpec spec;
  spec.n_layers = 4;
  load(spec, "graph", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const GigaamModel& m = gm(l);
  const GraphCase cases[] = {{3, false, "CPU", false, false},
                             {3, true, "CPU", true, false},
                             {1, true, "Metal", false, true},
                             {2, true, "Metal", true, true},
                             {1, false, "BLAS CPU", false, false}};
  for (const auto& c : cases) {
    vt::Context* ctx = vt::init({size_t{4} << 20, nullptr, true});
    const GigaamEncoderOutputs g = build_encoder_graph(ctx, m.weights, m.hparams, 99, c.backend, c.B, c.padded);
    ASSERT_NE(g.graph, nullptr);
    EXPECT_EQ(g.mel_in->ne[0], 99);
    EXPECT_EQ(g.mel_in->ne[2], c.B);
    for (vt::Tensor* t : {g.mask_s1, g.mask_s2, g.attn_pad_mask, g.conv_pad_mask})
      EXPECT_EQ(t != nullptr, c.masks) << c.B << c.backend;
    if (c.masks) {
      EXPECT_EQ(g.mask_s1->ne[0], 50);
      EXPECT_EQ(g.mask_s2->ne[0], 25);
    }
    EXPECT_EQ(g.flash, c.flash) << c.backend;
    EXPECT_EQ(g.positions->ne[0], 25);
    EXPECT_EQ(g.encoded->ne[1], 25);
    EXPECT_EQ(g.out->ne[0], 25);
    EXPECT_EQ(g.mid_index, 1);
    EXPECT_EQ(g.last_index, 3);
    EXPECT_STREQ(vt::get_name(g.mid_out), "enc.block.1.out");
    EXPECT_STREQ(vt::get_name(g.block0_out), "enc.block.0.out");
    vt::free(ctx);
  }
  vt::Context* ctx = vt::init({size_t{4} << 20, nullptr, true});
  GigaamEncoderOutputs bad = build_encoder_graph(ctx, m.weights, m.hparams, 0, "CPU", 1, false);
  EXPECT_EQ(bad.mel_in, nullptr);
  bad = build_encoder_graph(nullptr, m.weights, m.hparams, 10, "CPU", 1, false);
  EXPECT_EQ(bad.graph, nullptr);
  vt::free(ctx);
}

TEST(GigaamEncoder, OneBlockAndNoBlock) {
  for (const int n : {1, 0}) {
    GigaamSpec spec;
    spec.n_layers = n;
    Loaded l;
    load(spec, "blocks", l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    vt::Context* ctx = vt::init({size_t{4} << 20, nullptr, true});
    const GigaamModel& m = gm(l);
    const GigaamEncoderOutputs g = build_encoder_graph(ctx, m.weights, m.hparams, 40, "CPU", 1, false);
    ASSERT_NE(g.graph, nullptr);
    EXPECT_EQ(g.mid_out, nullptr);
    if (n == 1) {
      EXPECT_EQ(g.mid_index, -1);
      EXPECT_EQ(g.last_index, 0);
      EXPECT_EQ(g.last_out, g.block0_out);
      EXPECT_NE(g.encoded, nullptr);
    } else {
      EXPECT_EQ(g.encoded, nullptr);
      EXPECT_EQ(g.out, g.subsample_out);
    }
    vt::free(ctx);
  }
}

// The subsampling masks of a padded batch: each utterance's row is 1 for its own frames only.
TEST(GigaamEncoder, SubsamplingMaskRows) {
  Loaded l;
  load(GigaamSpec{}, "masks", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  vt::Context* ctx = vt::init({size_t{1} << 16, nullptr, true});
  vt::Tensor* s1 = vt::new_tensor_3d(ctx, vt::Type::F32, 50, 1, 3);
  vt::Tensor* s2 = vt::new_tensor_3d(ctx, vt::Type::F32, 25, 1, 3);
  vt::Buffer* buf = vt::backend_alloc_ctx_tensors(ctx, gm(l).backends.backends.front());
  ASSERT_NE(buf, nullptr);
  const std::vector<int> frames = {99, 50, 99};
  fill_subsample_mask(3, frames, s1, 1);
  fill_subsample_mask(3, frames, s2, 2);
  for (const auto& [t, lens] : {std::pair{s1, std::vector<int>{50, 25, 50}}, std::pair{s2, std::vector<int>{25, 13, 25}}}) {
    std::vector<float> v(static_cast<size_t>(vt::nelements(t)));
    vt::backend_tensor_get(t, v.data(), 0, v.size() * sizeof(float));
    const int64_t L = t->ne[0];
    for (int b = 0; b < 3; ++b)
      for (int64_t i = 0; i < L; ++i)
        EXPECT_EQ(v[static_cast<size_t>(b * L + i)], i < lens[static_cast<size_t>(b)] ? 1.0f : 0.0f) << b << " " << i;
  }
  vt::backend_buffer_free(buf);
  vt::free(ctx);
}

}  // namespace
}  // namespace transcribe::gigaam::test
