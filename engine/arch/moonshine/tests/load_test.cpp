// Loading moonshine files: every key, check and tensor error with its exact message (one table
// over broken fixtures), files that load with their capabilities, and sessions (cache type and
// flash switches).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "fixture_edits.h"
#include "load_errors.h"
#include "moonshine_model.h"
#include "moonshine_test_util.h"
#include "row.h"

namespace transcribe::moonshine::test {
namespace {

using fixtures::MoonshineSpec;
using Edit = std::function<void(MoonshineSpec&)>;

using namespace fixtures::edits;

TEST(MoonshineLoad, EveryLoadErrorHasItsMessage) {
  const struct {
    const char* what;
    Edit edit;
    std::string message;
  } cases[] = {
      {"required key", omit("stt.moonshine.encoder.n_layers"),
       "moonshine: required KV \"stt.moonshine.encoder.n_layers\" missing or wrong type"},
      {"required string", omit("stt.moonshine.decoder.activation"),
       "moonshine: required KV \"stt.moonshine.decoder.activation\" missing or wrong type"},
      {"required key type", set<int32_t>("stt.moonshine.decoder.vocab_size", 5),
       "moonshine: required KV \"stt.moonshine.decoder.vocab_size\" missing or wrong type"},
      {"kv heads as int32", set<int32_t>("stt.moonshine.encoder.n_kv_heads", 2),
       "moonshine: KV stt.moonshine.encoder.n_kv_heads has wrong type"},
      {"optional float type", set<uint32_t>("stt.moonshine.rope_theta", 10000),
       "moonshine: KV stt.moonshine.rope_theta has wrong type"},
      {"optional bool type", u32("stt.moonshine.attention_bias", 0),
       "moonshine: optional KV \"stt.moonshine.attention_bias\" has wrong type"},
      {"list missing", omit("stt.moonshine.conv_stem.strides"),
       "moonshine: missing required KV stt.moonshine.conv_stem.strides"},
      {"list not an array", [](MoonshineSpec& s) {
         s.omit_keys.push_back("stt.moonshine.conv_stem.channels");
         set_keys(s, [](vt::gguf::Writer& w) { w.set<uint32_t>("stt.moonshine.conv_stem.channels", 32); });
       },
       "moonshine: KV stt.moonshine.conv_stem.channels is not an array"},
      {"list of floats", list<float>("stt.moonshine.conv_stem.kernel_sizes", {127, 7, 3}),
       "moonshine: KV stt.moonshine.conv_stem.kernel_sizes array element type is not u32/i32 (got 6)"},
      {"encoder positive", u32("stt.moonshine.encoder.ffn_dim", 0), "moonshine: encoder hparams must be positive"},
      {"encoder heads", u32("stt.moonshine.encoder.n_heads", 3),
       "moonshine: enc d_model (32) not divisible by n_heads (3)"},
      {"decoder positive", u32("stt.moonshine.decoder.max_position_embeddings", 0),
       "moonshine: decoder hparams must be positive"},
      {"decoder heads", u32("stt.moonshine.decoder.n_heads", 5),
       "moonshine: dec d_model (32) not divisible by n_heads (5)"},
      {"widths", u32("stt.moonshine.decoder.d_model", 64),
       "moonshine: encoder d_model (32) != decoder d_model (64); cross-attn would mismatch"},
      {"encoder activation", str("stt.moonshine.encoder.activation", "relu"),
       "moonshine: only \"gelu\" encoder activation is supported (got \"relu\")"},
      {"decoder activation", str("stt.moonshine.decoder.activation", "gelu"),
       "moonshine: only \"silu\" decoder activation is supported (got \"gelu\")"},
      {"untied before bias", both(set<bool>("stt.moonshine.decoder.tie_word_embeddings", false),
                                  set<bool>("stt.moonshine.attention_bias", true)),
       "moonshine: stt.moonshine.decoder.tie_word_embeddings=false is not supported (no separate lm_head tensor)"},
      {"attention bias", set<bool>("stt.moonshine.attention_bias", true),
       "moonshine: stt.moonshine.attention_bias=true is not supported (catalog has no attn bias slots)"},
      {"rotary zero", [](MoonshineSpec& s) { s.partial_rotary = 0.0f; },
       "moonshine: invalid partial_rotary_factor=0 (expected (0, 1])"},
      {"rotary above one", [](MoonshineSpec& s) { s.partial_rotary = 1.5f; },
       "moonshine: invalid partial_rotary_factor=1.5 (expected (0, 1])"},
      {"frontend", str("stt.frontend.type", "mel"), "moonshine: unsupported frontend type \"mel\" (only \"raw\")"},
      {"sample rate", u32("stt.frontend.sample_rate", 8000), "moonshine: unsupported sample_rate=8000 (only 16000 Hz)"},
      {"two kernels", list<int32_t>("stt.moonshine.conv_stem.kernel_sizes", {127, 7}),
       "moonshine: conv stem expected 3 entries each (channels=3, kernel_sizes=2, strides=3)"},
      {"channels", list<int32_t>("stt.moonshine.conv_stem.channels", {32, 32, 64}),
       "moonshine: conv stem channels [32, 32, 64] disagree with enc_d_model=32"},
      {"groups", u32("stt.moonshine.conv_stem.groupnorm_num_groups", 2),
       "moonshine: only num_groups=1 GroupNorm is supported (got 2)"},
      {"start token", u32("stt.moonshine.decoder_start_token_id", 4294967295u),
       "moonshine: special token IDs must be set"},
      {"missing tensor", drop("dec.blocks.1.cross_attn.v.weight"),
       "moonshine: missing tensor \"dec.blocks.1.cross_attn.v.weight\""},
      {"conv type", type("enc.conv.0.weight", vt::Type::BF16),
       "moonshine: tensor \"enc.conv.0.weight\" type mismatch: expected one of {f32,f16}, got bf16"},
      {"norm type", type("dec.blocks.0.norm_cross.weight", vt::Type::F16),
       "moonshine: tensor \"dec.blocks.0.norm_cross.weight\" type mismatch: expected one of {f32}, got f16"},
      {"gated width", shape("dec.blocks.1.ffn.fc1.weight", {32, 32}),
       "moonshine: tensor \"dec.blocks.1.ffn.fc1.weight\" shape mismatch: expected ne[1]=64, got 32"},
      {"stem kernel", shape("enc.conv.1.weight", {5, 32, 64}),
       "moonshine: tensor \"enc.conv.1.weight\" shape mismatch: expected ne[0]=7, got 5"},
  };
  transcribe::test::expect_load_errors(cases, write_fixture);
}

TEST(MoonshineLoad, FilesThatLoad) {
  const struct {
    const char* what;
    Edit edit;
    int32_t kv_heads, max_positions;
    float rotary;
  } cases[] = {
      {"plain", [](MoonshineSpec&) {}, 2, 64, 0.9f},
      {"full rotation", [](MoonshineSpec& s) { s.partial_rotary = 1.0f; }, 2, 64, 1.0f},
      {"default rotation", omit("stt.moonshine.partial_rotary_factor"), 2, 64, 0.9f},
      {"kv heads given", u32("stt.moonshine.encoder.n_kv_heads", 1), 1, 64, 0.9f},
      {"position cap 194", [](MoonshineSpec& s) { s.max_positions = 194; }, 2, 194, 0.9f},
      {"int32 stem lists", list<int32_t>("stt.moonshine.conv_stem.strides", {64, 3, 2}), 2, 64, 0.9f},
      {"quantised and half weights",
       [](MoonshineSpec& s) {
         s.d_model = 256;  // a Q5_K row needs 256 values
         s.n_heads = 4;
         s.enc_ffn = s.dec_ffn = 256;
         s.weight_type = vt::Type::F16;
         s.conv_type = vt::Type::F16;
         s.tensor_types["dec.blocks.0.self_attn.q.weight"] = vt::Type::Q5_K;
       },
       4, 64, 0.9f},
  };
  for (const auto& c : cases) {
    MoonshineSpec spec;
    c.edit(spec);
    Loaded l;
    load(spec, "ok", l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.what;
    const auto& m = *static_cast<const MoonshineModel*>(l.model);
    EXPECT_EQ(m.hparams.enc_n_kv_heads, c.kv_heads) << c.what;
    EXPECT_EQ(m.hparams.dec_n_kv_heads, m.hparams.dec_n_heads) << c.what;
    EXPECT_FLOAT_EQ(m.hparams.partial_rotary_factor, c.rotary) << c.what;
    EXPECT_EQ(m.caps.max_audio_ms, 250 * c.max_positions) << c.what;
    EXPECT_EQ(m.caps.sample_rate, 16000) << c.what;
    EXPECT_EQ(m.caps.timestamps, TRANSCRIBE_TIMESTAMPS_NONE) << c.what;
    EXPECT_EQ(m.features & 0x8u, 0x8u) << c.what;
    EXPECT_EQ(m.variant, "moonshine") << c.what;
    EXPECT_EQ(m.tensors.dec_blocks.size(), 2u) << c.what;
    EXPECT_FALSE(m.backend_name.empty()) << c.what;
    EXPECT_EQ(m.hparams.eos_token_id, fixtures::moonshine_token_ids().eos) << c.what;
  }
}

TEST(MoonshineLoad, HeadGeometry) {
  const struct {
    int32_t h;
    float factor;
    int32_t multiple, n_rot, hp;
  } cases[] = {{36, 0.9f, 0, 32, 36}, {36, 0.9f, 64, 32, 64}, {16, 1.0f, 0, 16, 16}, {18, 0.8f, 8, 14, 24}};
  for (const auto& c : cases) {
    EXPECT_EQ(rotary_dims(c.h, c.factor), c.n_rot) << c.h;
    EXPECT_EQ(padded_head_dim(c.h, c.multiple), c.hp) << c.h;
  }
}

TEST(MoonshineLoad, SessionsChooseCacheTypeAndFlash) {
  Loaded l;
  load(hello_world(), "session", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  transcribe_session* other = nullptr;
  EXPECT_EQ(session_init(nullptr, nullptr, &other), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  const auto audio = tone(0.5, 300.0);
  for (const auto& [compute_type, want] : {std::pair{0, vt::Type::F32}, std::pair{1, vt::Type::F32}, std::pair{2, vt::Type::F16}}) {
    transcribe_session_params p;
    transcribe_session_params_init(&p);
    p.compute_type = static_cast<decltype(p.compute_type)>(compute_type);
    p.n_threads = 1;
    transcribe_session* s = nullptr;
    ASSERT_EQ(transcribe_session_init(l.model, &p, &s), TRANSCRIBE_OK);
    const auto st = transcribe_run(s, audio.data(), static_cast<int32_t>(audio.size()), nullptr);
    EXPECT_TRUE(st == TRANSCRIBE_OK || st == TRANSCRIBE_ERR_OUTPUT_TRUNCATED) << st;
    const auto& ms = *static_cast<MoonshineSession*>(s);
    ASSERT_NE(ms.kv.k_self, nullptr);
    EXPECT_EQ(ms.kv.k_self->type, want) << compute_type;
    EXPECT_EQ(ms.kv.n_ctx, 27);    // the budget of 0.5 s (3 tokens and 24 more), below the cap of 64
    EXPECT_EQ(ms.kv.n_cross, 19);  // 0.5 s through strides 64, 3, 2
    transcribe_session_free(s);
  }
  const struct {
    const char *no_flash, *force_flash;
    bool want;
  } flags[] = {{"1", nullptr, false}, {"1", "1", true}, {nullptr, nullptr, true}, {"0", nullptr, true}};
  for (const auto& f : flags) {
    f.no_flash ? setenv("TRANSCRIBE_NO_FLASH", f.no_flash, 1) : unsetenv("TRANSCRIBE_NO_FLASH");
    f.force_flash ? setenv("TRANSCRIBE_FORCE_FLASH", f.force_flash, 1) : unsetenv("TRANSCRIBE_FORCE_FLASH");
    transcribe_session* s = nullptr;
    ASSERT_EQ(transcribe_session_init(l.model, nullptr, &s), TRANSCRIBE_OK);
    EXPECT_EQ(static_cast<MoonshineSession*>(s)->enc_flash, f.want);
    EXPECT_EQ(static_cast<MoonshineSession*>(s)->dec_flash, f.want);
    transcribe_session_free(s);
  }
  unsetenv("TRANSCRIBE_NO_FLASH");
  unsetenv("TRANSCRIBE_FORCE_FLASH");
}

}  // namespace
}  // namespace transcribe::moonshine::test
