// funasr_nano loading: defaults of the optional keys, the checks of the keys and tensors with their
// messages, the audio and context sizes, and session creation.
#include <gtest/gtest.h>

#include <functional>

#include "fixture_edits.h"
#include "funasr_nano_test_util.h"
#include "load_errors.h"
#include "log_capture.h"

namespace transcribe::funasr_nano::test {
namespace {

using Edit = std::function<void(FunasrNanoSpec&)>;
using namespace fixtures::edits;

std::string broken(const FunasrNanoSpec& spec, const std::string& name) { return write_fixture(spec, name); }

TEST(FunasrNanoLoad, DefaultsOfTheOptionalKeys) {
  FunasrNanoSpec spec;
  spec.defaulted_bools = true;
  Loaded l;
  load(write_fixture(spec, "defaults"), l);
  ASSERT_NE(l.model, nullptr);
  const FunAsrNanoHparams& hp = fm(l).hparams;
  EXPECT_TRUE(hp.normalize_before);
  EXPECT_TRUE(hp.use_low_frame_rate);
  EXPECT_TRUE(hp.tie_word_embeddings);
  EXPECT_TRUE(hp.upscale_samples);
  EXPECT_TRUE(hp.snip_edges);
  EXPECT_FALSE(hp.apply_cmvn);
  EXPECT_EQ(fm(l).variant, "fun-asr-nano-2512");
  EXPECT_EQ(fm(l).caps.sample_rate, 16000);
  EXPECT_EQ(fm(l).features & 0x28u, 0x28u);
  EXPECT_EQ(hp.eos_id, 0);
}

TEST(FunasrNanoLoad, BrokenFilesAreRefused) {
  const std::string e = "stt.funasr_nano.encoder.", d = "stt.funasr_nano.decoder.";
  const struct {
    const char* what;
    Edit edit;
    std::string message;
  } cases[] = {
      {"bool as uint32", u32(e + "normalize_before", 1),
       "funasr_nano: optional KV \"stt.funasr_nano.encoder.normalize_before\" has wrong type"},
      {"uint32 as int32", both(omit(e + "d_ff"), i32(e + "d_ff", 32)),
       "funasr_nano: required KV \"stt.funasr_nano.encoder.d_ff\" missing or wrong type"},
      {"one block", u32(e + "n_blocks", 1), "funasr_nano: encoder hparams invalid (n_blocks=1 tp_blocks=1 d_model=16 d_input=56 n_heads=2 d_ff=32 "
       "kernel=5 \xE2\x80\x94 kernel must be positive and odd)"},
      {"even kernel", u32(e + "kernel_size", 4), "funasr_nano: encoder hparams invalid (n_blocks=3 tp_blocks=1 d_model=16 d_input=56 n_heads=2 d_ff=32 "
       "kernel=4 \xE2\x80\x94 kernel must be positive and odd)"},
      {"2^31 reads negative", u32(e + "d_ff", 0x80000000u), "funasr_nano: encoder hparams invalid (n_blocks=3 tp_blocks=1 d_model=16 d_input=56 n_heads=2 "
       "d_ff=-2147483648 kernel=5 \xE2\x80\x94 kernel must be positive and odd)"},
      {"heads", u32(e + "n_heads", 3), "funasr_nano: encoder d_model (16) not divisible by n_heads (3)"},
      {"d_input", u32(e + "d_input", 50), "funasr_nano: encoder d_input (50) must equal num_mels (8) \xC3\x97 lfr_m (7) = 56"},
      {"attention", str(e + "attention_type", "mha"), "funasr_nano: unsupported encoder attention type \"mha\""},
      {"adaptor heads", u32("stt.funasr_nano.adaptor.d_head", 4),
       "funasr_nano: adaptor llm_dim (16) != n_heads (2) * d_head (4)"},
      {"adaptor activation", str("stt.funasr_nano.adaptor.activation", "gelu"),
       "funasr_nano: unsupported adaptor activation \"gelu\" (only \"relu\" is implemented)"},
      {"decoder size", u32(d + "head_dim", 0x80000000u), "funasr_nano: decoder hparams must be positive"},
      {"kv heads", u32(d + "n_kv_heads", 3), "funasr_nano: dec n_heads (2) not divisible by n_kv_heads (3)"},
      {"decoder activation", str(d + "activation", "gelu"), "funasr_nano: unsupported decoder activation \"gelu\""},
      {"untied", set<bool>(d + "tie_word_embeddings", false), "funasr_nano: decoder.tie_word_embeddings=false is not supported (graph reuses dec.token_embd.weight as "
       "the lm_head)"},
      {"encoder_dim", u32("stt.funasr_nano.adaptor.encoder_dim", 8),
       "funasr_nano: adaptor.encoder_dim (8) != encoder.d_model (16)"},
      {"cmvn", set<bool>("stt.frontend.apply_cmvn", true),
       "funasr_nano: stt.frontend.apply_cmvn is set but the model has no CMVN statistics"},
      {"front end", str("stt.frontend.type", "mel"), "funasr_nano: unsupported frontend type \"mel\""},
      {"window", str("stt.frontend.window", "hann"), "funasr_nano: unsupported frontend window \"hann\""},
      {"normalize", str("stt.frontend.normalize", "global"), "funasr_nano: unsupported frontend normalize \"global\" (only \"none\" is implemented; CMVN was dropped "
       "at convert)"},
      {"style", str("stt.frontend.fbank_style", "torch"), "funasr_nano: unsupported fbank_style \"torch\""},
      {"no frame shift", u32("stt.frontend.hop_length", 0),
       "funasr_nano: \"stt.frontend.hop_length\" is 0, out of range [1, 16384]"},
      {"no window", u32("stt.frontend.win_length", 0),
       "funasr_nano: \"stt.frontend.win_length\" is 0, out of range [1, 512]"},
      {"no frame stride", u32("stt.frontend.lfr_n", 0),
       "funasr_nano: frontend win_length (400), hop_length (160) and lfr_n (0) must be positive"},
      {"vocab", u32(d + "vocab_size", 7), "funasr_nano: tokenizer vocab (263) != decoder vocab_size (7)"},
      {"no newline piece", [](FunasrNanoSpec& s) { s.omit_pieces.push_back("\xC4\x8A"); },
       "funasr_nano: chat-template piece \"\xC4\x8A\" not in tokenizer"},
      {"tensor missing", [](FunasrNanoSpec& s) { s.omit_tensors.push_back("adaptor.blocks.0.attn.v.bias"); },
       "funasr_nano: missing tensor \"adaptor.blocks.0.attn.v.bias\""},
      {"embedding width", [](FunasrNanoSpec& s) { s.tensor_shapes["dec.token_embd.weight"] = {8, 263}; },
       "funasr_nano: dec.token_embd.weight ne[0]=8, expected 16"},
      {"no embedding", [](FunasrNanoSpec& s) { s.omit_tensors.push_back("dec.token_embd.weight"); },
       "funasr_nano: missing tensor \"dec.token_embd.weight\""},
      {"gate/up types", [](FunasrNanoSpec& s) { s.tensor_types["dec.layers.1.ffn.up.weight"] = vt::Type::F16; },
       "funasr_nano: ffn gate/up dtype mismatch at layer 1"},
  };
  transcribe::test::expect_load_errors(cases, broken);
}

TEST(FunasrNanoLoad, AudioAndContextSizes) {
  FunAsrNanoHparams hp;
  hp.hop_length = 160;
  hp.sample_rate = 16000;
  hp.lfr_n = 6;
  hp.n_kv_heads = 2;
  hp.head_dim = 8;
  hp.n_layers = 3;
  const struct {
    int32_t positions;
    bool lfr;
    uint64_t max_ms;
  } cases[] = {{304, true, 0}, {305, true, 480}, {1024, true, 720u * 480u}, {1024, false, 720u * 60u}};
  for (const auto& c : cases) {
    hp.max_position_embeddings = c.positions;
    hp.use_low_frame_rate = c.lfr;
    EXPECT_EQ(compute_max_audio_ms(hp), c.max_ms) << c.positions;
    const ContextBudget b = compute_context_budget(hp);
    EXPECT_TRUE(b.valid);
    EXPECT_EQ(b.context_tokens, c.positions);
    EXPECT_EQ(b.prompt_overhead, 48);
    EXPECT_EQ(b.output_reserve, 256);
    EXPECT_DOUBLE_EQ(b.audio_ms_per_token, c.lfr ? 480.0 : 60.0);
    EXPECT_EQ(b.kv_elements_per_token, 2 * 2 * 8 * 3);
  }
  hp.hop_length = 0;
  EXPECT_EQ(compute_max_audio_ms(hp), 0u);
  EXPECT_FALSE(compute_context_budget(hp).valid);
}

TEST(FunasrNanoLoad, EmptyTpStackAndSessions) {
  FunasrNanoSpec spec;
  spec.tp_blocks = 0;
  spec.max_positions = 304;
  Loaded l;
  load(write_fixture(spec, "no-tp"), l);
  ASSERT_NE(l.model, nullptr);
  EXPECT_TRUE(fm(l).weights.tp_blocks.empty());
  EXPECT_EQ(fm(l).caps.max_audio_ms, 0);
  EXPECT_TRUE(fm(l).budget.valid);
  ASSERT_NE(l.session, nullptr);
  EXPECT_EQ(fs(l).kv.n_ctx, 2048);
  // A session record of 16 bytes carries no n_ctx.
  transcribe_session_params p;
  transcribe_session_params_init(&p);
  p.n_ctx = 4000;
  p.struct_size = 16;
  transcribe_session* s = nullptr;
  ASSERT_EQ(transcribe_session_init(l.model, &p, &s), TRANSCRIBE_OK);
  EXPECT_EQ(static_cast<FunAsrNanoSession*>(s)->n_ctx, 0);
  transcribe_session_free(s);
}

}  // namespace
}  // namespace transcribe::funasr_nano::test
