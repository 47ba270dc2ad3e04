// Reading and checking the moonshine_streaming keys of a model file.
#include "hparams.h"

#include "log.h"

namespace transcribe::moonshine_streaming {
namespace {

constexpr const char* kName = "moonshine_streaming";

transcribe_status fail(const char* fmt, auto... args) {
  log(TRANSCRIBE_LOG_ERROR, fmt, args...);
  return TRANSCRIBE_ERR_GGUF_LOAD;
}

using H = MoonshineStreamingHParams;

struct U32Key {
  const char* key;
  int32_t H::*field;
};

transcribe_status require_all(const GgufFile& g, H& hp, std::initializer_list<U32Key> keys) {
  for (const auto& k : keys)
    if (const auto st = kv_require_u32(g, kName, k.key, hp.*k.field)) return st;
  return TRANSCRIBE_OK;
}

transcribe_status read_encoder(const GgufFile& g, H& hp) {
  const std::string p = "stt.moonshine_streaming.encoder.";
  if (const auto st = require_all(g, hp, {{"stt.moonshine_streaming.encoder.n_layers", &H::enc_n_layers},
                                          {"stt.moonshine_streaming.encoder.d_model", &H::enc_d_model},
                                          {"stt.moonshine_streaming.encoder.n_heads", &H::enc_n_heads}}))
    return st;
  if (const auto st = kv_opt_u32(g, kName, (p + "n_kv_heads").c_str(), hp.enc_n_heads, hp.enc_n_kv_heads)) return st;
  if (const auto st = require_all(g, hp, {{"stt.moonshine_streaming.encoder.head_dim", &H::enc_head_dim},
                                          {"stt.moonshine_streaming.encoder.ffn_dim", &H::enc_ffn_dim}}))
    return st;
  if (const auto st = kv_require_str(g, kName, (p + "activation").c_str(), hp.enc_activation)) return st;
  if (const auto st = kv_require_f32(g, kName, (p + "frame_ms").c_str(), hp.frame_ms)) return st;
  if (const auto st = kv_require_u32(g, kName, (p + "frame_len").c_str(), hp.frame_len)) return st;
  std::vector<int> windows;
  if (const auto st = kv_require_int_list(g, kName, (p + "sliding_windows").c_str(), windows)) return st;
  hp.sliding_windows.assign(windows.begin(), windows.end());
  return TRANSCRIBE_OK;
}

transcribe_status read_decoder(const GgufFile& g, H& hp) {
  const std::string p = "stt.moonshine_streaming.decoder.";
  if (const auto st = require_all(g, hp, {{"stt.moonshine_streaming.decoder.n_layers", &H::dec_n_layers},
                                          {"stt.moonshine_streaming.decoder.d_model", &H::dec_d_model},
                                          {"stt.moonshine_streaming.decoder.n_heads", &H::dec_n_heads}}))
    return st;
  if (const auto st = kv_opt_u32(g, kName, (p + "n_kv_heads").c_str(), hp.dec_n_heads, hp.dec_n_kv_heads)) return st;
  if (const auto st = require_all(g, hp, {{"stt.moonshine_streaming.decoder.head_dim", &H::dec_head_dim},
                                          {"stt.moonshine_streaming.decoder.ffn_dim", &H::dec_ffn_dim}}))
    return st;
  if (const auto st = kv_require_str(g, kName, (p + "activation").c_str(), hp.dec_activation)) return st;
  if (const auto st =
          require_all(g, hp, {{"stt.moonshine_streaming.decoder.vocab_size", &H::vocab_size},
                              {"stt.moonshine_streaming.decoder.max_position_embeddings", &H::max_position_embeddings}}))
    return st;
  return kv_opt_bool(g, kName, (p + "tie_word_embeddings").c_str(), false, hp.tie_word_embeddings);
}

transcribe_status read_rest(const GgufFile& g, H& hp) {
  const std::string p = "stt.moonshine_streaming.";
  if (const auto st = require_all(g, hp, {{"stt.moonshine_streaming.bos_token_id", &H::bos_token_id},
                                          {"stt.moonshine_streaming.eos_token_id", &H::eos_token_id},
                                          {"stt.moonshine_streaming.pad_token_id", &H::pad_token_id},
                                          {"stt.moonshine_streaming.decoder_start_token_id", &H::decoder_start_token_id}}))
    return st;
  if (const auto st = kv_opt_f32(g, kName, (p + "partial_rotary_factor").c_str(), 0.8f, hp.partial_rotary_factor))
    return st;
  if (const auto st = kv_opt_f32(g, kName, (p + "rope_theta").c_str(), 10000.0f, hp.rope_theta)) return st;
  if (const auto st = kv_opt_bool(g, kName, (p + "attention_bias").c_str(), false, hp.attention_bias)) return st;
  if (const auto st =
          kv_opt_u32(g, kName, (p + "pad_head_dim_to_multiple_of").c_str(), 0, hp.pad_head_dim_to_multiple_of))
    return st;
  if (const auto st = kv_opt_f32(g, kName, (p + "cmvn_eps").c_str(), 1e-6f, hp.cmvn_eps)) return st;
  if (const auto st =
          kv_opt_u32(g, kName, (p + "encoder_hidden_size").c_str(), hp.enc_d_model, hp.encoder_hidden_size))
    return st;
  if (const auto st = kv_opt_bool(g, kName, (p + "adapter_has_proj").c_str(), false, hp.adapter_has_proj)) return st;
  if (const auto st = kv_require_str(g, kName, "stt.frontend.type", hp.frontend_type)) return st;
  if (const auto st = kv_require_u32(g, kName, "stt.frontend.sample_rate", hp.sample_rate)) return st;
  if (const auto st = kv_opt_bool(g, kName, "stt.capability.lang_detect", false, hp.lang_detect)) return st;
  if (const auto st = kv_opt_bool(g, kName, "stt.capability.translate", false, hp.translate)) return st;
  if (const auto st = kv_opt_bool(g, kName, "stt.capability.timestamps", false, hp.timestamps)) return st;
  return kv_opt_bool(g, kName, "stt.capability.streaming", true, hp.streaming);
}

transcribe_status check(const H& hp) {
  if (hp.enc_n_layers < 1 || hp.enc_d_model < 1 || hp.enc_n_heads < 1 || hp.enc_head_dim < 1 || hp.enc_ffn_dim < 1)
    return fail("moonshine_streaming: encoder hparams must be positive");
  if (static_cast<int64_t>(hp.enc_d_model) < static_cast<int64_t>(hp.enc_n_heads) * hp.enc_head_dim)
    return fail("moonshine_streaming: encoder d_model (%d) < n_heads (%d) * head_dim (%d)", hp.enc_d_model,
                hp.enc_n_heads, hp.enc_head_dim);
  if (hp.dec_n_layers < 1 || hp.dec_d_model < 1 || hp.dec_n_heads < 1 || hp.dec_head_dim < 1 || hp.dec_ffn_dim < 1 ||
      hp.max_position_embeddings < 1 || hp.vocab_size < 1)
    return fail("moonshine_streaming: decoder hparams must be positive");
  if (static_cast<int64_t>(hp.dec_d_model) != static_cast<int64_t>(hp.dec_n_heads) * hp.dec_head_dim)
    return fail("moonshine_streaming: decoder d_model (%d) != n_heads (%d) * head_dim (%d)", hp.dec_d_model,
                hp.dec_n_heads, hp.dec_head_dim);
  if (hp.enc_activation != "gelu")
    return fail("moonshine_streaming: only \"gelu\" encoder activation supported (got \"%s\")",
                hp.enc_activation.c_str());
  if (hp.dec_activation != "silu")
    return fail("moonshine_streaming: only \"silu\" decoder activation supported (got \"%s\")",
                hp.dec_activation.c_str());
  if (hp.tie_word_embeddings)
    return fail("moonshine_streaming: tie_word_embeddings=true is not supported (reference always carries a separate "
                "proj_out.weight)");
  if (hp.attention_bias) return fail("moonshine_streaming: attention_bias=true is not supported");
  if (!(hp.partial_rotary_factor > 0.0f && hp.partial_rotary_factor <= 1.0f))
    return fail("moonshine_streaming: invalid partial_rotary_factor=%g (expected (0, 1])",
                static_cast<double>(hp.partial_rotary_factor));
  if (hp.frontend_type != "raw")
    return fail("moonshine_streaming: unsupported frontend type \"%s\" (only \"raw\")", hp.frontend_type.c_str());
  if (hp.sample_rate != 16000)
    return fail("moonshine_streaming: unsupported sample_rate=%d (only 16000 Hz)", hp.sample_rate);
  if (hp.frame_len < 1) return fail("moonshine_streaming: invalid encoder frame_len=%d", hp.frame_len);
  if (hp.sliding_windows.size() != 2 * static_cast<size_t>(hp.enc_n_layers))
    return fail("moonshine_streaming: encoder.sliding_windows length %zu != 2 * n_layers (%d)",
                hp.sliding_windows.size(), hp.enc_n_layers);
  // A left extent below 1 hides a frame from itself; the last frame's row would be all masked.
  for (int32_t l = 0; l < hp.enc_n_layers; ++l) {
    const int32_t left = hp.sliding_windows[2 * static_cast<size_t>(l)];
    const int32_t right = hp.sliding_windows[2 * static_cast<size_t>(l) + 1];
    if (left < 1 || right < 0)
      return fail("moonshine_streaming: encoder.sliding_windows pair %d (%d, %d) hides a frame from itself (left must "
                  "be at least 1, right at least 0)",
                  l, left, right);
  }
  if (hp.encoder_hidden_size != hp.enc_d_model)
    return fail("moonshine_streaming: encoder_hidden_size (%d) disagrees with encoder.d_model (%d)",
                hp.encoder_hidden_size, hp.enc_d_model);
  if (hp.bos_token_id < 0 || hp.eos_token_id < 0 || hp.pad_token_id < 0 || hp.decoder_start_token_id < 0)
    return fail("moonshine_streaming: special token IDs must be set");
  return TRANSCRIBE_OK;
}

}  // namespace

transcribe_status load_hparams(const GgufFile* g, MoonshineStreamingHParams& hp) {
  if (g == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (auto st = read_encoder(*g, hp)) return st;
  if (auto st = read_decoder(*g, hp)) return st;
  if (auto st = read_rest(*g, hp)) return st;
  return check(hp);
}

}  // namespace transcribe::moonshine_streaming
