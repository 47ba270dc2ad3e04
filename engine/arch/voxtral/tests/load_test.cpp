// Loading voxtral files: the keys and their checks, the control tokens, the catalogue, the audio
// length limit, and the session settings.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fixture_edits.h"
#include "load_errors.h"
#include "log_capture.h"
#include "voxtral_test_util.h"

namespace transcribe::voxtral::test {
namespace {

using E = fixtures::Edits<VoxtralSpec>;

std::string write_broken(const VoxtralSpec& spec, const std::string& name) { return write_fixture(spec, name); }

TEST(VoxtralLoad, RefusesBrokenFiles) {
  const E::Edit no_transcribe = [](VoxtralSpec& s) { s.omit_pieces = {"[TRANSCRIBE]"}; };
  const E::Edit no_inst = [](VoxtralSpec& s) { s.omit_pieces = {"[TRANSCRIBE]", "[INST]"}; };
  const E::Edit wide_heads = [](VoxtralSpec& s) {
    for (const auto& [key, v] : {std::pair{"d_model", 1280}, {"n_heads", 20}, {"head_dim", 80}})
      E::set<uint32_t>(std::string("stt.voxtral.encoder.") + key, static_cast<uint32_t>(v))(s);
  };
  const E::Edit tied_without_head = [](VoxtralSpec& s) {
    E::set<bool>("stt.voxtral.decoder.tie_word_embeddings", true)(s);
    E::drop("dec.output.weight")(s);
  };
  const struct {
    const char* what;
    E::Edit edit;
    std::string message;
  } cases[] = {
      {"no [TRANSCRIBE]", no_transcribe, "voxtral: control token \"[TRANSCRIBE]\" not in tokenizer"},
      {"no [INST] either", no_inst, "voxtral: control token \"[INST]\" not in tokenizer"},
      {"missing key", E::omit("stt.voxtral.projector.input_dim"),
       "voxtral: required KV \"stt.voxtral.projector.input_dim\" missing or wrong type"},
      {"retyped float", E::set<uint32_t>("stt.voxtral.decoder.rope_theta", 1),
       "voxtral: required KV \"stt.voxtral.decoder.rope_theta\" missing or wrong type"},
      {"retyped optional bool", E::set<uint32_t>("stt.voxtral.decoder.tie_word_embeddings", 1),
       "voxtral: optional KV \"stt.voxtral.decoder.tie_word_embeddings\" has wrong type"},
      {"retyped chunk length", E::set<int32_t>("stt.frontend.chunk_length", 30),
       "voxtral: \"stt.frontend.chunk_length\" has wrong type"},
      {"zero source positions", E::set<uint32_t>("stt.voxtral.encoder.max_source_positions", 0),
       "voxtral: encoder hparams must be positive"},
      {"encoder heads", E::set<uint32_t>("stt.voxtral.encoder.n_heads", 3),
       "voxtral: encoder d_model (16) not divisible by n_heads (3)"},
      {"encoder head size", wide_heads, "voxtral: encoder head_dim (80) != d_model/n_heads (64)"},
      {"zero downsampling", E::set<uint32_t>("stt.voxtral.projector.downsample_factor", 0),
       "voxtral: projector hparams must be positive"},
      {"projector width", E::set<uint32_t>("stt.voxtral.projector.input_dim", 48),
       "voxtral: projector input_dim (48) != enc_d_model*downsample (64)"},
      {"uneven downsampling", fixtures::edits::both(E::set<uint32_t>("stt.voxtral.projector.downsample_factor", 3),
                                      E::set<uint32_t>("stt.voxtral.projector.input_dim", 48)),
       "voxtral: max_source_positions (8) not divisible by downsample (3)"},
      {"zero decoder layers", E::set<uint32_t>("stt.voxtral.decoder.n_layers", 0),
       "voxtral: decoder hparams must be positive"},
      {"grouped heads", E::set<uint32_t>("stt.voxtral.decoder.n_kv_heads", 3),
       "voxtral: n_heads (2) not divisible by n_kv_heads (3)"},
      {"decoder activation", E::str("stt.voxtral.decoder.hidden_act", "gelu"),
       "voxtral: unsupported decoder hidden_act \"gelu\" (only silu/swish)"},
      {"encoder activation", E::str("stt.voxtral.encoder.activation", "relu"),
       "voxtral: unsupported encoder activation \"relu\" (only gelu)"},
      {"projector activation", E::str("stt.voxtral.projector.hidden_act", "silu"),
       "voxtral: unsupported projector hidden_act \"silu\" (only gelu)"},
      {"front-end type", E::str("stt.frontend.type", "fbank"), "voxtral: unsupported frontend type \"fbank\""},
      {"vocabulary", E::set<uint32_t>("stt.voxtral.decoder.vocab_size", 99),
       "voxtral: tokenizer vocab (108) != decoder vocab_size (99)"},
      {"tied head still needed", tied_without_head, "voxtral: missing tensor \"dec.output.weight\""},
      {"gate and up types", E::type("dec.blocks.1.ffn.gate.weight", vt::Type::F16),
       "voxtral: ffn gate/up dtype mismatch at layer 1 (1 vs 0)"},
      {"encoder tensor", E::drop("enc.blocks.0.attn.v.bias"), "voxtral: missing tensor \"enc.blocks.0.attn.v.bias\""},
      {"projector shape", E::shape("proj.linear_1.weight", {16, 16}),
       "voxtral: tensor \"proj.linear_1.weight\" shape mismatch: expected ne[0]=64, got 16"},
  };
  transcribe::test::expect_load_errors(cases, &write_broken);
}

TEST(VoxtralLoad, ReadsKeysControlTokensAndFrontEnd) {
  Loaded l;
  load(write_fixture({}, "keys"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const VoxtralModel& m = vm(l);
  const VoxtralControlTokens& c = m.control;
  EXPECT_EQ(c.bos_id, 1);
  EXPECT_EQ(c.eos_id, 2);
  EXPECT_EQ(c.inst, id_of(l, "[INST]"));
  EXPECT_EQ(c.begin_audio, id_of(l, "[BEGIN_AUDIO]"));
  EXPECT_EQ(c.inst_end, id_of(l, "[/INST]"));
  EXPECT_EQ(c.transcribe, id_of(l, "[TRANSCRIBE]"));
  EXPECT_EQ(m.hparams.audio_token_id, id_of(l, "[AUDIO]"));
  EXPECT_EQ(m.hparams.enc_head_dim, 8);
  EXPECT_EQ(m.hparams.nb_max_frames, 16);
  EXPECT_FALSE(m.hparams.tie_word_embeddings);
  EXPECT_EQ(m.variant, "voxtral-mini-3b-2507");
  EXPECT_EQ(m.features & 9u, 9u);
  EXPECT_EQ(m.caps.translate, 1);
  EXPECT_EQ(m.caps.lang_detect, 0);
  EXPECT_EQ(m.caps.streaming, 0);
  ASSERT_TRUE(m.frontend_config.has_value());
  EXPECT_EQ(m.frontend_config->window, "hann_periodic");
  EXPECT_EQ(m.frontend_config->normalize, "global");
  EXPECT_FLOAT_EQ(m.frontend_config->global_log_mel_max, 1.5f);
  EXPECT_TRUE(m.frontend_config->mel_filterbank.empty());
  EXPECT_NE(m.weights.output, m.weights.token_embd);
  for (const DecoderLayer& d : m.weights.dec) ASSERT_NE(d.gate_up, nullptr);
  VoxtralSpec named;
  named.variant = "voxtral-small";
  Loaded v;
  load(write_fixture(named, "variant"), v);
  ASSERT_EQ(v.status, TRANSCRIBE_OK);
  EXPECT_EQ(vm(v).variant, "voxtral-small");
}

// An encoder of 20 heads of 64 over a width of 1280 passes the checks (the file with those sizes
// is too large for a test; the failing head size is in the table above).
TEST(VoxtralLoad, WideEncoderHeadsPassTheChecks) {
  Loaded l;
  load(write_fixture({}, "wide"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  VoxtralHparams hp = vm(l).hparams;
  hp.enc_d_model = 1280;
  hp.enc_n_heads = 20;
  hp.enc_head_dim = 64;
  hp.proj_input_dim = 1280 * hp.downsample_factor;
  EXPECT_EQ(check_hparams(hp), TRANSCRIBE_OK);
}

TEST(VoxtralLoad, AudioLimitFollowsPositionsAndChunk) {
  VoxtralHparams hp;
  hp.max_source_positions = 1500;
  hp.downsample_factor = 4;
  hp.nb_max_frames = 3000;
  hp.hop_length = 160;
  hp.sample_rate = 16000;
  const struct {
    int positions, frames;
    uint64_t ms;
  } cases[] = {{464, 3000, 0}, {465, 3000, 80}, {4096, 3000, 290560}, {465, 0, 0}, {1, 3000, 0}};
  for (const auto& c : cases) {
    hp.max_position_embeddings = c.positions;
    hp.nb_max_frames = c.frames;
    EXPECT_EQ(compute_max_audio_ms(hp), c.ms) << c.positions << " " << c.frames;
  }
  VoxtralSpec no_frames;
  no_frames.omit_keys = {"stt.frontend.nb_max_frames"};
  Loaded l;
  load(write_fixture(no_frames, "no-frames"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  EXPECT_EQ(vm(l).caps.max_audio_ms, 0u);
  Loaded with;
  load(write_fixture({}, "with-frames"), with);
  ASSERT_EQ(with.status, TRANSCRIBE_OK);
  EXPECT_EQ(vm(with).caps.max_audio_ms, 160u * (4096 - 464) / 2);  // 160 ms chunks of 2 audio tokens
}

TEST(VoxtralLoad, SessionTakesContextCacheAndFlashFlags) {
  const std::string path = write_fixture({}, "session");
  transcribe_model* model = nullptr;
  ASSERT_EQ(transcribe_model_load_file(path.c_str(), nullptr, &model), TRANSCRIBE_OK);
  transcribe_session_params p;
  transcribe_session_params_init(&p);
  p.n_ctx = 500;
  p.compute_type = 1;
  const struct {
    uint64_t size;
    int32_t n_ctx;
  } sizes[] = {{16, 0}, {sizeof p, 500}};
  for (const auto& c : sizes) {
    p.struct_size = c.size;
    transcribe_session* s = nullptr;
    ASSERT_EQ(transcribe_session_init(model, &p, &s), TRANSCRIBE_OK);
    const auto& v = *static_cast<VoxtralSession*>(s);
    EXPECT_EQ(v.n_ctx, c.n_ctx) << c.size;
    EXPECT_EQ(v.kv.n_ctx, kSessionKvPositions);
    ASSERT_NE(v.kv.k, nullptr);
    EXPECT_EQ(v.kv.k->type, vt::Type::F32) << "compute type 1 asks for 32-bit entries";
    EXPECT_TRUE(v.enc_flash);
    EXPECT_TRUE(v.dec_flash);
    transcribe_session_free(s);
  }
  const struct {
    bool no, force, on;
  } flags[] = {{true, false, false}, {false, true, true}, {true, true, true}};
  for (const auto& f : flags) {
    if (f.no) setenv("TRANSCRIBE_NO_FLASH", "1", 1);
    if (f.force) setenv("TRANSCRIBE_FORCE_FLASH", "1", 1);
    transcribe_session* s = nullptr;
    ASSERT_EQ(transcribe_session_init(model, nullptr, &s), TRANSCRIBE_OK);
    const auto& v = *static_cast<VoxtralSession*>(s);
    EXPECT_EQ(v.enc_flash, f.on) << f.no << f.force;
    EXPECT_EQ(v.dec_flash, f.on) << f.no << f.force;
    EXPECT_EQ(v.kv.k->type, vt::Type::F16);
    transcribe_session_free(s);
    unsetenv("TRANSCRIBE_NO_FLASH");
    unsetenv("TRANSCRIBE_FORCE_FLASH");
  }
  transcribe_model_free(model);
}

}  // namespace
}  // namespace transcribe::voxtral::test
