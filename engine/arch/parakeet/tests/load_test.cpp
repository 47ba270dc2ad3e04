// Loading parakeet files: every load error of the keys and tensors with its exact message (one
// table over broken fixtures), the files that must load, the prompt lookup and the batch-norm fold.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "fixture_edits.h"
#include "load_errors.h"
#include "parakeet_model.h"
#include "parakeet_test_util.h"

namespace transcribe::parakeet::test {
namespace {

using fixtures::ParakeetSpec;
using Edit = std::function<void(ParakeetSpec&)>;

using namespace fixtures::edits;

Edit rnnt = [](ParakeetSpec& s) { s.head = "rnnt"; };
Edit ctc = [](ParakeetSpec& s) { s.head = "ctc"; };
Edit prompt = [](ParakeetSpec& s) { s.prompt_locales = {{"en", 0}, {"de", 2}}; };
Edit context(int l, int r, std::vector<int> choices = {}) {
  return [=](ParakeetSpec& s) {
    s.att_left = l;
    s.att_right = r;
    s.att_choices = choices;
  };
}

struct ErrorCase {
  const char* what;
  Edit edit;
  std::string message;
};

TEST(ParakeetLoad, EveryLoadErrorHasItsMessage) {
  const std::vector<ErrorCase> cases = {
      {"required key", omit("stt.parakeet.encoder.n_layers"),
       "parakeet: required KV \"stt.parakeet.encoder.n_layers\" missing or wrong type"},
      {"required key type", i32("stt.parakeet.encoder.d_model", 16),
       "parakeet: required KV \"stt.parakeet.encoder.d_model\" missing or wrong type"},
      {"optional key type", u32("stt.parakeet.encoder.use_bias", 1),
       "parakeet: optional KV \"stt.parakeet.encoder.use_bias\" has wrong type"},
      {"odd choices", context(70, 13, {70, 13, 70}),
       "parakeet: stt.parakeet.encoder.att_context_size_choices has odd length 3 (expected pairs)"},
      {"inconsistent choices", context(70, 13, {70, 6, 70, 13}),
       "parakeet: att_context_size_choices[0] = (70, 6) but att_context_left/right = (70, 13); GGUF is inconsistent"},
      {"choices type", str("stt.parakeet.encoder.att_context_size_choices", "70,13"),
       "parakeet: stt.parakeet.encoder.att_context_size_choices has wrong type (expected int32 array)"},
      {"chunk menu type", str("stt.parakeet.encoder.att_chunk_chunk_choices", "13"),
       "parakeet: stt.parakeet.encoder.att_chunk_chunk_choices has wrong type (expected int32 array)"},
      {"style", str("stt.parakeet.encoder.att_context_style", "causal"),
       "parakeet: unsupported att_context_style \"causal\" (allowed: regular, chunked_limited, chunked_limited_with_rc)"},
      {"rc menus",
       [](ParakeetSpec& s) {
         s.style = "chunked_limited_with_rc";
         s.chunk_left = {2};
         s.chunk_right = {1};
       },
       "parakeet: att_context_style=chunked_limited_with_rc requires non-empty att_chunk_{left,chunk,right}_choices "
       "arrays in the GGUF; got 1/0/1 entries"},
      {"conv norm", str("stt.parakeet.encoder.conv_norm_type", "group_norm"),
       "parakeet: unsupported conv_norm_type \"group_norm\" (allowed: batch_norm, layer_norm)"},
      {"head", str("stt.parakeet.head_kind", "mlp"), "parakeet: unsupported head_kind \"mlp\" (allowed: tdt, rnnt, ctc)"},
      {"durations missing", omit("stt.parakeet.tdt.durations"),
       "parakeet: required KV \"stt.parakeet.tdt.durations\" missing or wrong type (head_kind=tdt)"},
      {"max_symbols type", i32("stt.parakeet.tdt.max_symbols", 4),
       "parakeet: optional KV \"stt.parakeet.tdt.max_symbols\" has wrong type"},
      {"locales type", both(prompt, ints("stt.parakeet.prompt.dictionary.locales", {1})),
       "parakeet: stt.parakeet.prompt.dictionary.locales has wrong type (expected string array)"},
      {"locales missing", both(prompt, omit("stt.parakeet.prompt.dictionary.locales")),
       "parakeet: stt.parakeet.prompt.dictionary.locales is required when prompt.num_prompts > 0"},
      {"indices type", both(prompt, str("stt.parakeet.prompt.dictionary.indices", "0")),
       "parakeet: stt.parakeet.prompt.dictionary.indices has wrong type (expected int32 array)"},
      {"indices missing", both(prompt, omit("stt.parakeet.prompt.dictionary.indices")),
       "parakeet: stt.parakeet.prompt.dictionary.indices is required when prompt.num_prompts > 0"},
      {"dictionary lengths", both(prompt, ints("stt.parakeet.prompt.dictionary.indices", {0})),
       "parakeet: prompt dictionary locales/indices length mismatch (2 vs 1)"},
      {"prompt activation", both(prompt, str("stt.parakeet.prompt.activation", "tanh")),
       "parakeet: unsupported prompt activation \"tanh\" (only \"relu\" is implemented)"},
      {"prompt hidden", both(prompt, u32("stt.parakeet.prompt.hidden", 0)), "parakeet: prompt.hidden must be > 0 (got 0)"},
      {"prompt index", both(prompt, ints("stt.parakeet.prompt.dictionary.indices", {0, 3})),
       "parakeet: prompt dictionary index 3 out of range [0, 3)"},
      {"auto id", both(prompt, u32("stt.parakeet.prompt.auto_id", 3)), "parakeet: prompt.auto_id 3 out of range [0, 3)"},
      {"auto id type", both(prompt, i32("stt.parakeet.prompt.auto_id", 1)),
       "parakeet: required KV \"stt.parakeet.prompt.auto_id\" missing or wrong type"},
      {"encoder positive", u32("stt.parakeet.encoder.conv_kernel", 0), "parakeet: encoder hparams must be positive"},
      {"heads divide", u32("stt.parakeet.encoder.n_heads", 3), "parakeet: encoder d_model (16) not divisible by n_heads (3)"},
      {"predictor", u32("stt.parakeet.predictor.vocab", 1), "parakeet: predictor hparams must be positive"},
      {"joint", u32("stt.parakeet.joint.hidden", 0), "parakeet: joint hparams invalid"},
      {"joint activation", str("stt.parakeet.joint.activation", "gelu"),
       "parakeet: unsupported joint activation \"gelu\" (only relu, sigmoid, tanh are implemented)"},
      {"rnnt extras", both(rnnt, u32("stt.parakeet.joint.num_extra_outputs", 5)),
       "parakeet: head_kind=rnnt requires joint.num_extra_outputs=0 (got 5)"},
      {"durations empty", ints("stt.parakeet.tdt.durations", {}),
       "parakeet: stt.parakeet.tdt.durations must be non-empty (head_kind=tdt)"},
      {"durations length", ints("stt.parakeet.tdt.durations", {0, 1, 2}),
       "parakeet: stt.parakeet.tdt.durations length (3) must equal joint.num_extra_outputs (5)"},
      {"durations negative", ints("stt.parakeet.tdt.durations", {0, 1, -2, 3, 4}),
       "parakeet: stt.parakeet.tdt.durations contains negative value -2"},
      {"max_symbols negative", u32("stt.parakeet.tdt.max_symbols", 0xFFFFFFFFu),
       "parakeet: stt.parakeet.tdt.max_symbols must be >= 0 (got -1)"},
      {"frontend positive", u32("stt.frontend.hop_length", 0),
       "parakeet: \"stt.frontend.hop_length\" is 0, out of range [1, 16384]"},
      {"window length first", both(u32("stt.frontend.win_length", 512), u32("stt.frontend.n_fft", 400)),
       "parakeet: \"stt.frontend.win_length\" is 512, out of range [1, 400]"},
      {"mel band", f32("stt.frontend.f_min", 9000.0f),
       "parakeet: frontend mel band invalid: f_min=9000.000000 f_max=8000.000000"},
      {"dither", f32("stt.frontend.dither", -1.0f), "parakeet: frontend dither must be >= 0 (got -1.000000)"},
      {"frontend type", str("stt.frontend.type", "stft"), "parakeet: unsupported frontend type \"stft\" (only \"mel\")"},
      {"window", str("stt.frontend.window", "hamming"),
       "parakeet: unsupported frontend window \"hamming\" (only \"hann\" is implemented)"},
      {"normalize", str("stt.frontend.normalize", "all_features"),
       "parakeet: unsupported frontend normalize \"all_features\" (only \"per_feature\" and \"none\" are implemented)"},
      {"n_fft", u32("stt.frontend.n_fft", 400), "parakeet: frontend n_fft (400) must be a power of 2 (radix-2 FFT requirement)"},
      {"chunked without right context",
       [](ParakeetSpec& s) {
         s.style = "chunked_limited";
         s.att_left = 70;
         s.att_right = -1;
       },
       "parakeet: att_context_style=chunked_limited requires stt.parakeet.encoder.att_context_right >= 0 (got -1)"},
      {"missing tensor", drop("enc.pre_encode.conv.0.weight"), "parakeet: missing tensor \"enc.pre_encode.conv.0.weight\""},
      {"norm type", type("enc.blocks.0.attn.pos_bias_u", vt::Type::F16),
       "parakeet: tensor \"enc.blocks.0.attn.pos_bias_u\" type mismatch: expected one of {f32}, got f16"},
      {"conv type",
       both([](ParakeetSpec& s) { s.conv_kernel = 32; }, type("enc.blocks.0.conv.depthwise.weight", vt::Type::Q8_0)),
       "parakeet: tensor \"enc.blocks.0.conv.depthwise.weight\" type mismatch: expected one of {f32,f16}, got q8_0"},
      {"weight type", type("enc.blocks.0.ff1.linear1.weight", vt::Type::I32),
       "parakeet: tensor \"enc.blocks.0.ff1.linear1.weight\" type mismatch: expected one of "
       "{f32,f16,bf16,q4_0,q4_1,q5_0,q5_1,q8_0,q4_K,q5_K,q6_K}, got i32"},
      {"pre-encode width", shape("enc.pre_encode.out.weight", {4 * 3, 16}),
       "parakeet: tensor \"enc.pre_encode.out.weight\" shape mismatch: expected ne[0]=8, got 12"},
      {"rank", shape("enc.blocks.1.norm_out.weight", {16, 2}),
       "parakeet: tensor \"enc.blocks.1.norm_out.weight\" has unexpected non-1 ne[1]=2 (rank too high)"},
      {"running mean", drop("enc.blocks.0.conv.bn.running_mean"),
       "parakeet: missing tensor \"enc.blocks.0.conv.bn.running_mean\""},
      {"bias after the layer's weights",
       both(drop("enc.blocks.0.ff1.linear1.bias"), drop("enc.blocks.0.norm_out.bias")),
       "parakeet: missing tensor \"enc.blocks.0.norm_out.bias\""},
      {"first bias", drop("enc.blocks.0.ff1.linear1.bias"), "parakeet: missing tensor \"enc.blocks.0.ff1.linear1.bias\""},
      {"ctc missing", both(ctc, drop("head.ctc.weight")), "parakeet: missing tensor \"head.ctc.weight\""},
      {"ctc one class", both(ctc, shape("head.ctc.weight", {1, 16, 1})), "parakeet: head.ctc.weight vocab+1 (=1) must be > 1"},
      {"ctc flat", both(ctc, shape("head.ctc.weight", {16, 12})), "parakeet: head.ctc.weight vocab+1 (=1) must be > 1"},
      {"ctc width", both(ctc, shape("head.ctc.weight", {2, 16, 12})),
       "parakeet: tensor \"head.ctc.weight\" shape mismatch: expected ne[0]=1, got 2"},
      {"lstm", drop("pred.lstm.0.Wh"), "parakeet: missing tensor \"pred.lstm.0.Wh\""},
      {"joint out", shape("joint.out.weight", {8, 12}),
       "parakeet: tensor \"joint.out.weight\" shape mismatch: expected ne[1]=17, got 12"},
      {"prompt tensor", both(prompt, drop("prompt.mlp.2.bias")), "parakeet: missing tensor \"prompt.mlp.2.bias\""},
  };
  transcribe::test::expect_load_errors(cases, write_fixture);
}

TEST(ParakeetLoad, FilesThatLoad) {
  struct Case {
    const char* what;
    Edit edit;
    std::function<void(const ParakeetModel&)> check;
  };
  const std::vector<Case> cases = {
      {"no prompt keys", [](ParakeetSpec&) {}, [](const ParakeetModel& m) { EXPECT_FALSE(m.hparams.has_prompt); }},
      {"zero prompts with malformed prompt keys",
       both(u32("stt.parakeet.prompt.num_prompts", 0), str("stt.parakeet.prompt.dictionary.indices", "x")),
       [](const ParakeetModel& m) { EXPECT_FALSE(m.hparams.has_prompt); }},
      {"training menu", context(70, 13, {70, 13, 70, 6}),
       [](const ParakeetModel& m) { EXPECT_EQ(m.hparams.att_context_size_choices.size(), 2u); }},
      {"ctc without predictor keys", ctc,
       [](const ParakeetModel& m) {
         EXPECT_EQ(m.hparams.ctc_outputs, 12);
         EXPECT_EQ(m.hparams.max_symbols, 0);
       }},
      {"tdt defaults", [](ParakeetSpec&) {},
       [](const ParakeetModel& m) {
         EXPECT_EQ(m.hparams.max_symbols, 10);
         EXPECT_EQ(m.variant, "tdt-0.6b-v2");
         EXPECT_EQ(m.caps.streaming, 0);
       }},
      {"layer norm without running statistics", [](ParakeetSpec& s) { s.layer_norm = true; },
       [](const ParakeetModel& m) { EXPECT_EQ(m.bn_ctx, nullptr); }},
      {"no biases", [](ParakeetSpec& s) { s.use_bias = false; },
       [](const ParakeetModel& m) { EXPECT_EQ(m.tensors.layers[0].w.ff1_l1_b, nullptr); }},
      {"q8_0 linear weights, f16 convolutions",
       [](ParakeetSpec& s) {
         s.d_model = s.pred_hidden = s.joint_hidden = 32;
         s.channels = 16;  // the pre-encode output weight has 16·2 inputs, one Q8_0 block
         s.d_ff = 64;
         s.weight_type = vt::Type::Q8_0;
         s.conv_type = vt::Type::F16;
       },
       [](const ParakeetModel& m) {
         EXPECT_EQ(m.tensors.layers[0].w.ff1_l1_w->type, vt::Type::Q8_0);
         EXPECT_EQ(m.tensors.layers[0].w.pointwise1_w->type, vt::Type::F32);  // promoted for the CPU
         EXPECT_NE(m.promoted_ctx, nullptr);
       }},
      {"chunked limited streams",
       [](ParakeetSpec& s) {
         s.style = "chunked_limited";
         s.att_left = 70;
         s.att_right = 0;
       },
       [](const ParakeetModel& m) { EXPECT_EQ(m.caps.streaming, 1); }},
      {"chunked limited with unlimited left does not",
       [](ParakeetSpec& s) {
         s.style = "chunked_limited";
         s.att_right = 0;
       },
       [](const ParakeetModel& m) { EXPECT_EQ(m.caps.streaming, 0); }},
      {"capability key keeps streaming",
       [](ParakeetSpec& s) { set_keys(s, [](vt::gguf::Writer& w) { w.set<bool>("stt.capability.streaming", true); }); },
       [](const ParakeetModel& m) { EXPECT_EQ(m.caps.streaming, 1); }},
      {"prompt", prompt, [](const ParakeetModel& m) { EXPECT_TRUE(m.hparams.has_prompt); }},
  };
  for (const auto& c : cases) {
    ParakeetSpec spec;
    c.edit(spec);
    Loaded l;
    load(spec, "loads", l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.what;
    c.check(pm(l));
  }
}

TEST(ParakeetLoad, PromptLookup) {
  ParakeetHParams hp;
  hp.has_prompt = true;
  hp.prompt_locales = {"en", "de"};
  hp.prompt_indices = {3, 1};
  EXPECT_EQ(prompt_id_for_language(hp, "en"), 3);
  EXPECT_EQ(prompt_id_for_language(hp, "EN"), -1);
  EXPECT_EQ(prompt_id_for_language(hp, "en-US"), -1);
  EXPECT_EQ(prompt_id_for_language(hp, nullptr), 3);
  hp.prompt_auto_id = 1;
  EXPECT_EQ(prompt_id_for_language(hp, ""), 1);
  hp.has_prompt = false;
  EXPECT_EQ(prompt_id_for_language(hp, "en"), -1);
}

TEST(ParakeetLoad, BatchNormFolds) {
  ParakeetSpec spec;
  spec.tensor_values = {{"enc.blocks.0.conv.bn.weight", std::vector<float>(16, 2.0f)},
                        {"enc.blocks.0.conv.bn.bias", std::vector<float>(16, 1.0f)},
                        {"enc.blocks.0.conv.bn.running_mean", std::vector<float>(16, 0.5f)},
                        {"enc.blocks.0.conv.bn.running_var", std::vector<float>(16, 3.99999f)}};
  Loaded l;
  load(spec, "fold", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto& w = pm(l).tensors.layers[0].w;
  float scale = 0, shift = 0;
  vt::backend_tensor_get(w.bn_scale, &scale, 0, 4);
  vt::backend_tensor_get(w.bn_shift, &shift, 0, 4);
  EXPECT_FLOAT_EQ(scale, 1.0f);
  EXPECT_FLOAT_EQ(shift, 0.5f);
}

}  // namespace
}  // namespace transcribe::parakeet::test
