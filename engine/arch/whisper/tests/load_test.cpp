// Loading whisper files: every key, check and tensor error with its exact message (one table over
// broken fixtures), both vocabulary layouts, the language table, sessions, and the run
// extension's records and checks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "fixture_edits.h"
#include "load_errors.h"
#include "row.h"
#include "whisper_model.h"
#include "whisper_test_util.h"

namespace transcribe::whisper::test {
namespace {

using fixtures::WhisperSpec;
using Edit = std::function<void(WhisperSpec&)>;

using namespace fixtures::edits;

struct ErrorCase {
  const char* what;
  Edit edit;
  std::string message;
};

TEST(WhisperLoad, EveryLoadErrorHasItsMessage) {
  const std::vector<ErrorCase> cases = {
      {"required key", omit("stt.whisper.encoder.n_layers"),
       "whisper: required KV \"stt.whisper.encoder.n_layers\" missing or wrong type"},
      {"required key type", set<int32_t>("stt.whisper.decoder.vocab_size", 5),
       "whisper: required KV \"stt.whisper.decoder.vocab_size\" missing or wrong type"},
      {"activation missing", omit("stt.whisper.decoder.activation"),
       "whisper: required KV \"stt.whisper.decoder.activation\" missing or wrong type"},
      {"optional bool type", u32("stt.whisper.decoder.scale_embedding", 0),
       "whisper: optional KV \"stt.whisper.decoder.scale_embedding\" has wrong type"},
      {"optional u32 type", set<int32_t>("stt.whisper.sot_token_id", 3),
       "whisper: KV stt.whisper.sot_token_id has wrong type"},
      {"optional f32 type", set<double>("stt.frontend.f_max", 8000.0), "whisper: KV stt.frontend.f_max has wrong type"},
      {"int32 list type",
       [](WhisperSpec& s) {
         s.omit_keys.push_back("stt.whisper.suppress_tokens");
         set_keys(s, [](vt::gguf::Writer& w) { w.set_array<uint32_t>("stt.whisper.suppress_tokens", {1u, 2u}); });
       },
       "whisper: KV stt.whisper.suppress_tokens has wrong type (expected int32 array)"},
      {"optional string type", u32("stt.frontend.pad_mode", 1),
       "whisper: optional KV \"stt.frontend.pad_mode\" has wrong type"},
      {"encoder positive", u32("stt.whisper.encoder.ffn_dim", 0), "whisper: encoder hparams must be positive"},
      {"encoder heads", both(u32("stt.whisper.encoder.d_model", 512), u32("stt.whisper.encoder.n_heads", 6)),
       "whisper: encoder d_model (512) not divisible by n_heads (6)"},
      {"decoder positive", u32("stt.whisper.decoder.max_target_positions", 0),
       "whisper: decoder hparams must be positive"},
      {"decoder heads", u32("stt.whisper.decoder.n_heads", 3), "whisper: decoder d_model (16) not divisible by n_heads (3)"},
      {"no-timestamps id 2^31 - 1", u32("stt.whisper.no_timestamps_token_id", 2147483647),
       "whisper: stt.whisper.no_timestamps_token_id (2147483647) is not a token of the vocabulary of 1780"},
      {"no-timestamps id the vocabulary's size", u32("stt.whisper.no_timestamps_token_id", 1780),
       "whisper: stt.whisper.no_timestamps_token_id (1780) is not a token of the vocabulary of 1780"},
      {"cross width", both(u32("stt.whisper.encoder.d_model", 512), u32("stt.whisper.decoder.d_model", 384)),
       "whisper: encoder d_model (512) != decoder d_model (384); cross-attention would mismatch"},
      {"activation", str("stt.whisper.decoder.activation", "relu"),
       "whisper: only \"gelu\" activation is supported (enc=\"gelu\", dec=\"relu\")"},
      {"untied", set<bool>("stt.whisper.decoder.tie_word_embeddings", false),
       "whisper: stt.whisper.decoder.tie_word_embeddings=false is not supported (no separate lm_head tensor in the "
       "catalog)"},
      {"scaled", set<bool>("stt.whisper.decoder.scale_embedding", true),
       "whisper: stt.whisper.decoder.scale_embedding=true is not supported (decoder graph does not apply the "
       "sqrt(d_model) embed scale)"},
      {"frontend positive", u32("stt.frontend.hop_length", 0),
       "whisper: \"stt.frontend.hop_length\" is 0, out of range [1, 16384]"},
      {"window length", u32("stt.frontend.win_length", 320),
       "whisper: frontend win_length (320) != n_fft (400); only full-length window is supported"},
      {"mel count", u32("stt.whisper.encoder.num_mel_bins", 128),
       "whisper: frontend num_mels (16) != encoder num_mel_bins (128)"},
      {"frontend type", str("stt.frontend.type", "fbank"), "whisper: unsupported frontend type \"fbank\" (only \"mel\")"},
      {"window", str("stt.frontend.window", "hann_symmetric"),
       "whisper: unsupported frontend window \"hann_symmetric\" (only \"hann\"/\"hann_periodic\" is supported)"},
      {"normalize", str("stt.frontend.normalize", "per_feature"),
       "whisper: unsupported frontend normalize \"per_feature\" (only \"whisper_logmel\" is supported)"},
      {"mel norm", str("stt.frontend.mel_norm", "htk"),
       "whisper: unsupported frontend mel_norm \"htk\" (only \"slaney\" is supported)"},
      {"pad mode", str("stt.frontend.pad_mode", "constant"),
       "whisper: unsupported frontend pad_mode \"constant\" (only \"reflect\" is supported)"},
      {"center", set<bool>("stt.frontend.center", false), "whisper: non-centered STFT is not supported"},
      {"dither", set<float>("stt.frontend.dither", 1e-5f),
       "whisper: stt.frontend.dither=1e-05 is not supported (frontend is deterministic; expected 0.0)"},
      {"filterbank", drop("frontend.mel_filterbank"), "whisper: missing tensor \"frontend.mel_filterbank\""},
      {"conv type", type("enc.conv.0.weight", vt::Type::BF16),
       "whisper: tensor \"enc.conv.0.weight\" type mismatch: expected one of {f32,f16}, got bf16"},
      {"norm type", type("dec.blocks.1.norm_cross.bias", vt::Type::F16),
       "whisper: tensor \"dec.blocks.1.norm_cross.bias\" type mismatch: expected one of {f32}, got f16"},
      {"key bias is not read", shape("enc.blocks.1.attn.k.weight", {16, 8}),
       "whisper: tensor \"enc.blocks.1.attn.k.weight\" shape mismatch: expected ne[1]=16, got 8"},
      {"decoder block", drop("dec.blocks.1.cross_attn.v.bias"), "whisper: missing tensor \"dec.blocks.1.cross_attn.v.bias\""},
      {"positions", shape("enc.pos_emb.weight", {16, 1000}),
       "whisper: tensor \"enc.pos_emb.weight\" shape mismatch: expected ne[1]=1500, got 1000"},
      {"language without token",
       [](WhisperSpec& s) {
         set_keys(s, [](vt::gguf::Writer& w) { w.set_string_array("general.languages", {"en", "xx"}); });
         s.omit_keys.push_back("general.languages");
       },
       "whisper: language 'xx' has no '<|xx|>' token in tokenizer vocab"},
  };
  transcribe::test::expect_load_errors(cases, write_fixture);
}

TEST(WhisperLoad, FilesThatLoad) {
  const std::vector<std::pair<const char*, Edit>> cases = {
      {"plain", [](WhisperSpec&) {}},
      {"no sot key", omit("stt.whisper.sot_token_id")},
      {"no dither, no center", both(omit("stt.frontend.dither"), omit("stt.frontend.center"))},
      {"hann window", str("stt.frontend.window", "hann")},
      {"quantised query", type("enc.blocks.0.attn.q.weight", vt::Type::Q5_K)},
      {"f16 weights",
       [](WhisperSpec& s) {
         s.weight_type = vt::Type::F16;
         s.conv_type = vt::Type::F16;
       }},
      {"english-only", [](WhisperSpec& s) { s.multilingual = false; }},
      {"another pre-tokenizer", str("tokenizer.ggml.pre", "qwen2")},
  };
  for (const auto& [what, edit] : cases) {
    WhisperSpec spec;
    spec.d_model = 256;  // a Q5_K row needs 256 values
    spec.n_heads = 4;
    edit(spec);
    Loaded l;
    load(spec, "ok", l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << what;
    const auto& m = *static_cast<const WhisperModel*>(l.model);
    const auto ids = fixtures::whisper_vocab(spec.multilingual, spec.languages).ids;
    EXPECT_EQ(m.hparams.sot_token_id, ids.sot) << what;
    EXPECT_EQ(m.hparams.decoder_start_token_id, ids.sot) << what;
    EXPECT_EQ(m.hparams.no_timestamps_token_id, ids.no_timestamps) << what;
    EXPECT_EQ(m.hparams.vocab_size, ids.vocab_size) << what;
    EXPECT_EQ(m.tokenizer_.token_to_id("<|endoftext|>"), ids.eot) << what;
    EXPECT_EQ(m.tokenizer_.pre(), "gpt2") << what;  // prompts always split by the gpt2 rules
    EXPECT_TRUE(m.frontend.has_value()) << what;
    EXPECT_EQ(m.frontend->config().normalize, "per_utterance") << what;
    EXPECT_EQ(m.tensors.dec_layers.size(), 2u) << what;
    EXPECT_NE(m.tensors.dec_layers[1].ffn_fc2_bias, nullptr) << what;
    EXPECT_EQ(m.variant, "whisper") << what;
    EXPECT_EQ(m.caps.timestamps, TRANSCRIBE_TIMESTAMPS_SEGMENT) << what;
    EXPECT_EQ(m.features & 0xFu, 0xFu) << what;
    EXPECT_FALSE(m.backend_name.empty()) << what;
  }
}

TEST(WhisperLoad, VocabularyLayouts) {
  const auto multi = fixtures::whisper_vocab(true, {"en", "de", "fr"});
  const auto en = fixtures::whisper_vocab(false, {"en", "de", "fr"});
  EXPECT_EQ(multi.ids.eot, en.ids.eot + 1);
  EXPECT_EQ(multi.ids.timestamp_begin, multi.ids.no_timestamps + 1);
  EXPECT_EQ(multi.ids.vocab_size, multi.ids.timestamp_begin + 1501);
  EXPECT_EQ(multi.pieces[static_cast<size_t>(multi.ids.timestamp_begin + 1500)], "<|30.00|>");
  // The byte-level merges encode text into the merged pieces.
  WhisperSpec spec;
  Loaded l;
  load(spec, "vocab", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const Tokenizer& tok = *l.model->tokenizer();
  std::vector<int32_t> ids;
  ASSERT_EQ(tok.encode("hello world", ids), TRANSCRIBE_OK);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(tok.token_piece(ids[0]), "hello");
  EXPECT_EQ(tok.detokenize(ids.data(), 2), "hello world");
  EXPECT_TRUE(tok.is_control_token(multi.ids.sot));
  EXPECT_FALSE(tok.is_control_token(ids[0]));
}

TEST(WhisperLoad, LanguageTable) {
  {
    WhisperSpec spec;
    Loaded l;
    load(spec, "langs", l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    const auto& m = *static_cast<const WhisperModel*>(l.model);
    const auto ids = fixtures::whisper_vocab(true, spec.languages).ids;
    EXPECT_EQ(m.language_codes, (std::vector<std::string>{"en", "de", "fr"}));
    EXPECT_EQ(m.language_token_ids, (std::vector<int32_t>{ids.first_language, ids.first_language + 1,
                                                          ids.first_language + 2}));
    EXPECT_EQ(m.caps.lang_detect, 1);
  }
  // Without language detection a code without its token is kept, and no ids are looked up.
  WhisperSpec spec;
  spec.lang_detect = false;
  spec.omit_keys.push_back("general.languages");
  set_keys(spec, [](vt::gguf::Writer& w) { w.set_string_array("general.languages", {"en", "xx"}); });
  Loaded l;
  load(spec, "nodetect", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto& m = *static_cast<const WhisperModel*>(l.model);
  EXPECT_EQ(m.language_codes, (std::vector<std::string>{"en", "xx"}));
  EXPECT_TRUE(m.language_token_ids.empty());
  EXPECT_EQ(m.caps.lang_detect, 0);
}

TEST(WhisperLoad, SessionsAndTheirFlashFlags) {
  WhisperSpec spec;
  Loaded l;
  load(spec, "session", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto* s = static_cast<const WhisperSession*>(l.session);
  EXPECT_TRUE(s->encoder_flash);
  EXPECT_TRUE(s->decoder_flash);
  EXPECT_EQ(s->n_threads, 2);
  EXPECT_EQ(s->n_ctx, 0);
  ::setenv("TRANSCRIBE_NO_FLASH", "1", 1);
  transcribe_session* off = nullptr;
  ASSERT_EQ(session_init(l.model, nullptr, &off), TRANSCRIBE_OK);
  EXPECT_FALSE(static_cast<WhisperSession*>(off)->encoder_flash);
  ::setenv("TRANSCRIBE_FORCE_FLASH", "1", 1);
  transcribe_session* on = nullptr;
  ASSERT_EQ(session_init(l.model, nullptr, &on), TRANSCRIBE_OK);
  EXPECT_TRUE(static_cast<WhisperSession*>(on)->decoder_flash);
  ::unsetenv("TRANSCRIBE_NO_FLASH");
  ::unsetenv("TRANSCRIBE_FORCE_FLASH");
  transcribe_session_free(off);
  transcribe_session_free(on);
  transcribe_model other;
  transcribe_session* none = nullptr;
  EXPECT_EQ(session_init(&other, nullptr, &none), TRANSCRIBE_ERR_INVALID_ARGUMENT);
}

TEST(WhisperLoad, RunExtensionRecords) {
  transcribe_whisper_run_ext e;
  std::memset(&e, 0xAB, sizeof e);
  transcribe_whisper_run_ext_init(&e);
  transcribe_whisper_run_ext want;
  std::memset(&want, 0, sizeof want);
  want.struct_size = 80;
  want.kind = 0x4E524857;
  want.max_prompt_tokens = 223;
  want.temperature_increment = 0.2f;
  want.compression_ratio_threshold = 2.4f;
  want.logprob_threshold = -1.0f;
  want.no_speech_threshold = 0.6f;
  want.max_initial_timestamp = 1.0f;
  EXPECT_EQ(std::memcmp(&e, &want, 80), 0);
  transcribe_whisper_chunk_trace t;
  std::memset(&t, 0xAB, sizeof t);
  transcribe_whisper_chunk_trace_init(&t);
  EXPECT_EQ(t.struct_size, 48u);
  const unsigned char zeros[40] = {};
  EXPECT_EQ(std::memcmp(reinterpret_cast<const unsigned char*>(&t) + 8, zeros, 40), 0);
  transcribe_whisper_run_ext_init(nullptr);
  transcribe_whisper_chunk_trace_init(nullptr);

  EXPECT_TRUE(ext_accepts(nullptr, 0, 0x4E524857));
  EXPECT_FALSE(ext_accepts(nullptr, 1, 0x4E524857));
  EXPECT_FALSE(ext_accepts(nullptr, 0, 0x4E524858));
  transcribe_run_params p;
  transcribe_run_params_init(&p);
  EXPECT_EQ(validate_run(nullptr, &p), TRANSCRIBE_OK);
  EXPECT_EQ(validate_run(nullptr, nullptr), TRANSCRIBE_OK);
  e.struct_size = 64;
  p.ext = reinterpret_cast<const transcribe_ext_header*>(&e);
  EXPECT_EQ(validate_run(nullptr, &p), TRANSCRIBE_ERR_STRUCT_SIZE);
  e.struct_size = 80;
  e.kind = 0x4E524858;
  EXPECT_EQ(validate_run(nullptr, &p), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  e.kind = 0x4E524857;
  EXPECT_EQ(validate_run(nullptr, &p), TRANSCRIBE_OK);
}

}  // namespace
}  // namespace transcribe::whisper::test
