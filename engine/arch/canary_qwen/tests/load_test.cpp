// Loading canary_qwen files: the keys and their checks, the chat prompt, the front end, the
// length limit, the weight conversions on each back end, and the session settings.
#include <gtest/gtest.h>

#include "canary_qwen_test_util.h"
#include "fixture_edits.h"
#include "load_errors.h"
#include "log_capture.h"
#include "qwen3_asr_fixtures.h"

namespace transcribe::canary_qwen::test {
namespace {

using E = fixtures::Edits<CanaryQwenSpec>;
using transcribe::test::LogCapture;

std::string write_broken(const CanaryQwenSpec& spec, const std::string& name) { return write_fixture(spec, name); }

TEST(CanaryQwenLoad, RefusesBrokenFiles) {
  const struct {
    const char* what;
    E::Edit edit;
    std::string message;
  } cases[] = {
      {"missing key", E::omit("stt.canary_qwen.encoder.d_ff"),
       "canary_qwen: required KV \"stt.canary_qwen.encoder.d_ff\" missing or wrong type"},
      {"retyped float", E::set<uint32_t>("stt.canary_qwen.decoder.rope_theta", 1),
       "canary_qwen: required KV \"stt.canary_qwen.decoder.rope_theta\" missing or wrong type"},
      {"missing front-end string", E::omit("stt.frontend.pad_mode"),
       "canary_qwen: required KV \"stt.frontend.pad_mode\" missing or wrong type"},
      {"no locator", E::omit("stt.canary_qwen.perception.audio_locator_id"),
       "canary_qwen: missing or invalid stt.canary_qwen.perception.audio_locator_id"},
      {"string locator", E::str("stt.canary_qwen.perception.audio_locator_id", "3"),
       "canary_qwen: missing or invalid stt.canary_qwen.perception.audio_locator_id"},
      {"negative locator", E::set<int32_t>("stt.canary_qwen.perception.audio_locator_id", -2),
       "canary_qwen: audio_locator_id must be >= 0"},
      {"retyped optional bool", E::set<uint32_t>("stt.canary_qwen.decoder.tie_word_embeddings", 1),
       "canary_qwen: optional KV \"stt.canary_qwen.decoder.tie_word_embeddings\" has wrong type"},
      {"no kv heads", E::set<uint32_t>("stt.canary_qwen.decoder.n_kv_heads", 0),
       "canary_qwen: dec.n_heads (2) must be divisible by dec.n_kv_heads (0)"},
      {"grouped heads", E::set<uint32_t>("stt.canary_qwen.decoder.n_kv_heads", 3),
       "canary_qwen: dec.n_heads (2) must be divisible by dec.n_kv_heads (3)"},
      {"head width", E::set<uint32_t>("stt.canary_qwen.decoder.head_dim", 4),
       "canary_qwen: dec.n_heads(2) * dec.head_dim(4) != dec.hidden(16)"},
      {"perception width", E::set<uint32_t>("stt.canary_qwen.perception.output_dim", 24),
       "canary_qwen: perception.output_dim(24) must equal dec.hidden(16) for direct concat into LM embedding stream"},
      {"80 mels", E::set<uint32_t>("stt.frontend.num_mels", 80),
       "canary_qwen: only subsampling_factor=8 num_mels=128 supported (got 8, 80)"},
      {"4x subsampling", E::set<uint32_t>("stt.canary_qwen.encoder.subsampling_factor", 4),
       "canary_qwen: only subsampling_factor=8 num_mels=128 supported (got 4, 128)"},
      {"zero encoder heads", E::set<uint32_t>("stt.canary_qwen.encoder.n_heads", 0),
       "canary_qwen: encoder hparams must be positive"},
      {"encoder heads", E::set<uint32_t>("stt.canary_qwen.encoder.n_heads", 3),
       "canary_qwen: encoder d_model (16) not divisible by n_heads (3)"},
      {"vocabulary", E::set<uint32_t>("stt.canary_qwen.decoder.vocab_size", 99),
       "canary_qwen: tokenizer vocab (" + std::to_string(fixtures::canary_qwen_pieces().size()) +
           ") != decoder vocab_size (99)"},
      {"encoder tensor", E::drop("enc.blocks.1.conv.bn.running_var"),
       "canary_qwen: missing tensor \"enc.blocks.1.conv.bn.running_var\""},
      {"projection", E::drop("enc.proj.bias"), "canary_qwen: missing tensor \"enc.proj.bias\""},
      {"decoder tensor", E::drop("dec.blocks.1.ffn.down.weight"),
       "canary_qwen: missing tensor \"dec.blocks.1.ffn.down.weight\""},
  };
  transcribe::test::expect_load_errors(cases, &write_broken);
}

TEST(CanaryQwenLoad, ReadsKeysPromptAndFrontEnd) {
  Loaded l;
  load(write_fixture({}, "keys"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const CanaryQwenModel& m = cm(l);
  const CanaryQwenHparams& hp = m.hparams;
  EXPECT_EQ(m.variant, "canary-qwen-2.5b");
  EXPECT_NE(m.features & 8u, 0u);
  EXPECT_EQ(hp.audio_locator_id, fixtures::canary_qwen_piece_id("<|audio|>"));
  EXPECT_EQ(hp.output_dim, 16);
  EXPECT_EQ(hp.pos_emb_max_len, 5000);
  EXPECT_EQ(hp.eos_id, 0);
  const auto id = [](const char* piece) { return fixtures::canary_qwen_piece_id(piece); };
  const std::vector<int32_t> suffix = {id("<|im_end|>"), id("\xC4\x8A"), id("<|im_start|>"), id("assistant"),
                                       id("\xC4\x8A")};
  EXPECT_EQ(m.suffix_ids, suffix);
  std::vector<int32_t> body;
  ASSERT_EQ(m.tokenizer_.encode("user\nTranscribe the following: ", body), TRANSCRIBE_OK);
  ASSERT_EQ(m.prefix_ids.size(), body.size() + 1);
  EXPECT_EQ(m.prefix_ids[0], id("<|im_start|>"));
  EXPECT_EQ(m.prefix_ids[1], id("user"));
  EXPECT_EQ(m.prefix_ids[2], id("\xC4\x8A"));
  EXPECT_EQ(m.tokenizer_.detokenize(m.prefix_ids.data() + 1, static_cast<int32_t>(body.size())),
            "user\nTranscribe the following: ");
  ASSERT_TRUE(m.frontend_config.has_value());
  EXPECT_EQ(m.frontend_config->window, "hann_symmetric") << "the file's \"hann\" is ignored";
  EXPECT_EQ(m.frontend_config->pad_mode, "constant");
  EXPECT_EQ(m.frontend_config->normalize, "per_feature");
  EXPECT_FLOAT_EQ(m.frontend_config->pre_emphasis, 0.97f);
  // 4096 positions: 8 × (4096 − 288) × 160 × 1000 / 16000.
  EXPECT_EQ(m.caps.max_audio_ms, 304640);
}

TEST(CanaryQwenLoad, MaxAudioFromPositions) {
  const struct {
    int32_t positions, factor, hop, rate;
    uint64_t ms;
  } cases[] = {{288, 8, 160, 16000, 0},   {289, 8, 160, 16000, 80}, {2288, 8, 160, 16000, 160000},
               {289, 0, 160, 16000, 0},   {289, 8, 0, 16000, 0},    {289, 8, 160, 0, 0},
               {-5, 8, 160, 16000, 0}};
  for (const auto& c : cases) {
    CanaryQwenHparams hp;
    hp.max_position_embeddings = c.positions;
    hp.subsampling_factor = c.factor;
    hp.hop_length = c.hop;
    hp.sample_rate = c.rate;
    EXPECT_EQ(compute_max_audio_ms(hp), c.ms) << c.positions << " " << c.factor << " " << c.hop << " " << c.rate;
  }
  CanaryQwenSpec spec;
  spec.max_positions = 289;
  Loaded l;
  load(write_fixture(spec, "short-context"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  EXPECT_EQ(cm(l).caps.max_audio_ms, 80);
  CanaryQwenHparams hp;
  CanaryQwenWeights w;
  EXPECT_EQ(load_hparams(nullptr, hp), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(load_tensors(nullptr, hp, w), TRANSCRIBE_ERR_INVALID_ARGUMENT);
}

TEST(CanaryQwenLoad, PerceptionWidthDefaultsToHidden) {
  CanaryQwenSpec spec;
  spec.omit_keys = {"stt.canary_qwen.perception.output_dim"};
  LogCapture logs;
  Loaded l;
  load(write_fixture(spec, "no-output-dim"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  EXPECT_EQ(cm(l).hparams.output_dim, cm(l).hparams.hidden_size);
  int errors = 0;
  for (const auto& line : logs.lines()) errors += line.level == TRANSCRIBE_LOG_ERROR ? 1 : 0;
  EXPECT_EQ(errors, 1);
  EXPECT_TRUE(logs.contains(
      "canary_qwen: required KV \"stt.canary_qwen.perception.output_dim\" missing or wrong type"));
}

// BF16 matrices become F32 on the CPU only; F16 convolution kernels become F32 on every back end.
TEST(CanaryQwenLoad, SixteenBitWeightsPerBackEnd) {
  CanaryQwenSpec spec;
  spec.weight_type = vt::Type::BF16;
  spec.conv_type = vt::Type::F16;
  const std::string path = write_fixture(spec, "bf16");
  // 1 pre-encode output, 9 per block, the projection, the embedding, 7 per decoder layer.
  const size_t matrices = 1 + 9 * 2 + 1 + 1 + 7 * 2;
  const struct {
    transcribe_backend_request backend;
    vt::Type matrix;
  } cases[] = {{TRANSCRIBE_BACKEND_CPU, vt::Type::F32}, {TRANSCRIBE_BACKEND_METAL, vt::Type::BF16}};
  for (const auto& c : cases) {
    LogCapture logs;
    Loaded l;
    load(path, l, 0, c.backend);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.backend;
    const CanaryQwenWeights& w = cm(l).weights;
    for (const vt::Tensor* t : {w.pre.out_w, w.enc[1].w.linear_k_w, w.enc[0].w.linear_pos_w, w.proj_w, w.token_embd,
                                w.dec[1].q, w.dec[0].down})
      EXPECT_EQ(t->type, c.matrix) << t->name << " on " << c.backend;
    EXPECT_EQ(w.dec[0].gate_up->type, c.matrix) << "packed from the converted copies";
    for (const auto& b : w.enc)
      for (const vt::Tensor* t : {b.w.pointwise1_w, b.w.depthwise_w, b.w.pointwise2_w}) EXPECT_EQ(t->type, vt::Type::F32);
    EXPECT_TRUE(logs.contains("canary_qwen: promoted 6 F16 conv weights to F32"));
    const std::string linear =
        "canary_qwen: promoted " + std::to_string(matrices) + " BF16 linear weights to F32 for CPU backend";
    EXPECT_EQ(logs.contains(linear), c.backend == TRANSCRIBE_BACKEND_CPU);
  }
}

TEST(CanaryQwenLoad, SessionSettingsAndCache) {
  Loaded l;
  load(write_fixture({}, "session"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const CanaryQwenSession& s = cs(l);
  EXPECT_EQ(s.kv.n_ctx, kSessionKvPositions);
  EXPECT_NE(s.kv.buffer, nullptr);
  EXPECT_FALSE(s.enc_flash);
  EXPECT_TRUE(s.dec_flash);
  // Another family's model is refused.
  const std::string other = testing::TempDir() + "/canary-qwen-other.gguf";
  ASSERT_TRUE(fixtures::write_qwen3_asr({}, other).has_value());
  Loaded q;
  load(other, q);
  ASSERT_EQ(q.status, TRANSCRIBE_OK);
  transcribe_session* made = nullptr;
  EXPECT_EQ(init_context(q.model, nullptr, &made), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(made, nullptr);
}

}  // namespace
}  // namespace transcribe::canary_qwen::test
