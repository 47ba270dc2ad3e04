// Loading qwen3_asr files: the keys and their checks, the chat pieces, the catalogue, the length
// limit, and the session settings.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fixture_edits.h"
#include "load_errors.h"
#include "log_capture.h"
#include "qwen3_asr_test_util.h"

namespace transcribe::qwen3_asr::test {
namespace {

using E = fixtures::Edits<Qwen3AsrSpec>;

std::string write_broken(const Qwen3AsrSpec& spec, const std::string& name) { return write_fixture(spec, name); }

TEST(Qwen3AsrLoad, RefusesBrokenFiles) {
  const E::Edit no_newline = [](Qwen3AsrSpec& s) { s.omit_pieces = {"\xC4\x8A"}; };
  const E::Edit no_user = [](Qwen3AsrSpec& s) { s.omit_pieces = {"user"}; };
  const E::Edit gate_f16 = E::type("dec.blocks.1.ffn.gate.weight", vt::Type::F16);
  const struct {
    const char* what;
    E::Edit edit;
    std::string message;
  } cases[] = {
      {"no newline piece", no_newline, "qwen3_asr: chat-template piece \"\xC4\x8A\" not in tokenizer"},
      {"no user piece", no_user, "qwen3_asr: chat-template piece \"user\" not in tokenizer"},
      {"missing key", E::omit("stt.qwen3_asr.encoder.n_window"),
       "qwen3_asr: required KV \"stt.qwen3_asr.encoder.n_window\" missing or wrong type"},
      {"retyped float", E::set<uint32_t>("stt.qwen3_asr.decoder.rope_theta", 1),
       "qwen3_asr: required KV \"stt.qwen3_asr.decoder.rope_theta\" missing or wrong type"},
      {"retyped optional bool", E::set<uint32_t>("stt.frontend.center", 1),
       "qwen3_asr: optional KV \"stt.frontend.center\" has wrong type"},
      {"retyped chunk length", E::set<int32_t>("stt.frontend.chunk_length", 30),
       "qwen3_asr: \"stt.frontend.chunk_length\" has wrong type"},
      {"untied head", E::set<bool>("stt.qwen3_asr.decoder.tie_word_embeddings", false),
       "qwen3_asr: decoder.tie_word_embeddings=false is not supported in this port (graph assumes tied lm_head)"},
      {"plain rotary layout", E::set<bool>("stt.qwen3_asr.decoder.rope_mrope_interleaved", false),
       "qwen3_asr: dec_rope_mrope_interleaved=false is not supported; the decoder graph assumes the interleaved "
       "MRoPE layout"},
      {"rotary sections", E::set<uint32_t>("stt.qwen3_asr.decoder.rope_mrope_section_t", 3),
       "qwen3_asr: mrope_section t+h+w (5) != head_dim/2 (4); single-modality RoPE reduction no longer valid"},
      {"zero encoder width", E::set<uint32_t>("stt.qwen3_asr.encoder.d_model", 0),
       "qwen3_asr: encoder hparams must be positive"},
      {"encoder heads", E::set<uint32_t>("stt.qwen3_asr.encoder.n_heads", 3),
       "qwen3_asr: encoder d_model (16) not divisible by n_heads (3)"},
      {"zero decoder heads", E::set<uint32_t>("stt.qwen3_asr.decoder.n_kv_heads", 0),
       "qwen3_asr: decoder hparams must be positive"},
      {"grouped heads", E::set<uint32_t>("stt.qwen3_asr.decoder.n_kv_heads", 3),
       "qwen3_asr: n_heads (2) not divisible by n_kv_heads (3)"},
      {"decoder activation", E::str("stt.qwen3_asr.decoder.hidden_act", "gelu"),
       "qwen3_asr: unsupported decoder hidden_act \"gelu\" (only silu/swish)"},
      {"encoder activation", E::str("stt.qwen3_asr.encoder.activation", "relu"),
       "qwen3_asr: unsupported encoder activation \"relu\" (only gelu)"},
      {"front-end type", E::str("stt.frontend.type", "fbank"), "qwen3_asr: unsupported frontend type \"fbank\""},
      {"output width", E::set<uint32_t>("stt.qwen3_asr.encoder.output_dim", 24),
       "qwen3_asr: enc_output_dim (24) != dec_hidden (16); audio injection requires matching dims"},
      {"vocabulary", E::set<uint32_t>("stt.qwen3_asr.decoder.vocab_size", 99),
       "qwen3_asr: tokenizer vocab (37) != decoder vocab_size (99)"},
      {"no embedding", E::drop("dec.token_embd.weight"), "qwen3_asr: missing tensor \"dec.token_embd.weight\""},
      {"wide embedding", E::shape("dec.token_embd.weight", {17, 37}),
       "qwen3_asr: dec.token_embd.weight ne[0]=17, expected 16"},
      {"long embedding", E::shape("dec.token_embd.weight", {16, 40}),
       "qwen3_asr: dec.token_embd.weight ne[1]=40, expected 37"},
      {"gate and up types", gate_f16, "qwen3_asr: ffn gate/up dtype mismatch at layer 1 (1 vs 0)"},
      {"encoder tensor", E::drop("enc.blocks.0.ffn.fc2.bias"), "qwen3_asr: missing tensor \"enc.blocks.0.ffn.fc2.bias\""},
      {"decoder tensor", E::drop("dec.blocks.1.attn.k_norm.weight"),
       "qwen3_asr: missing tensor \"dec.blocks.1.attn.k_norm.weight\""},
  };
  transcribe::test::expect_load_errors(cases, &write_broken);
}

TEST(Qwen3AsrLoad, ReadsKeysChatPiecesAndFrontEnd) {
  Loaded l;
  load(write_fixture({}, "keys"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const QwenAsrModel& m = qm(l);
  const auto pieces = fixtures::qwen3_asr_pieces({});
  const auto id = [&](const char* p) { return static_cast<int32_t>(std::find(pieces.begin(), pieces.end(), p) - pieces.begin()); };
  EXPECT_EQ(m.chat.im_start, id("<|im_start|>"));
  EXPECT_EQ(m.chat.im_end, id("<|im_end|>"));
  EXPECT_EQ(m.chat.newline, id("\xC4\x8A"));
  EXPECT_EQ(m.chat.assistant, id("assistant"));
  EXPECT_EQ(m.hparams.audio_token_id, id("<|audio_pad|>"));
  EXPECT_EQ(m.hparams.eos_id, 0);
  EXPECT_EQ(m.hparams.chunk_length, 30);
  EXPECT_EQ(m.hparams.nb_max_frames, 3000);
  EXPECT_EQ(m.hparams.mel_norm, "slaney");
  EXPECT_FALSE(m.chat_template.empty());
  EXPECT_EQ(m.variant, "qwen3-asr");
  EXPECT_EQ(m.features & 8u, 8u);
  ASSERT_TRUE(m.frontend_config.has_value());
  EXPECT_EQ(m.frontend_config->window, "hann");
  EXPECT_FLOAT_EQ(m.frontend_config->global_log_mel_max, 1.5f);
  EXPECT_EQ(m.frontend_config->window_values.size(), 400u);
  for (const DecoderLayer& d : m.weights.dec) ASSERT_NE(d.gate_up, nullptr);
}

TEST(Qwen3AsrLoad, AudioLimitFollowsPositions) {
  const struct {
    int positions;
    uint64_t ms;
  } cases[] = {{304, 0}, {305, 80}, {1, 0}, {4096, 303360}};
  for (const auto& c : cases) {
    Qwen3AsrSpec s;
    s.max_positions = c.positions;
    Loaded l;
    load(write_fixture(s, "limit"), l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.positions;
    EXPECT_EQ(qm(l).caps.max_audio_ms, c.ms) << c.positions;
  }
}

TEST(Qwen3AsrLoad, SessionTakesContextCacheAndFlashFlags) {
  const std::string path = write_fixture({}, "session");
  transcribe_model* model = nullptr;
  ASSERT_EQ(transcribe_model_load_file(path.c_str(), nullptr, &model), TRANSCRIBE_OK);
  transcribe_session_params p;
  transcribe_session_params_init(&p);
  p.n_ctx = 500;
  const struct {
    uint64_t size;
    int32_t n_ctx;
  } sizes[] = {{16, 0}, {sizeof p, 500}};
  for (const auto& c : sizes) {
    p.struct_size = c.size;
    transcribe_session* s = nullptr;
    ASSERT_EQ(transcribe_session_init(model, &p, &s), TRANSCRIBE_OK);
    const auto& q = *static_cast<QwenAsrSession*>(s);
    EXPECT_EQ(q.n_ctx, c.n_ctx) << c.size;
    EXPECT_EQ(q.kv.n_ctx, kSessionKvPositions);
    EXPECT_NE(q.kv.buffer, nullptr);
    EXPECT_FALSE(q.enc_flash);
    EXPECT_TRUE(q.dec_flash);
    transcribe_session_free(s);
  }
  const struct {
    bool no, force, enc, dec;
  } flags[] = {{true, false, false, false}, {false, true, true, true}, {true, true, true, true}};
  for (const auto& f : flags) {
    if (f.no) setenv("TRANSCRIBE_NO_FLASH", "1", 1);
    if (f.force) setenv("TRANSCRIBE_FORCE_FLASH", "1", 1);
    transcribe_session* s = nullptr;
    ASSERT_EQ(transcribe_session_init(model, nullptr, &s), TRANSCRIBE_OK);
    const auto& q = *static_cast<QwenAsrSession*>(s);
    EXPECT_EQ(q.enc_flash, f.enc) << f.no << f.force;
    EXPECT_EQ(q.dec_flash, f.dec) << f.no << f.force;
    transcribe_session_free(s);
    unsetenv("TRANSCRIBE_NO_FLASH");
    unsetenv("TRANSCRIBE_FORCE_FLASH");
  }
  transcribe_model_free(model);
}

}  // namespace
}  // namespace transcribe::qwen3_asr::test
