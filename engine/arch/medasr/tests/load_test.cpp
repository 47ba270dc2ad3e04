// Loading medasr files: the variant and capabilities, the key checks and the refused files, the
// front-end tables, the folded batch norm and the frame arithmetic.
#include <gtest/gtest.h>

#include "gigaam_fixtures.h"
#include "load_errors.h"
#include "medasr_test_util.h"
#include "tensor/backend.h"

namespace transcribe::medasr::test {
namespace {

std::vector<float> host_of(const vt::Tensor* t) {
  std::vector<float> v(static_cast<size_t>(vt::nelements(t)));
  vt::backend_tensor_get(t, v.data(), 0, v.size() * sizeof(float));
  return v;
}

TEST(MedasrLoad, VariantCapabilitiesAndFrontEnd) {
  for (const auto& [variant, expected] : {std::pair{"", "medasr"}, {"medasr-en", "medasr-en"}}) {
    MedasrSpec spec;
    spec.variant = variant;
    Loaded l;
    load(spec, "variant", l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << variant;
    const MedAsrModel& m = mm(l);
    EXPECT_EQ(m.variant, expected);
    EXPECT_EQ(m.caps.sample_rate, 16000);
    EXPECT_EQ(m.caps.timestamps, TRANSCRIBE_TIMESTAMPS_TOKEN);
    EXPECT_EQ(m.caps.lang_detect, 0);
    EXPECT_EQ(m.caps.streaming, 0);
    EXPECT_EQ(m.caps.max_audio_ms, 200000);  // 40 ms frames × 5000 positions
    EXPECT_NE(m.features & 8u, 0u);
    EXPECT_EQ(m.params.ctc_vocab_size, static_cast<int32_t>(fixtures::medasr_pieces(spec).size()));
    ASSERT_EQ(m.bn_scale.size(), 2u);
    EXPECT_EQ(m.bn_shift[1].size(), 16u);
    ASSERT_TRUE(m.frontend_config.has_value());
    const FrontendConfig& c = *m.frontend_config;
    EXPECT_EQ(c.pad_mode, "none");
    EXPECT_EQ(c.normalize, "none");
    EXPECT_EQ(c.pre_emphasis, 0.0f);
    EXPECT_EQ(c.f_min, 125.0f);
    EXPECT_EQ(c.f_max, 7500.0f);
    EXPECT_EQ(c.log_clamp_min, 1e-5f);
    EXPECT_EQ(c.window_values.size(), 320u);
    // Each filter's bins are contiguous: filter m peaks at its own bin, the file holds the mels of
    // one bin together.
    const std::vector<float> by_bin = host_of(m.weights.mel_filterbank);
    ASSERT_EQ(c.mel_filterbank.size(), 16u * 161u);
    for (size_t mel : {0u, 7u, 15u}) {
      const auto row = c.mel_filterbank.begin() + static_cast<std::ptrdiff_t>(mel * 161);
      const size_t peak = static_cast<size_t>(std::max_element(row, row + 161) - row);
      EXPECT_NEAR(static_cast<double>(peak), 1.0 + 159.0 * (static_cast<double>(mel) + 0.5) / 16.0, 1.0) << mel;
      EXPECT_EQ(row[static_cast<std::ptrdiff_t>(peak)], by_bin[peak * 16 + mel]) << mel;
    }
  }
}

std::string write_broken(const MedasrSpec& spec, const std::string& name) { return write_fixture(spec, name); }

TEST(MedasrLoad, RefusedFiles) {
  const std::string e = "stt.medasr.encoder.";
  const struct {
    const char* what;
    E::Edit edit;
    std::string message;
  } cases[] = {
      {"stride 1", E::set<uint32_t>(e + "sub_stride", 1),
       "medasr: unsupported subsampling shape (n_layers=2, stride=1) \xE2\x80\x94 only 2 stride-2 convs implemented"},
      {"three convolutions", E::set<uint32_t>(e + "sub_n_layers", 3),
       "medasr: unsupported subsampling shape (n_layers=3, stride=2) \xE2\x80\x94 only 2 stride-2 convs implemented"},
      {"linear rope", E::str(e + "rope_type", "linear"), "medasr: unsupported rope_type=linear (expected default)"},
      {"heads do not divide",
       fixtures::edits::both(E::set<uint32_t>(e + "hidden", 512), E::set<uint32_t>(e + "n_heads", 6)),
       "medasr: invariant hidden % n_heads != 0 (hidden=512, n_heads=6)"},
      {"no heads", E::set<uint32_t>(e + "n_heads", 0), "medasr: invariant hidden % n_heads != 0 (hidden=16, n_heads=0)"},
      {"mel count", E::set<uint32_t>(e + "num_mel_bins", 20), "medasr: num_mel_bins (20) != frontend num_mels (16)"},
      {"missing key", E::omit(e + "ff_residual_w1"),
       "medasr: required KV \"stt.medasr.encoder.ff_residual_w1\" missing or wrong type"},
      {"mistyped key", E::set<uint32_t>(e + "layer_norm_eps", 1),
       "medasr: required KV \"stt.medasr.encoder.layer_norm_eps\" missing or wrong type"},
      {"missing front-end key", E::omit("stt.frontend.mel_upper_hz"),
       "medasr: required KV \"stt.frontend.mel_upper_hz\" missing or wrong type"},
      {"missing running variance", E::drop("enc.blocks.1.conv_bn.running_var"),
       "medasr: missing tensor \"enc.blocks.1.conv_bn.running_var\""},
      {"quantised depthwise", E::type("enc.blocks.0.conv_depthwise.weight", vt::Type::BF16),
       "medasr: tensor \"enc.blocks.0.conv_depthwise.weight\" type mismatch: expected one of {f32,f16}, got bf16"},
      {"head of another vocabulary", E::shape("ctc.proj.weight", {1, 16, 5}),
       "medasr: tensor \"ctc.proj.weight\" shape mismatch: expected ne[2]=9, got 5"},
      {"filterbank by mel", E::shape("frontend.mel_filterbank", {161, 16}),
       "medasr: tensor \"frontend.mel_filterbank\" shape mismatch: expected ne[0]=16, got 161"},
  };
  transcribe::test::expect_load_errors(cases, write_broken);
}

// scale = weight / sqrt(var + 1e-5) and shift = bias − mean · scale, from the tensors the file
// keeps loaded; a variance of 0 leaves only the epsilon.
TEST(MedasrLoad, BatchNormFoldedAtLoad) {
  MedasrSpec spec;
  spec.tensor_values["enc.blocks.0.conv_bn.running_var"] = 0.0f;
  Loaded l;
  load(spec, "bn", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const MedAsrModel& m = mm(l);
  for (size_t b = 0; b < 2; ++b) {
    const MedAsrBlockWeights& w = m.weights.blocks[b];
    const auto weight = host_of(w.bn_weight), bias = host_of(w.bn_bias), mean = host_of(w.bn_mean),
               var = host_of(w.bn_var);
    for (size_t c = 0; c < 16; ++c) {
      const double scale = weight[c] / std::sqrt(static_cast<double>(var[c]) + 1e-5);
      EXPECT_NEAR(m.bn_scale[b][c], scale, 1e-5 * std::abs(scale)) << b << " " << c;
      EXPECT_NEAR(m.bn_shift[b][c], bias[c] - mean[c] * scale, 1e-4) << b << " " << c;
    }
  }
  EXPECT_NEAR(m.bn_scale[0][3], host_of(m.weights.blocks[0].bn_weight)[3] / std::sqrt(0.00001), 1e-2);

  MedAsrModel bare;
  bare.params.n_layers = 2;
  bare.params.hidden = 16;
  std::vector<RawBatchNorm> raw(1);
  LogCapture logs;
  EXPECT_EQ(fuse_batch_norm(bare.params, raw, bare), TRANSCRIBE_ERR_GGUF_LOAD);
  EXPECT_TRUE(logs.contains("medasr fuse_batch_norm: raw BN catalog size 1 != n_layers 2"));
  raw.assign(2, {});
  EXPECT_EQ(fuse_batch_norm(bare.params, raw, bare), TRANSCRIBE_ERR_GGUF_LOAD);
  EXPECT_TRUE(logs.contains("medasr fuse_batch_norm: missing raw BN tensor at layer 0"));
  bare.params.n_layers = 0;
  EXPECT_EQ(fuse_batch_norm(bare.params, raw, bare), TRANSCRIBE_ERR_INVALID_ARGUMENT);
}

TEST(MedasrLoad, FrameArithmetic) {
  const struct {
    int hop, rate, stride, convs, positions;
    int64_t frame_ms, max_ms;
  } cases[] = {
      {160, 16000, 2, 2, 5000, 40, 200000},  // the supported shape
      {320, 16000, 2, 2, 100, 80, 8000},
      {160, 16000, 0, 2, 10, 40, 400},  // no stride: taken as 4
      {0, 16000, 2, 2, 5000, 0, 0},
      {160, 0, 2, 2, 5000, 0, 0},
      {160, 16000, 2, 2, 0, 40, 0},
  };
  for (const auto& c : cases) {
    MedAsrParams p;
    p.fe.hop_length = c.hop;
    p.fe.sample_rate = c.rate;
    p.sub_stride = c.stride;
    p.sub_n_layers = c.convs;
    p.max_pos_emb = c.positions;
    EXPECT_EQ(ms_per_encoder_frame(p), c.frame_ms) << c.hop << " " << c.rate << " " << c.stride;
    EXPECT_EQ(max_audio_ms(p), c.max_ms) << c.hop << " " << c.rate << " " << c.positions;
  }
  // conv(x) = 0 below the kernel, else (x − k) / 2 + 1; fewer than 3k − 2 frames give none.
  const struct {
    int32_t frames, kernel, t_enc;
  } lengths[] = {{6, 3, 0}, {7, 3, 1}, {8, 3, 1}, {11, 3, 2}, {98, 3, 23}, {12, 5, 0}, {13, 5, 1}, {0, 3, 0}};
  for (const auto& c : lengths) EXPECT_EQ(encoder_frames(c.frames, c.kernel), c.t_enc) << c.frames << " " << c.kernel;
}

TEST(MedasrLoad, SessionOnlyForItsOwnRow) {
  transcribe_session* s = nullptr;
  EXPECT_EQ(init_context(nullptr, nullptr, &s), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  const std::string path = testing::TempDir() + "/medasr-foreign.gguf";
  ASSERT_TRUE(fixtures::write_gigaam(fixtures::GigaamSpec{}, path).has_value());
  Loaded foreign;
  transcribe::test::load_file(path, foreign, 1);
  ASSERT_EQ(foreign.status, TRANSCRIBE_OK);
  EXPECT_EQ(init_context(foreign.model, nullptr, &s), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(s, nullptr);
  Loaded own;
  load(MedasrSpec{}, "own-row", own);
  ASSERT_EQ(own.status, TRANSCRIBE_OK);
  EXPECT_EQ(init_context(own.model, nullptr, &s), TRANSCRIBE_OK);
  transcribe_session_free(s);
}

}  // namespace
}  // namespace transcribe::medasr::test
