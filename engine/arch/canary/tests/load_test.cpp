// Loading canary files: the keys and their checks, special tokens and languages, the catalogue,
// the encoder width rule, the front end, the weight preparations and the session settings.
#include <gtest/gtest.h>

#include <cmath>

#include "backend.h"
#include "canary_test_util.h"
#include "fixture_edits.h"
#include "load_errors.h"
#include "log_capture.h"
#include "tensor/backend.h"

namespace transcribe::canary::test {
namespace {

using E = fixtures::Edits<CanarySpec>;
using transcribe::test::LogCapture;

TEST(CanaryLoad, RefusesBrokenFiles) {
  const auto with = [](auto fn) { return E::Edit(fn); };
  const struct {
    const char* what;
    E::Edit edit;
    std::string message;
  } cases[] = {
      {"missing key", E::omit("stt.canary.encoder.d_ff"),
       "canary: required KV \"stt.canary.encoder.d_ff\" missing or wrong type"},
      {"retyped optional key", E::set<uint32_t>("stt.canary.decoder.encoder_decoder_proj", 1),
       "canary: optional KV \"stt.canary.decoder.encoder_decoder_proj\" has wrong type"},
      {"missing required special id", E::omit("stt.canary.special.pad_id"),
       "canary: required special-token KV missing: stt.canary.special.pad_id"},
      {"retyped required special id", E::str("stt.canary.special.endoftext_id", "1"),
       "canary: special-token KV stt.canary.special.endoftext_id has wrong type"},
      {"retyped optional special id", E::str("stt.canary.special.pnc_id", "6"),
       "canary: optional special-token KV stt.canary.special.pnc_id has wrong type"},
      {"retyped language id", E::set<float>("stt.canary.special.lang.de_id", 2.0f),
       "canary: stt.canary.special.lang.de_id wrong type"},
      {"zero encoder width", E::set<uint32_t>("stt.canary.encoder.d_model", 0),
       "canary: encoder hparams must be positive"},
      {"encoder heads", E::set<uint32_t>("stt.canary.encoder.n_heads", 3),
       "canary: encoder d_model (16) not divisible by n_heads (3)"},
      {"no positions", E::set<uint32_t>("stt.canary.decoder.max_position", 0),
       "canary: decoder hparams must be positive"},
      {"decoder heads", E::set<uint32_t>("stt.canary.decoder.n_heads", 5),
       "canary: decoder d_model (16) not divisible by n_heads (5)"},
      {"activation", with([](CanarySpec& s) { s.activation = "gelu"; }),
       "canary: unsupported decoder activation \"gelu\" (only relu, silu, swish are implemented)"},
      {"front end type", E::str("stt.frontend.type", "fbank"),
       "canary: unsupported frontend type \"fbank\" (only \"mel\")"},
      {"window", E::str("stt.frontend.window", "hamming"),
       "canary: unsupported frontend window \"hamming\" (only \"hann\")"},
      {"normalisation", E::str("stt.frontend.normalize", "global"),
       "canary: unsupported frontend normalize \"global\""},
      {"FFT size", with([](CanarySpec& s) { s.n_fft = 400; }), "canary: frontend n_fft (400) must be a power of 2"},
      {"pad mode", E::str("stt.frontend.pad_mode", "none"), "canary: unsupported frontend pad_mode \"none\""},
      {"prompt format", with([](CanarySpec& s) { s.prompt_format = "plain"; }),
       "canary: unsupported prompt_format \"plain\" (only \"canary\" and \"canary2\")"},
      {"vocabulary size", E::set<uint32_t>("stt.canary.decoder.vocab_size", 99),
       "canary: tokenizer vocab (21) != stt.canary.decoder.vocab_size (99)"},
      {"no end token", with([](CanarySpec& s) {
         s.with_eos = false;
         E::set<int32_t>("stt.canary.special.endoftext_id", -1)(s);
       }),
       "canary: GGUF tokenizer has no eos_token_id and no stt.canary.special.endoftext_id \xE2\x80\x94 regenerate GGUF"},
      {"encoder wider than decoder", with([](CanarySpec& s) { s.enc_d_model = 32; }),
       "canary: encoder output width (32) differs from decoder d_model (16)"},
      {"projection missing", with([](CanarySpec& s) {
         s.encoder_decoder_proj = true;
         E::drop("enc.proj.bias")(s);
       }),
       "canary: missing tensor \"enc.proj.bias\""},
      {"no embedding", E::drop("dec.embed.token.weight"), "canary: missing tensor \"dec.embed.token.weight\""},
      {"embedding shape", E::shape("dec.embed.token.weight", {16, 20}),
       "canary: dec.embed.token.weight shape [16,20] expected [16,21]"},
      {"no head", E::drop("dec.head.weight"), "canary: missing tensor \"dec.head.weight\""},
      {"quantised norm", E::type("dec.norm.weight", vt::Type::F16),
       "canary: tensor \"dec.norm.weight\" type mismatch: expected one of {f32}, got f16"},
  };
  transcribe::test::expect_load_errors(cases, write_fixture);
}

TEST(CanaryLoad, KeysSpecialTokensAndCapabilities) {
  CanarySpec spec;
  spec.omit_keys = {"stt.canary.special.startofcontext_id"};
  spec.lang_codes = {"en", "de"};
  spec.general_languages = {"de", "fr", "en", "es"};
  spec.lang_keys = {"en", "de", "fr"};  // "es" has no id key: dropped silently
  spec.pairs = {"en>de", "de>en"};
  LogCapture logs;
  Loaded l;
  open(write_fixture(spec, "keys"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  for (const auto& line : logs.lines()) EXPECT_EQ(line.text.find("lang.es"), std::string::npos) << line.text;
  const CanaryModel& m = model_of(l);
  const CanaryHparams& hp = m.hparams;
  EXPECT_EQ(hp.startofcontext_id, -1);
  EXPECT_EQ(hp.nospeech_id, -1);
  EXPECT_EQ(hp.startoftranscript_id, fixtures::canary_piece_id(spec, "<|startoftranscript|>"));
  EXPECT_EQ(hp.eos_id, fixtures::canary_piece_id(spec, "<|endoftext|>"));
  EXPECT_EQ(hp.lang_codes, (std::vector<std::string>{"en", "de", "fr"}));
  ASSERT_EQ(hp.lang_ids.size(), size_t{3});
  EXPECT_EQ(hp.lang_ids[2], fixtures::canary_piece_id(spec, "<|fr|>"));
  EXPECT_EQ(hp.translation_pairs, spec.pairs);
  EXPECT_EQ(m.variant, "canary");
  EXPECT_EQ(m.caps.sample_rate, 16000);
  EXPECT_EQ(m.caps.translate, 1);
  EXPECT_EQ(m.caps.lang_detect, 0);
  EXPECT_EQ(m.caps.max_audio_ms, int64_t{5000} * 8 * 160 * 1000 / 16000);
  EXPECT_EQ(m.features & 0x38u, 0x18u);  // bits 3 and 4, not 5
  EXPECT_GT(m.load_us, 0);
  EXPECT_TRUE(session_of(l).enc_flash);
  EXPECT_TRUE(session_of(l).dec_flash);
}

TEST(CanaryLoad, EdgeCasesThatLoad) {
  const struct {
    const char* what;
    E::Edit edit;
    int64_t max_audio_ms;
  } cases[] = {
      {"no position limit", E::set<uint32_t>("stt.canary.encoder.pos_emb_max_len", 0), 0},
      // Present but unused without the projection: not looked up, so their sizes do not matter.
      {"projection tensors without the switch",
       [](CanarySpec& s) {
         s.encoder_decoder_proj = true;
         E::shape("enc.proj.weight", {3, 3})(s);
         E::set<bool>("stt.canary.decoder.encoder_decoder_proj", false)(s);
       },
       400000},
  };
  for (const auto& c : cases) {
    CanarySpec spec;
    c.edit(spec);
    Loaded l;
    open(write_fixture(spec, "loads"), l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.what;
    EXPECT_EQ(model_of(l).caps.max_audio_ms, c.max_audio_ms) << c.what;
    EXPECT_EQ(model_of(l).weights.proj_w, nullptr) << c.what;
    // Without a position limit no length is refused.
    const std::vector<float> long_audio = audio(4.0);
    EXPECT_NE(run(l.session, long_audio.data(), static_cast<int32_t>(long_audio.size()), nullptr),
              TRANSCRIBE_ERR_AUDIO_TOO_LONG)
        << c.what;
  }
}

TEST(CanaryLoad, WeightPreparation) {
  CanarySpec spec;
  spec.conv_type = vt::Type::F16;
  Loaded l;
  open(write_fixture(spec, "prepared"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const CanaryModel& m = model_of(l);
  ASSERT_EQ(m.weights.enc.size(), size_t{2});
  const size_t n = 16;
  for (const CanaryEncoderBlock& b : m.weights.enc) {
    // F16 pointwise kernels become F32 copies on the CPU; the depthwise kernel stays.
    EXPECT_EQ(b.w.pointwise1_w->type, vt::Type::F32);
    EXPECT_EQ(b.w.pointwise2_w->type, vt::Type::F32);
    EXPECT_EQ(b.w.depthwise_w->type, vt::Type::F16);
    std::vector<float> w(n), bias(n), mean(n), var(n), scale(n), shift(n);
    for (auto [t, v] : {std::pair{b.bn_weight, &w}, std::pair{b.bn_bias, &bias}, std::pair{b.bn_mean, &mean},
                        std::pair{b.bn_var, &var}, std::pair{b.w.bn_scale, &scale}, std::pair{b.w.bn_shift, &shift}})
      vt::backend_tensor_get(t, v->data(), 0, n * sizeof(float));
    for (size_t c = 0; c < n; ++c) {
      const float want = w[c] / std::sqrt(var[c] + 1e-5f);
      EXPECT_FLOAT_EQ(scale[c], want) << c;
      EXPECT_FLOAT_EQ(shift[c], bias[c] - mean[c] * want) << c;
    }
  }
  EXPECT_NE(m.promoted_ctx, nullptr);
}

TEST(CanaryLoad, SessionsOnlyForCanaryModelsAndFlashSwitches) {
  Loaded l;
  open(write_fixture(CanarySpec{}, "session"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  transcribe_session* s = nullptr;
  transcribe_model other;
  EXPECT_EQ(init_context(&other, nullptr, &s), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(s, nullptr);
  setenv("TRANSCRIBE_NO_FLASH", "1", 1);
  ASSERT_EQ(init_context(l.model, nullptr, &s), TRANSCRIBE_OK);
  unsetenv("TRANSCRIBE_NO_FLASH");
  EXPECT_FALSE(static_cast<CanarySession*>(s)->enc_flash);
  EXPECT_FALSE(static_cast<CanarySession*>(s)->dec_flash);
  EXPECT_EQ(s->n_ctx, 0);
  transcribe_session_free(s);
}

}  // namespace
}  // namespace transcribe::canary::test
