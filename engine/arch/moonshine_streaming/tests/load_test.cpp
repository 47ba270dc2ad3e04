// Loading moonshine_streaming files: every key, check and tensor error with its exact message (one
// table over broken fixtures), files that load with their capabilities, sessions with their flash
// switches, and the accepted extension.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fixture_edits.h"
#include "loaded_model.h"
#include "load_errors.h"
#include "moonshine_streaming_fixtures.h"
#include "moonshine_streaming_test_util.h"
#include "moonshine_streaming_model.h"
#include "row.h"

namespace transcribe::moonshine_streaming::test {
namespace {

using fixtures::MoonshineStreamingSpec;
using E = fixtures::Edits<MoonshineStreamingSpec>;
using transcribe::test::Loaded;
const auto u32 = E::set<uint32_t>;
const std::string kP = "stt.moonshine_streaming.", kEnc = kP + "encoder.", kDec = kP + "decoder.";

E::Edit windows(std::vector<int32_t> v) {
  return [=](MoonshineStreamingSpec& s) { s.windows = v; };
}

TEST(MoonshineStreamingLoad, EveryLoadErrorHasItsMessage) {
  const struct {
    const char* what;
    E::Edit edit;
    std::string message;
  } cases[] = {
      {"required key", E::omit(kEnc + "head_dim"),
       "moonshine_streaming: required KV \"stt.moonshine_streaming.encoder.head_dim\" missing or wrong type"},
      {"required float", E::omit(kEnc + "frame_ms"),
       "moonshine_streaming: required KV \"stt.moonshine_streaming.encoder.frame_ms\" missing or wrong type"},
      {"required string", E::omit(kDec + "activation"),
       "moonshine_streaming: required KV \"stt.moonshine_streaming.decoder.activation\" missing or wrong type"},
      {"kv heads as int32", E::set<int32_t>(kDec + "n_kv_heads", 2),
       "moonshine_streaming: KV stt.moonshine_streaming.decoder.n_kv_heads has wrong type"},
      {"optional float type", u32(kP + "cmvn_eps", 1),
       "moonshine_streaming: KV stt.moonshine_streaming.cmvn_eps has wrong type"},
      {"optional bool type", u32(kP + "adapter_has_proj", 0),
       "moonshine_streaming: optional KV \"stt.moonshine_streaming.adapter_has_proj\" has wrong type"},
      {"timestamps flag type", u32("stt.capability.timestamps", 1),
       "moonshine_streaming: optional KV \"stt.capability.timestamps\" has wrong type"},
      {"windows missing", E::omit(kEnc + "sliding_windows"),
       "moonshine_streaming: missing required KV stt.moonshine_streaming.encoder.sliding_windows"},
      {"windows not an array",
       [](MoonshineStreamingSpec& s) {
         s.omit_keys.push_back(kEnc + "sliding_windows");
         E::set_keys(s, [](vt::gguf::Writer& w) { w.set<uint32_t>(kEnc + "sliding_windows", 4); });
       },
       "moonshine_streaming: KV stt.moonshine_streaming.encoder.sliding_windows is not an array"},
      {"windows of floats",
       [](MoonshineStreamingSpec& s) {
         s.omit_keys.push_back(kEnc + "sliding_windows");
         E::set_keys(s, [](vt::gguf::Writer& w) { w.set_array<float>(kEnc + "sliding_windows", {16, 4, 16, 0}); });
       },
       "moonshine_streaming: KV stt.moonshine_streaming.encoder.sliding_windows array element type is not u32/i32 "
       "(got 6)"},
      {"encoder positive", u32(kEnc + "ffn_dim", 0), "moonshine_streaming: encoder hparams must be positive"},
      {"encoder narrow", u32(kEnc + "head_dim", 17),
       "moonshine_streaming: encoder d_model (32) < n_heads (2) * head_dim (17)"},
      {"decoder positive", u32(kDec + "max_position_embeddings", 0),
       "moonshine_streaming: decoder hparams must be positive"},
      {"decoder heads", u32(kDec + "head_dim", 8),
       "moonshine_streaming: decoder d_model (32) != n_heads (2) * head_dim (8)"},
      {"encoder activation", E::str(kEnc + "activation", "relu"),
       "moonshine_streaming: only \"gelu\" encoder activation supported (got \"relu\")"},
      {"decoder activation", E::str(kDec + "activation", "gelu"),
       "moonshine_streaming: only \"silu\" decoder activation supported (got \"gelu\")"},
      {"tied embeddings", E::set<bool>(kDec + "tie_word_embeddings", true),
       "moonshine_streaming: tie_word_embeddings=true is not supported (reference always carries a separate "
       "proj_out.weight)"},
      {"attention bias", E::set<bool>(kP + "attention_bias", true),
       "moonshine_streaming: attention_bias=true is not supported"},
      {"rotary zero", E::set<float>(kP + "partial_rotary_factor", 0.0f),
       "moonshine_streaming: invalid partial_rotary_factor=0 (expected (0, 1])"},
      {"frontend", E::str("stt.frontend.type", "mel"),
       "moonshine_streaming: unsupported frontend type \"mel\" (only \"raw\")"},
      {"sample rate", u32("stt.frontend.sample_rate", 8000),
       "moonshine_streaming: unsupported sample_rate=8000 (only 16000 Hz)"},
      {"frame length", u32(kEnc + "frame_len", 0), "moonshine_streaming: invalid encoder frame_len=0"},
      {"windows count", windows({16, 4, 16}),
       "moonshine_streaming: encoder.sliding_windows length 3 != 2 * n_layers (2)"},
      {"frame hidden from itself", windows({16, 4, 0, 3}),
       "moonshine_streaming: encoder.sliding_windows pair 1 (0, 3) hides a frame from itself (left must be at least "
       "1, right at least 0)"},
      {"hidden size", u32(kP + "encoder_hidden_size", 64),
       "moonshine_streaming: encoder_hidden_size (64) disagrees with encoder.d_model (32)"},
      {"end token", u32(kP + "eos_token_id", 4294967295u), "moonshine_streaming: special token IDs must be set"},
      {"missing tensor", E::drop("dec.blocks.1.cross_attn.v.weight"),
       "moonshine_streaming: missing tensor \"dec.blocks.1.cross_attn.v.weight\""},
      {"missing head", E::drop("dec.lm_head.weight"), "moonshine_streaming: missing tensor \"dec.lm_head.weight\""},
      {"missing projection", [](MoonshineStreamingSpec& s) {
         s.adapter_proj = true;
         s.omit_tensors.push_back("adapter.proj.weight");
       },
       "moonshine_streaming: missing tensor \"adapter.proj.weight\""},
      {"conv type", E::type("enc.embedder.conv1.weight", vt::Type::BF16),
       "moonshine_streaming: tensor \"enc.embedder.conv1.weight\" type mismatch: expected one of {f32,f16}, got bf16"},
      {"scalar type", E::type("enc.embedder.comp.log_k", vt::Type::F16),
       "moonshine_streaming: tensor \"enc.embedder.comp.log_k\" type mismatch: expected one of {f32}, got f16"},
      {"attention width",
       [](MoonshineStreamingSpec& s) {
         s.enc_head_dim = 12;
         s.tensor_shapes["enc.blocks.0.attn.out.weight"] = {32, 32};
       },
       "moonshine_streaming: tensor \"enc.blocks.0.attn.out.weight\" shape mismatch: expected ne[0]=24, got 32"},
      {"gated width", E::shape("dec.blocks.1.ffn.fc1.weight", {32, 32}),
       "moonshine_streaming: tensor \"dec.blocks.1.ffn.fc1.weight\" shape mismatch: expected ne[1]=64, got 32"},
      {"position table", E::shape("adapter.pos_emb.weight", {32, 63}),
       "moonshine_streaming: tensor \"adapter.pos_emb.weight\" shape mismatch: expected ne[1]=64, got 63"},
  };
  transcribe::test::expect_load_errors(cases, write_fixture);
}

TEST(MoonshineStreamingLoad, FilesThatLoad) {
  const struct {
    const char* what;
    E::Edit edit;
    float rotary;
    int32_t enc_kv_heads;
    bool proj;
  } cases[] = {
      {"plain", [](MoonshineStreamingSpec&) {}, 0.8f, 2, false},
      {"full rotation", E::set<float>(kP + "partial_rotary_factor", 1.0f), 1.0f, 2, false},
      {"wider encoder", [](MoonshineStreamingSpec& s) { s.enc_head_dim = 12; }, 0.8f, 2, false},
      {"int32 windows",
       [](MoonshineStreamingSpec& s) {
         s.omit_keys.push_back(kEnc + "sliding_windows");
         E::set_keys(s, [](vt::gguf::Writer& w) { w.set_array<int32_t>(kEnc + "sliding_windows", {1, 1, 16, 0}); });
       },
       0.8f, 2, false},
      {"kv heads given", u32(kEnc + "n_kv_heads", 1), 0.8f, 1, false},
      {"adapter projection to a wider decoder",
       [](MoonshineStreamingSpec& s) {
         s.adapter_proj = true;
         s.dec_d_model = 48;
         s.dec_heads = 3;
       },
       0.8f, 2, true},
      {"half weights",
       [](MoonshineStreamingSpec& s) {
         s.weight_type = vt::Type::F16;
         s.conv_type = vt::Type::F16;
       },
       0.8f, 2, false},
  };
  for (const auto& c : cases) {
    MoonshineStreamingSpec spec;
    c.edit(spec);
    Loaded l;
    transcribe::test::load_file(write_fixture(spec, "ok"), l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.what;
    const auto& m = *static_cast<const MoonshineStreamingModel*>(l.model);
    EXPECT_EQ(m.variant, "moonshine-streaming") << c.what;
    EXPECT_FLOAT_EQ(m.hparams.partial_rotary_factor, c.rotary) << c.what;
    EXPECT_FLOAT_EQ(m.hparams.cmvn_eps, 1e-6f) << c.what;
    EXPECT_EQ(m.hparams.enc_n_kv_heads, c.enc_kv_heads) << c.what;
    EXPECT_EQ(m.hparams.encoder_hidden_size, m.hparams.enc_d_model) << c.what;
    EXPECT_EQ(m.weights.proj != nullptr, c.proj) << c.what;
    EXPECT_EQ(m.weights.enc_blocks.size(), 2u) << c.what;
    EXPECT_EQ(m.weights.dec_blocks.size(), 2u) << c.what;
    EXPECT_EQ(m.caps.max_audio_ms, 250 * 64) << c.what;
    EXPECT_EQ(m.caps.streaming, 1) << c.what;
    EXPECT_EQ(m.caps.sample_rate, 16000) << c.what;
    EXPECT_EQ(m.caps.timestamps, TRANSCRIBE_TIMESTAMPS_NONE) << c.what;
    EXPECT_EQ(m.features & 0x8u, 0x8u) << c.what;
    EXPECT_EQ(m.hparams.eos_token_id, fixtures::kMsEnd) << c.what;
  }
}

TEST(MoonshineStreamingLoad, SessionsFlashSwitchesAndExtension) {
  Loaded l;
  transcribe::test::load_file(write_fixture(MoonshineStreamingSpec{}, "session"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  transcribe_session* other = nullptr;
  EXPECT_EQ(session_init(nullptr, nullptr, &other), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(l.session->n_threads, 2);
  const struct {
    const char *no_flash, *force_flash;
    bool want;
  } flags[] = {{"1", nullptr, false}, {"1", "1", true}, {nullptr, nullptr, true}, {"0", nullptr, true}};
  for (const auto& f : flags) {
    f.no_flash ? setenv("TRANSCRIBE_NO_FLASH", f.no_flash, 1) : unsetenv("TRANSCRIBE_NO_FLASH");
    f.force_flash ? setenv("TRANSCRIBE_FORCE_FLASH", f.force_flash, 1) : unsetenv("TRANSCRIBE_FORCE_FLASH");
    transcribe_session* s = nullptr;
    ASSERT_EQ(transcribe_session_init(l.model, nullptr, &s), TRANSCRIBE_OK);
    EXPECT_EQ(static_cast<MoonshineStreamingSession*>(s)->enc_flash, f.want);
    EXPECT_EQ(static_cast<MoonshineStreamingSession*>(s)->dec_flash, f.want);
    transcribe_session_free(s);
  }
  unsetenv("TRANSCRIBE_NO_FLASH");
  unsetenv("TRANSCRIBE_FORCE_FLASH");
  EXPECT_TRUE(ext_accepts(l.model, 1, fourcc("MSST")));
  EXPECT_FALSE(ext_accepts(l.model, 0, fourcc("MSST")));
  EXPECT_FALSE(ext_accepts(l.model, 1, fourcc("WHRN")));
}

}  // namespace
}  // namespace transcribe::moonshine_streaming::test
