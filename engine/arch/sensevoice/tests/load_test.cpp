// Loading sensevoice files: every key, check and tensor error with its exact message (one table
// over broken fixtures), files that load with their capabilities and front end, sessions, and the
// refused stream.
#include <gtest/gtest.h>

#include "fixture_edits.h"
#include "load_errors.h"
#include "log_capture.h"
#include "row.h"
#include "sensevoice_model.h"
#include "sensevoice_test_util.h"

namespace transcribe::sensevoice::test {
namespace {

using fixtures::SenseVoiceSpec;
using E = fixtures::Edits<SenseVoiceSpec>;
const auto u32 = E::set<uint32_t>;

const std::string kEnc = "stt.sensevoice.encoder.";

std::string invalid(int n_blocks, int kernel) {
  return "sensevoice: encoder hparams invalid (n_blocks=" + std::to_string(n_blocks) +
         " tp_blocks=2 d_model=32 d_input=56 n_heads=4 d_ff=64 kernel=" + std::to_string(kernel) +
         " \xE2\x80\x94 kernel must be positive and odd)";
}

TEST(SenseVoiceLoad, EveryLoadErrorHasItsMessage) {
  const struct {
    const char* what;
    E::Edit edit;
    std::string message;
  } cases[] = {
      {"required key", E::omit(kEnc + "d_model"),
       "sensevoice: required KV \"stt.sensevoice.encoder.d_model\" missing or wrong type"},
      {"required key type", E::set<int32_t>(kEnc + "n_heads", 4),
       "sensevoice: required KV \"stt.sensevoice.encoder.n_heads\" missing or wrong type"},
      {"required string", E::omit(kEnc + "attention_type"),
       "sensevoice: required KV \"stt.sensevoice.encoder.attention_type\" missing or wrong type"},
      {"special row", E::omit("stt.sensevoice.special.woitn"),
       "sensevoice: required KV \"stt.sensevoice.special.woitn\" missing or wrong type"},
      {"frontend key", E::omit("stt.frontend.hop_length"),
       "sensevoice: required KV \"stt.frontend.hop_length\" missing or wrong type"},
      {"dither as int", E::set<uint32_t>("stt.frontend.dither", 0),
       "sensevoice: required KV \"stt.frontend.dither\" missing or wrong type"},
      {"optional bool type", u32(kEnc + "normalize_before", 1),
       "sensevoice: optional KV \"stt.sensevoice.encoder.normalize_before\" has wrong type"},
      {"upscale type", E::str("stt.frontend.upscale_samples", "yes"),
       "sensevoice: optional KV \"stt.frontend.upscale_samples\" has wrong type"},
      {"one block", u32(kEnc + "n_blocks", 1), invalid(1, 5)},
      {"even kernel", u32(kEnc + "kernel_size", 10), invalid(3, 10)},
      {"zero kernel", u32(kEnc + "kernel_size", 0), invalid(3, 0)},
      {"heads", u32(kEnc + "n_heads", 5), "sensevoice: encoder d_model (32) not divisible by n_heads (5)"},
      {"hop", u32("stt.frontend.hop_length", 0),
       "sensevoice: \"stt.frontend.hop_length\" is 0, out of range [1, 16384]"},
      {"lfr stride", u32("stt.frontend.lfr_n", 0), "sensevoice: frontend dimensions must be positive"},
      {"input width", u32(kEnc + "d_input", 55),
       "sensevoice: encoder d_input (55) must equal num_mels (8) \xC3\x97 lfr_m (7) = 56"},
      {"attention", E::str(kEnc + "attention_type", "mha"),
       "sensevoice: unsupported attention type \"mha\" (only \"sanm\" is implemented)"},
      {"frontend", E::str("stt.frontend.type", "mel"),
       "sensevoice: unsupported frontend type \"mel\" (only \"kaldi_fbank_lfr\" is implemented)"},
      {"window", E::str("stt.frontend.window", "hann"),
       "sensevoice: unsupported frontend window \"hann\" (only \"hamming\" is implemented)"},
      {"normalize", E::str("stt.frontend.normalize", "global"),
       "sensevoice: unsupported frontend normalize \"global\" (only \"per_feature\" is implemented)"},
      {"fbank style", E::str("stt.frontend.fbank_style", "povey"),
       "sensevoice: unsupported fbank_style \"povey\" (only \"kaldi_htk\" is implemented)"},
      {"missing tensor", E::drop("enc.encoders.1.attn.fsmn.weight"),
       "sensevoice: missing tensor \"enc.encoders.1.attn.fsmn.weight\""},
      {"missing tp block", E::drop("enc.tp_encoders.1.ffn.fc2.bias"),
       "sensevoice: missing tensor \"enc.tp_encoders.1.ffn.fc2.bias\""},
      {"memory type", E::type("enc.encoders0.0.attn.fsmn.weight", vt::Type::BF16),
       "sensevoice: tensor \"enc.encoders0.0.attn.fsmn.weight\" type mismatch: expected one of {f32,f16}, got bf16"},
      {"norm type", E::type("enc.after_norm.bias", vt::Type::F16),
       "sensevoice: tensor \"enc.after_norm.bias\" type mismatch: expected one of {f32}, got f16"},
      {"first block width", E::shape("enc.encoders0.0.norm_attn.weight", {32}),
       "sensevoice: tensor \"enc.encoders0.0.norm_attn.weight\" shape mismatch: expected ne[0]=56, got 32"},
      {"prefix table", E::shape("enc.embed.weight", {56, 15}),
       "sensevoice: tensor \"enc.embed.weight\" shape mismatch: expected ne[1]=16, got 15"},
      {"head width", E::shape("ctc.head.weight", {32, 7}),
       "sensevoice: tensor \"ctc.head.weight\" shape mismatch: expected ne[1]=" +
           std::to_string(fixtures::sensevoice_token_ids().vocab_size) + ", got 7"},
  };
  transcribe::test::expect_load_errors(cases, write_fixture);
}

TEST(SenseVoiceLoad, WeightsNeedAVocabulary) {
  Loaded l;
  load(SenseVoiceSpec{}, "vocab", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto& m = *static_cast<const SenseVoiceModel*>(l.model);
  transcribe::test::LogCapture logs;
  SenseVoiceWeights w;
  EXPECT_EQ(build_sensevoice_weights(m.weights_ctx, m.hparams, 0, w), TRANSCRIBE_ERR_GGUF_LOAD);
  EXPECT_TRUE(logs.contains("sensevoice: build_sensevoice_weights called before tokenizer load (vocab_size=0)"));
  EXPECT_EQ(build_sensevoice_weights(nullptr, m.hparams, 5, w), TRANSCRIBE_ERR_INVALID_ARGUMENT);
}

TEST(SenseVoiceLoad, FilesThatLoad) {
  const struct {
    const char* what;
    E::Edit edit;
    const char* variant;
    bool upscale;
    size_t tp_blocks;
  } cases[] = {
      {"plain", [](SenseVoiceSpec&) {}, "sensevoice-small", true, 2},
      {"named variant", [](SenseVoiceSpec& s) { s.variant = "sensevoice-tiny"; }, "sensevoice-tiny", true, 2},
      {"no tp blocks", [](SenseVoiceSpec& s) { s.tp_blocks = 0; }, "sensevoice-small", true, 0},
      {"defaults of the optional keys",
       [](SenseVoiceSpec& s) {
         s.omit_keys = {kEnc + "normalize_before", "stt.frontend.upscale_samples"};
       },
       "sensevoice-small", true, 2},
      {"samples not upscaled", E::set<bool>("stt.frontend.upscale_samples", false), "sensevoice-small", false, 2},
      {"half and quantised weights",
       [](SenseVoiceSpec& s) {
         s.weight_type = vt::Type::F16;
         s.fsmn_type = vt::Type::F16;
         s.tensor_types["enc.encoders.0.attn.qkv.weight"] = vt::Type::Q8_0;
       },
       "sensevoice-small", true, 2},
  };
  for (const auto& c : cases) {
    SenseVoiceSpec spec;
    c.edit(spec);
    Loaded l;
    load(spec, "ok", l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.what;
    const auto& m = *static_cast<const SenseVoiceModel*>(l.model);
    EXPECT_EQ(m.variant, c.variant) << c.what;
    EXPECT_EQ(m.hparams.upscale_samples, c.upscale) << c.what;
    EXPECT_TRUE(m.hparams.normalize_before) << c.what;
    EXPECT_EQ(m.weights.blocks.size(), 2u) << c.what;
    EXPECT_EQ(m.weights.tp_blocks.size(), c.tp_blocks) << c.what;
    EXPECT_EQ(m.vocab_size, fixtures::sensevoice_token_ids().vocab_size) << c.what;
    EXPECT_EQ(m.caps.max_audio_ms, 30000) << c.what;
    EXPECT_EQ(m.caps.sample_rate, 16000) << c.what;
    EXPECT_EQ(m.caps.timestamps, TRANSCRIBE_TIMESTAMPS_NONE) << c.what;
    EXPECT_EQ(m.caps.translate, 0) << c.what;
    EXPECT_EQ(m.caps.streaming, 0) << c.what;
    EXPECT_EQ(m.features & 0x28u, 0x28u) << c.what;
    EXPECT_TRUE(transcribe_model_supports(l.model, TRANSCRIBE_FEATURE_ITN)) << c.what;
    ASSERT_NE(m.frontend, nullptr) << c.what;
    EXPECT_EQ(m.frontend->fft_size(), 512) << c.what;
  }
}

TEST(SenseVoiceLoad, SessionsAndTheRefusedStream) {
  Loaded l;
  load(SenseVoiceSpec{}, "session", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  transcribe_session* other = nullptr;
  EXPECT_EQ(session_init(nullptr, nullptr, &other), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(session_init(l.model, nullptr, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(l.session->n_threads, 2);
  EXPECT_EQ(transcribe_stream_begin(l.session, nullptr, nullptr), TRANSCRIBE_ERR_NOT_IMPLEMENTED);
}

}  // namespace
}  // namespace transcribe::sensevoice::test
