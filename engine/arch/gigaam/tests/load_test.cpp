// Loading gigaam files: the variant, the key checks, the weight catalogue and the host copies.
#include <gtest/gtest.h>

#include "gigaam_test_util.h"
#include "load_errors.h"
#include "tensor/gguf/file.h"

namespace transcribe::gigaam::test {
namespace {

TEST(GigaamLoad, VariantCapabilitiesAndBothHeads) {
  const struct {
    const char* head;
    const char* variant;
    const char* expected;
  } cases[] = {{"ctc", "", "gigaam-v3-e2e-rnnt"},
               {"rnnt", "", "gigaam-v3-e2e-rnnt"},
               {"ctc", "gigaam-v3-ctc", "gigaam-v3-ctc"}};
  for (const auto& c : cases) {
    GigaamSpec spec;
    spec.head = c.head;
    spec.variant = c.variant;
    Loaded l;
    load(spec, "variant", l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.head;
    const GigaamModel& m = gm(l);
    EXPECT_EQ(m.variant, c.expected);
    EXPECT_EQ(m.caps.sample_rate, 16000u);
    EXPECT_EQ(m.caps.timestamps, 4u);
    EXPECT_EQ(m.caps.max_audio_ms, 25000u);
    EXPECT_EQ(m.caps.translate, 0);
    EXPECT_NE(m.features & 8u, 0u);
    EXPECT_EQ(m.hparams.head == HeadKind::Ctc, std::string(c.head) == "ctc");
    ASSERT_EQ(m.weights.blocks.size(), 2u);
    EXPECT_NE(m.weights.blocks[1].conv_ln_b, nullptr);
    EXPECT_EQ(m.frontend.n_bins, 161);
    EXPECT_EQ(m.frontend.window.size(), 320u);
    EXPECT_EQ(m.frontend.filterbank.size(), 161u * 16u);
    const size_t nc = fixtures::gigaam_pieces(spec).size();
    if (m.hparams.head == HeadKind::Ctc) {
      EXPECT_EQ(m.host.ctc_w.size(), nc * 16u);  // the CTC file has no predictor or joint keys
      EXPECT_TRUE(m.host.out_w.empty());
    } else {
      EXPECT_EQ(m.host.out_w.size(), nc * 32u);
      EXPECT_EQ(m.host.wx.size(), 1u);
      EXPECT_EQ(m.host.embed.size(), nc * (nc + 1));
    }
  }
}

std::string write_broken(const GigaamSpec& spec, const std::string& name) { return write_fixture(spec, name); }

TEST(GigaamLoad, RefusedFiles) {
  const auto layers = [](int n) { return [n](GigaamSpec& s) { s.n_layers = n; }; };
  const auto head = [](const char* h) { return [h](GigaamSpec& s) { s.head = h; }; };
  const struct {
    const char* what;
    E::Edit edit;
    std::string message;
  } cases[] = {
      {"capitals", E::str("stt.gigaam.head_kind", "CTC"), "gigaam: unsupported stt.gigaam.head_kind=CTC"},
      {"trailing blank", E::str("stt.gigaam.head_kind", "ctc "), "gigaam: unsupported stt.gigaam.head_kind=ctc "},
      {"no heads", E::set<uint32_t>("stt.gigaam.encoder.n_heads", 0),
       "gigaam: invariant d_model % n_heads != 0 (d_model=16, n_heads=0)"},
      {"heads do not divide", E::set<uint32_t>("stt.gigaam.encoder.n_heads", 3),
       "gigaam: invariant d_model % n_heads != 0 (d_model=16, n_heads=3)"},
      {"attention", E::str("stt.gigaam.encoder.self_attention_model", "rel_pos"),
       "gigaam: unsupported self_attention_model=rel_pos (expected rotary)"},
      {"conv norm", E::str("stt.gigaam.encoder.conv_norm_type", "batch_norm"),
       "gigaam: unsupported conv_norm_type=batch_norm (expected layer_norm)"},
      {"ctc width", fixtures::edits::both(head("ctc"), E::set<uint32_t>("stt.gigaam.head.feat_in", 8)),
       "gigaam: ctc head.feat_in (8) != encoder.d_model (16)"},
      {"pred vocab", E::set<uint32_t>("stt.gigaam.predictor.vocab", 5), "gigaam: pred_vocab (5) != joint_n_classes (8)"},
      {"rnnt without predictor", E::omit("stt.gigaam.predictor.hidden"),
       "gigaam: required KV \"stt.gigaam.predictor.hidden\" missing or wrong type"},
      {"rnnt without joint", E::omit("stt.gigaam.joint.activation"),
       "gigaam: required KV \"stt.gigaam.joint.activation\" missing or wrong type"},
      {"log clamp", E::omit("stt.frontend.log_clamp_min"),
       "gigaam: required KV \"stt.frontend.log_clamp_min\" missing or wrong type"},
      {"center type", E::set<uint32_t>("stt.frontend.center", 1),
       "gigaam: optional KV \"stt.frontend.center\" has wrong type"},
      {"feat_in", E::set<uint32_t>("stt.gigaam.encoder.feat_in", 20),
       "gigaam: encoder.feat_in (20) != frontend.num_mels (16)"},
      {"subsampling", E::set<uint32_t>("stt.gigaam.encoder.subsampling_factor", 8),
       "gigaam: encoder.subsampling_factor (8) != 4 (the encoder subsamples by 4)"},
      {"window past fft", E::set<uint32_t>("stt.frontend.win_length", 400),
       "gigaam: \"stt.frontend.win_length\" is 400, out of range [1, 320]"},
      {"even kernel", E::set<uint32_t>("stt.gigaam.encoder.subs_kernel_size", 4),
       "gigaam: encoder.subs_kernel_size (4) is even (stride-2 lengths need an odd kernel, e.g. 5)"},
      {"two predictor layers", [](GigaamSpec& s) { s.pred_layers = 2; },
       "gigaam: predictor n_layers (2) above 1 is not supported"},
      {"no predictor layer", [](GigaamSpec& s) { s.pred_layers = 0; },
       "gigaam: predictor n_layers (0) below 1: the prediction step needs a layer"},
      {"block 3 conv.ln bias", fixtures::edits::both(layers(4), E::drop("enc.blocks.3.conv.ln.bias")),
       "gigaam: missing tensor \"enc.blocks.3.conv.ln.bias\""},
      {"depthwise quantised", E::type("enc.blocks.0.conv.depthwise.weight", vt::Type::BF16),
       "gigaam: tensor \"enc.blocks.0.conv.depthwise.weight\" type mismatch: expected one of {f32,f16}, got bf16"},
  };
  transcribe::test::expect_load_errors(cases, write_broken);
}

TEST(GigaamLoad, WideModelKeysLoad) {
  GigaamSpec spec;
  E::set<uint32_t>("stt.gigaam.encoder.d_model", 768)(spec);
  E::set<uint32_t>("stt.gigaam.encoder.n_heads", 16)(spec);
  auto file = vt::gguf::open(write_fixture(spec, "wide"));
  ASSERT_TRUE(file.has_value());
  GigaamHparams hp;
  EXPECT_EQ(load_hparams(&*file, hp), TRANSCRIBE_OK);
  EXPECT_EQ(hp.d_model, 768);
  EXPECT_EQ(hp.n_heads, 16);
  EXPECT_EQ(hp.log_clamp_min, 1e-9f);
  EXPECT_FALSE(hp.center);
  EXPECT_EQ(load_hparams(nullptr, hp), TRANSCRIBE_ERR_INVALID_ARGUMENT);
}

// A Q8_0 joint output weight is held on the host as its dequantised floats: within the format's
// step of the F32 file's values, and not those values exactly.
TEST(GigaamLoad, QuantisedJointHostCopy) {
  GigaamSpec plain, quant;
  E::type("joint.out.weight", vt::Type::Q8_0)(quant);
  Loaded a, b;
  load(plain, "joint-f32", a);
  load(quant, "joint-q8", b);
  ASSERT_EQ(a.status, TRANSCRIBE_OK);
  ASSERT_EQ(b.status, TRANSCRIBE_OK);
  EXPECT_EQ(gm(b).weights.joint_out_w->type, vt::Type::Q8_0);
  const auto& x = gm(a).host.out_w;
  const auto& y = gm(b).host.out_w;
  ASSERT_EQ(x.size(), y.size());
  float worst = 0.0f;
  for (size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::abs(x[i] - y[i]));
  EXPECT_GT(worst, 0.0f);
  EXPECT_LT(worst, 0.3f / 127.0f);
}

TEST(GigaamLoad, SessionOnlyForItsOwnRow) {
  GigaamSpec spec;
  Loaded l;
  load(spec, "session", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  transcribe_session* s = nullptr;
  EXPECT_EQ(session_init(nullptr, nullptr, &s), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(s, nullptr);
}

}  // namespace
}  // namespace transcribe::gigaam::test
