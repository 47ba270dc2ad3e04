// Loading granite_speech files: the capabilities and limits a file gives, the optional pieces and
// keys, tied and untied output, the batch-norm fusion, sessions, and every refusal with its message.
#include <gtest/gtest.h>

#include <cmath>

#include "fixture_edits.h"
#include "granite_test_util.h"
#include "load_errors.h"
#include "log_capture.h"

namespace transcribe::granite::test {
namespace {

using E = fixtures::Edits<GraniteSpec>;

TEST(GraniteLoad, CapabilitiesPiecesAndOutputHead) {
  struct Case {
    const char* what;
    std::function<void(GraniteSpec&)> edit;
    int32_t granularity;
    bool role_form, tied;
  } cases[] = {
      {"defaults", [](GraniteSpec&) {}, TRANSCRIBE_TIMESTAMPS_WORD, true, false},
      {"no word timestamps key", E::omit("stt.capability.word_timestamps"), TRANSCRIBE_TIMESTAMPS_NONE, true, false},
      {"word timestamps false", [](GraniteSpec& s) { s.word_timestamps = false; }, TRANSCRIBE_TIMESTAMPS_NONE, true,
       false},
      {"no role tokens", [](GraniteSpec& s) { s.role_tokens = false; }, TRANSCRIBE_TIMESTAMPS_WORD, false, false},
      {"tied output, no output tensor", [](GraniteSpec& s) { s.tied = true; }, TRANSCRIBE_TIMESTAMPS_WORD, true, true},
  };
  for (const Case& c : cases) {
    GraniteSpec spec;
    c.edit(spec);
    Loaded l;
    load(write_fixture(spec, "caps"), l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.what;
    transcribe_capabilities caps;
    transcribe_capabilities_init(&caps);
    ASSERT_EQ(transcribe_model_get_capabilities(l.model, &caps), TRANSCRIBE_OK);
    EXPECT_EQ(caps.timestamps, c.granularity) << c.what;
    EXPECT_EQ(caps.sample_rate, 16000);
    EXPECT_EQ(caps.translate, 1);
    EXPECT_TRUE(transcribe_model_supports(l.model, 3)) << c.what;
    EXPECT_EQ(uses_role_form(gm(l)), c.role_form) << c.what;
    EXPECT_EQ(gm(l).special.start_of_role >= 0, c.role_form) << c.what;
    EXPECT_EQ(gm(l).weights.output == nullptr, c.tied) << c.what;
    EXPECT_EQ(std::string(transcribe_model_variant_string(l.model)), "granite-speech");
  }
}

TEST(GraniteLoad, MaxAudioFollowsTheContext) {
  struct Case {
    int positions, window, downsample;
    int64_t ms;
  } cases[] = {
      {320, 6, 2, 0},
      {321, 6, 2, 0},                                   // (1 / 3) windows
      {4096, 6, 2, int64_t{6} * 160 * ((4096 - 320) / 3) * 2000 / 16000},
      {4096, 15, 5, int64_t{15} * 160 * ((4096 - 320) / 3) * 2000 / 16000},
  };
  for (const auto& c : cases) {
    GraniteParams hp;
    hp.dec_max_position_embeddings = c.positions;
    hp.window_size = c.window;
    hp.downsample_rate = c.downsample;
    hp.hop_length = 160;
    hp.sample_rate = 16000;
    EXPECT_EQ(static_cast<int64_t>(max_audio_ms(hp)), c.ms) << c.positions;
  }
  GraniteParams odd;
  odd.window_size = 2;
  odd.downsample_rate = 3;  // more frames per embedding than per window
  odd.hop_length = 160;
  odd.sample_rate = 16000;
  odd.dec_max_position_embeddings = 4096;
  EXPECT_EQ(max_audio_ms(odd), 0u);
  GraniteSpec spec;
  spec.max_positions = 320;
  Loaded l;
  load(write_fixture(spec, "short-context"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  transcribe_capabilities caps;
  transcribe_capabilities_init(&caps);
  ASSERT_EQ(transcribe_model_get_capabilities(l.model, &caps), TRANSCRIBE_OK);
  EXPECT_EQ(caps.max_audio_ms, 0);
}

TEST(GraniteLoad, BatchNormIsFusedPerChannel) {
  GraniteSpec spec;
  Loaded l;
  load(write_fixture(spec, "fusion"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  for (const EncoderBlock& b : gm(l).weights.enc.blocks) {
    const size_t E = static_cast<size_t>(b.bn_w->ne[0]);
    std::vector<float> w(E), bias(E), mean(E), var(E), scale(E), shift(E);
    vt::backend_tensor_get(b.bn_w, w.data(), 0, E * 4);
    vt::backend_tensor_get(b.bn_b, bias.data(), 0, E * 4);
    vt::backend_tensor_get(b.bn_mean, mean.data(), 0, E * 4);
    vt::backend_tensor_get(b.bn_var, var.data(), 0, E * 4);
    vt::backend_tensor_get(b.fused.bn_scale, scale.data(), 0, E * 4);
    vt::backend_tensor_get(b.fused.bn_shift, shift.data(), 0, E * 4);
    for (size_t c = 0; c < E; ++c) {
      const float s = w[c] / std::sqrt(var[c] + 1e-5f);
      EXPECT_NEAR(scale[c], s, 1e-6f);
      EXPECT_NEAR(shift[c], bias[c] - mean[c] * s, 1e-6f);
    }
  }
}

TEST(GraniteLoad, SessionContextLimitNeedsTheLongRecord) {
  GraniteSpec spec;
  const std::string path = write_fixture(spec, "session");
  Loaded l;
  ASSERT_EQ(transcribe_model_load_file(path.c_str(), nullptr, &l.model), TRANSCRIBE_OK);
  for (const uint64_t size : {uint64_t{16}, uint64_t{24}}) {
    transcribe_session_params p;
    transcribe_session_params_init(&p);
    p.struct_size = size;
    p.n_ctx = 600;
    transcribe_session* s = nullptr;
    ASSERT_EQ(transcribe_session_init(l.model, &p, &s), TRANSCRIBE_OK);
    EXPECT_EQ(context_cap(*static_cast<GraniteSession*>(s)), size == 16 ? 4096 : 600) << size;
    transcribe_session_free(s);
  }
}

std::string write_broken(const GraniteSpec& spec, const std::string& name) { return write_fixture(spec, name); }

TEST(GraniteLoad, RefusedFiles) {
  const std::string e = "stt.granite.encoder.", p = "stt.granite.projector.", d = "stt.granite.decoder.";
  const struct {
    const char* what;
    E::Edit edit;
    std::string message;
  } cases[] = {
      {"no audio piece", [](GraniteSpec& s) { s.omit_pieces = {"<|audio|>"}; },
       "granite: tokenizer missing required piece \"<|audio|>\""},
      {"no pad piece", [](GraniteSpec& s) { s.omit_pieces = {"<|pad|>"}; },
       "granite: tokenizer missing required piece \"<|pad|>\""},
      {"missing key", E::omit(e + "hidden"), "granite: required KV \"stt.granite.encoder.hidden\" missing or wrong type"},
      {"cat list of floats", fixtures::edits::array<float>(e + "cat_hidden_layers", {1.0f}),
       "granite: stt.granite.encoder.cat_hidden_layers has wrong type"},
      {"zero heads", E::set<uint32_t>(e + "n_heads", 0), "granite: encoder hparams must be positive"},
      {"heads times width", E::set<uint32_t>(e + "head_dim", 4), "granite: encoder n_heads * head_dim (2 * 4) != hidden (16)"},
      {"block past positions", E::set<uint32_t>(e + "context_size", 17), "granite: context_size (17) > max_pos_emb (16)"},
      {"projector width", E::set<uint32_t>(p + "encoder_hidden_size", 48),
       "granite: prj.encoder_hidden_size (48) does not match hidden*(1+|cat_hidden_layers|) = 16 * (1 + 0) = 16"},
      {"cat entry past blocks",
       [](GraniteSpec& s) { s.cat_hidden_layers = {2}; },
       "granite: cat_hidden_layers entry 2 out of range [0, 2)"},
      {"projector heads", E::set<uint32_t>(p + "n_heads", 3), "granite: projector hidden (16) not divisible by n_heads (3)"},
      {"projector act", E::str(p + "hidden_act", "relu"), "granite: unsupported projector hidden_act \"relu\" (only gelu)"},
      {"projector positions", E::str(p + "position_embedding_type", "rotary"),
       "granite: unsupported projector position_embedding_type \"rotary\" (only absolute)"},
      {"decoder zero", E::set<uint32_t>(d + "n_kv_heads", 0), "granite: decoder hparams must be positive"},
      {"kv heads", [](GraniteSpec& s) { s.dec_heads = 2; s.kv_heads = 3; s.head_dim = 8; },
       "granite: dec n_heads (2) not divisible by n_kv_heads (3)"},
      {"decoder width", E::set<uint32_t>(d + "head_dim", 4), "granite: dec n_heads * head_dim (2 * 4) != hidden (16)"},
      {"decoder act", E::str(d + "hidden_act", "gelu"), "granite: unsupported decoder hidden_act \"gelu\" (only silu/swish)"},
      {"multiplier", E::set<float>(d + "residual_multiplier", 0.0f),
       "granite: decoder multipliers must be > 0 (emb=2, logits=4, attn=0.25, residual=0)"},
      {"front end", E::str("stt.frontend.type", "fbank"), "granite: unsupported frontend type \"fbank\""},
      {"normalize", E::str("stt.frontend.normalize", "per_feature"),
       "granite: unsupported frontend normalize \"per_feature\" (only \"per_utterance\")"},
      {"mel norm", E::str("stt.frontend.mel_norm", "slaney"),
       "granite: unsupported frontend mel_norm \"slaney\" (only \"htk\")"},
      {"input width", E::set<uint32_t>(e + "input_dim", 30), "granite: encoder input_dim (30) != 2 * num_mels (32)"},
      {"queries per window", E::set<uint32_t>("stt.granite.window_size", 8),
       "granite: window_size / downsample_rate (8 / 2) != 3 query vectors"},
      {"cat entry zero", [](GraniteSpec& s) { s.cat_hidden_layers = {0}; },
       "granite: cat_hidden_layers entry 0 selects no block (blocks are counted from 1)"},
      {"vocab size", E::set<uint32_t>(d + "vocab_size", 7),
       "granite: tokenizer vocab (" + std::to_string(fixtures::granite_pieces(GraniteSpec{}).size()) +
           ") != decoder vocab_size (7)"},
      {"gate/up types", E::type("dec.blocks.1.ffn.up.weight", vt::Type::F16),
       "granite: ffn gate/up dtype mismatch at dec layer 1"},
      {"untied without output", E::drop("dec.output.weight"), "granite: missing tensor \"dec.output.weight\""},
      {"query count", E::shape("proj.query", {16, 4, 1}),
       "granite: tensor \"proj.query\" shape mismatch: expected ne[1]=3, got 4"},
  };
  transcribe::test::expect_load_errors(cases, write_broken);
}

}  // namespace
}  // namespace transcribe::granite::test
