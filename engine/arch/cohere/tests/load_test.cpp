// Loading cohere_asr files: the keys and their checks, the catalogue, the front end, the three
// weight preparations and the session settings.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "backend.h"
#include "cohere_test_util.h"
#include "fixture_edits.h"
#include "load_errors.h"
#include "log_capture.h"
#include "tensor/backend.h"
#include "tensor/gguf/file.h"

namespace transcribe::cohere::test {
namespace {

using E = fixtures::Edits<CohereSpec>;
using transcribe::test::LogCapture;

std::string write_broken(const CohereSpec& spec, const std::string& name) { return write_fixture(spec, name); }

TEST(CohereLoad, RefusesBrokenFiles) {
  const E::Edit no_eos = [](CohereSpec& s) { s.with_eos = false; };
  const E::Edit wide_embedding = E::shape("dec.embed.token.weight", {17, 16});
  const E::Edit wide_f16_embedding = [](CohereSpec& s) {
    E::shape("dec.embed.token.weight", {17, 16})(s);
    E::type("dec.embed.token.weight", vt::Type::F16)(s);
  };
  const struct {
    const char* what;
    E::Edit edit;
    std::string message;
  } cases[] = {
      {"pad mode none", E::str("stt.frontend.pad_mode", "none"),
       "cohere: unsupported frontend pad_mode \"none\" (only \"reflect\" and \"constant\" are implemented)"},
      {"symmetric window", E::str("stt.frontend.window", "hann_symmetric"),
       "cohere: unsupported frontend window \"hann_symmetric\" (only \"hann\" is implemented)"},
      {"missing key", E::omit("stt.cohere.encoder.d_ff"),
       "cohere: required KV \"stt.cohere.encoder.d_ff\" missing or wrong type"},
      {"retyped key", E::set<int32_t>("stt.frontend.dither", 0),
       "cohere: required KV \"stt.frontend.dither\" missing or wrong type"},
      {"retyped optional key", E::set<uint32_t>("stt.cohere.head.log_softmax", 1),
       "cohere: optional KV \"stt.cohere.head.log_softmax\" has wrong type"},
      {"no end-of-stream id", no_eos,
       "cohere: GGUF tokenizer has no eos_token_id -- regenerate with an up-to-date converter"},
      {"wide embedding", wide_embedding, "cohere: dec.embed.token.weight ne[0]=17, expected 16"},
      {"wide F16 embedding", wide_f16_embedding, "cohere: dec.embed.token.weight ne[0]=17, expected 16"},
      {"no embedding", E::drop("dec.embed.token.weight"), "cohere: missing tensor \"dec.embed.token.weight\""},
      {"no position bias", E::drop("enc.blocks.1.attn.pos_bias_u"),
       "cohere: missing tensor \"enc.blocks.1.attn.pos_bias_u\""},
      {"quantised norm", E::type("dec.final_norm.weight", vt::Type::F16),
       "cohere: tensor \"dec.final_norm.weight\" type mismatch: expected one of {f32}, got f16"},
      {"zero encoder width", E::set<uint32_t>("stt.cohere.encoder.d_model", 0),
       "cohere: encoder hparams must be positive"},
      {"encoder heads", E::set<uint32_t>("stt.cohere.encoder.n_heads", 3),
       "cohere: encoder d_model (16) not divisible by n_heads (3)"},
      {"decoder heads", E::set<uint32_t>("stt.cohere.decoder.n_heads", 5),
       "cohere: decoder hidden (16) not divisible by n_heads (5)"},
      {"activation", E::str("stt.cohere.decoder.activation", "gelu"),
       "cohere: unsupported decoder activation \"gelu\" (only relu, silu, swish are implemented)"},
      {"window longer than FFT", E::set<uint32_t>("stt.frontend.win_length", 600),
       "cohere: \"stt.frontend.win_length\" is 600, out of range [1, 512]"},
      {"FFT size", E::set<uint32_t>("stt.frontend.n_fft", 768), "cohere: frontend n_fft (768) must be a power of 2"},
      {"band", E::set<float>("stt.frontend.f_max", 0.0f), "cohere: frontend mel band invalid: f_min=0.000000 f_max=0.000000"},
      {"front-end type", E::str("stt.frontend.type", "mfcc"), "cohere: unsupported frontend type \"mfcc\" (only \"mel\")"},
      {"normalisation", E::str("stt.frontend.normalize", "all_features"),
       "cohere: unsupported frontend normalize \"all_features\" (only \"per_feature\" is implemented)"},
  };
  transcribe::test::expect_load_errors(cases, &write_broken);
}

TEST(CohereLoad, ADecoderDeeperThanTheRecordedLayersLoadsAndRuns) {
  CohereSpec spec = hello_world();
  spec.dec_layers = kMaxDecoderLayers + 1;
  Loaded l;
  load(write_fixture(spec, "deep-decoder"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  EXPECT_EQ(cm(l).weights.dec.size(), size_t(kMaxDecoderLayers + 1));
  EXPECT_EQ(run_on(l, tone(1.0)), TRANSCRIBE_OK);
  EXPECT_STREQ(transcribe_full_text(l.session), "hello world");
}

TEST(CohereLoad, ReadsKeysAndDefaults) {
  const struct {
    const char* what;
    std::function<void(CohereSpec&)> edit;
    std::string pad_mode;
    int64_t max_audio_ms;
  } cases[] = {
      {"no pad mode", [](CohereSpec&) {}, "reflect", 400000},  // 5000 frames × 8 × 10 ms
      {"constant padding", [](CohereSpec& s) { s.pad_mode = "constant"; }, "constant", 400000},
      {"no position limit", [](CohereSpec& s) { s.pos_emb_max_len = 0; }, "reflect", 0},
  };
  for (const auto& c : cases) {
    CohereSpec spec;
    c.edit(spec);
    Loaded l;
    load(write_fixture(spec, "keys"), l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.what;
    EXPECT_EQ(cm(l).hparams.pad_mode, c.pad_mode) << c.what;
    EXPECT_EQ(cm(l).frontend_config->pad_mode, c.pad_mode) << c.what;
    EXPECT_EQ(cm(l).caps.max_audio_ms, c.max_audio_ms) << c.what;
  }
  Loaded l;
  load(write_fixture(CohereSpec{}, "defaults"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const CohereModel& m = cm(l);
  EXPECT_EQ(m.variant, "cohere-asr");
  EXPECT_EQ(m.caps.sample_rate, 16000);
  EXPECT_EQ(m.caps.timestamps, 0);
  EXPECT_EQ(m.features & 8u, 8u);
  EXPECT_EQ(m.hparams.eos_id, 1);
  EXPECT_EQ(m.hparams.n_vocab, static_cast<int32_t>(fixtures::cohere_pieces(CohereSpec{}).size()));
  // The window stays named as the front end knows it; the file's tables are taken.
  EXPECT_EQ(m.frontend_config->window, "hann_symmetric");
  EXPECT_EQ(m.frontend_config->mel_filterbank.size(), size_t{128} * 257);
  EXPECT_EQ(m.frontend_config->window_values.size(), size_t{400});
  EXPECT_EQ(m.weights.enc.size(), size_t{2});
  EXPECT_EQ(m.weights.dec.size(), size_t{2});
}

std::vector<float> file_values(const std::string& path, const char* name, size_t n) {
  auto f = vt::gguf::open(path);
  EXPECT_TRUE(f.has_value());
  std::vector<float> out;
  EXPECT_EQ(load_host_f32(*f, path, name, n, "test", out), 0) << name;
  return out;
}

std::vector<float> device_values(const vt::Tensor* t) {
  std::vector<float> v(static_cast<size_t>(vt::nelements(t)));
  vt::backend_tensor_get(t, v.data(), 0, v.size() * sizeof(float));
  return v;
}

TEST(CohereLoad, PreparesWeights) {
  CohereSpec spec;
  spec.conv_type = vt::Type::F16;
  const std::string path = write_fixture(spec, "prepared");
  LogCapture logs;
  Loaded l;
  load(path, l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  EXPECT_TRUE(logs.contains("cohere: fused Q bias into pos_u/pos_v for 2 encoder blocks"));
  const CohereModel& m = cm(l);
  for (int b = 0; b < 2; ++b) {
    const auto& w = m.weights.enc[static_cast<size_t>(b)].w;
    const std::string p = "enc.blocks." + std::to_string(b) + ".";
    EXPECT_EQ(w.linear_q_b, nullptr);
    const auto q = file_values(path, (p + "attn.linear_q.bias").c_str(), 16);
    for (const char* bias : {"attn.pos_bias_u", "attn.pos_bias_v"}) {
      const auto raw = file_values(path, (p + bias).c_str(), 16);
      const auto fused = device_values(std::string(bias) == "attn.pos_bias_u" ? w.pos_bias_u : w.pos_bias_v);
      for (size_t i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(fused[i], raw[i] + q[i]) << p << bias << i;
    }
    const auto bw = file_values(path, (p + "conv.bn.weight").c_str(), 16);
    const auto bb = file_values(path, (p + "conv.bn.bias").c_str(), 16);
    const auto mean = file_values(path, (p + "conv.bn.running_mean").c_str(), 16);
    const auto var = file_values(path, (p + "conv.bn.running_var").c_str(), 16);
    const auto scale = device_values(w.bn_scale), shift = device_values(w.bn_shift);
    for (size_t i = 0; i < 16; ++i) {
      const float s = bw[i] / std::sqrt(var[i] + 1e-5f);
      EXPECT_NEAR(scale[i], s, 1e-6f);
      EXPECT_NEAR(shift[i], bb[i] - mean[i] * s, 1e-6f);
    }
    // On the CPU the F16 pointwise kernels are F32 copies.
    EXPECT_EQ(w.pointwise1_w->type, vt::Type::F32);
    EXPECT_EQ(w.pointwise2_w->type, vt::Type::F32);
    EXPECT_EQ(w.depthwise_w->type, vt::Type::F16);
  }
  EXPECT_NE(m.promoted_ctx, nullptr);
}

TEST(CohereLoad, SessionTakesContextAndFlashSettings) {
  Loaded l;
  load(write_fixture(CohereSpec{}, "session"), l, 100);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  EXPECT_EQ(cs(l).n_ctx, 100);
  EXPECT_EQ(session_n_ctx(cs(l)), 64);  // the model's 64 positions are fewer
  EXPECT_TRUE(cs(l).enc_flash);
  EXPECT_TRUE(cs(l).dec_flash);
  EXPECT_EQ(cs(l).kv.ctx, nullptr);
  // A caller's struct of 16 bytes has no n_ctx.
  transcribe_session_params p;
  transcribe_session_params_init(&p);
  p.struct_size = 16;
  p.n_ctx = 12;
  transcribe_session* s = nullptr;
  ASSERT_EQ(transcribe_session_init(l.model, &p, &s), TRANSCRIBE_OK);
  EXPECT_EQ(s->n_ctx, 0);
  transcribe_session_free(s);
}

}  // namespace
}  // namespace transcribe::cohere::test
