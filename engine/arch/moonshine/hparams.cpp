// Reading and checking the moonshine keys of a model file.
#include "hparams.h"

#include <iterator>

#include "log.h"

namespace transcribe::moonshine {
namespace {

constexpr const char* kName = "moonshine";

transcribe_status fail(const char* fmt, auto... args) {
  log(TRANSCRIBE_LOG_ERROR, fmt, args...);
  return TRANSCRIBE_ERR_GGUF_LOAD;
}

struct U32Key {
  const char* key;
  int32_t MoonshineHParams::*field;
};

transcribe_status require_all(const GgufFile& g, MoonshineHParams& hp, const U32Key* keys, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (const auto st = kv_require_u32(g, kName, keys[i].key, hp.*keys[i].field)) return st;
  return TRANSCRIBE_OK;
}

transcribe_status read_list(const GgufFile& g, const char* key, std::vector<int32_t>& out) {
  std::vector<int> v;
  if (const auto st = kv_require_int_list(g, kName, key, v)) return st;
  out.assign(v.begin(), v.end());
  return TRANSCRIBE_OK;
}

transcribe_status read_keys(const GgufFile& g, MoonshineHParams& hp) {
  using H = MoonshineHParams;
  static const U32Key enc_a[] = {{"stt.moonshine.encoder.n_layers", &H::enc_n_layers},
                                 {"stt.moonshine.encoder.d_model", &H::enc_d_model},
                                 {"stt.moonshine.encoder.n_heads", &H::enc_n_heads}};
  static const U32Key dec_a[] = {{"stt.moonshine.decoder.n_layers", &H::dec_n_layers},
                                 {"stt.moonshine.decoder.d_model", &H::dec_d_model},
                                 {"stt.moonshine.decoder.n_heads", &H::dec_n_heads}};
  static const U32Key dec_b[] = {{"stt.moonshine.decoder.vocab_size", &H::vocab_size},
                                 {"stt.moonshine.decoder.max_position_embeddings", &H::max_position_embeddings}};
  static const U32Key tokens[] = {{"stt.moonshine.bos_token_id", &H::bos_token_id},
                                  {"stt.moonshine.eos_token_id", &H::eos_token_id},
                                  {"stt.moonshine.pad_token_id", &H::pad_token_id},
                                  {"stt.moonshine.decoder_start_token_id", &H::decoder_start_token_id}};
  if (const auto st = require_all(g, hp, enc_a, std::size(enc_a))) return st;
  if (const auto st = kv_opt_u32(g, kName, "stt.moonshine.encoder.n_kv_heads", hp.enc_n_heads, hp.enc_n_kv_heads))
    return st;
  if (const auto st = kv_require_u32(g, kName, "stt.moonshine.encoder.ffn_dim", hp.enc_ffn_dim)) return st;
  if (const auto st = kv_require_str(g, kName, "stt.moonshine.encoder.activation", hp.enc_activation)) return st;
  if (const auto st = require_all(g, hp, dec_a, std::size(dec_a))) return st;
  if (const auto st = kv_opt_u32(g, kName, "stt.moonshine.decoder.n_kv_heads", hp.dec_n_heads, hp.dec_n_kv_heads))
    return st;
  if (const auto st = kv_require_u32(g, kName, "stt.moonshine.decoder.ffn_dim", hp.dec_ffn_dim)) return st;
  if (const auto st = kv_require_str(g, kName, "stt.moonshine.decoder.activation", hp.dec_activation)) return st;
  if (const auto st = require_all(g, hp, dec_b, std::size(dec_b))) return st;
  if (const auto st =
          kv_opt_bool(g, kName, "stt.moonshine.decoder.tie_word_embeddings", true, hp.tie_word_embeddings))
    return st;
  if (const auto st = require_all(g, hp, tokens, std::size(tokens))) return st;
  if (const auto st = kv_opt_f32(g, kName, "stt.moonshine.partial_rotary_factor", 0.9f, hp.partial_rotary_factor))
    return st;
  if (const auto st = kv_opt_f32(g, kName, "stt.moonshine.rope_theta", 10000.0f, hp.rope_theta)) return st;
  if (const auto st = kv_opt_bool(g, kName, "stt.moonshine.attention_bias", false, hp.attention_bias)) return st;
  if (const auto st = kv_opt_u32(g, kName, "stt.moonshine.pad_head_dim_to_multiple_of", 0,
                                 hp.pad_head_dim_to_multiple_of))
    return st;
  if (const auto st = read_list(g, "stt.moonshine.conv_stem.channels", hp.conv_channels)) return st;
  if (const auto st = read_list(g, "stt.moonshine.conv_stem.kernel_sizes", hp.conv_kernel_sizes)) return st;
  if (const auto st = read_list(g, "stt.moonshine.conv_stem.strides", hp.conv_strides)) return st;
  if (const auto st =
          kv_opt_u32(g, kName, "stt.moonshine.conv_stem.groupnorm_num_groups", 1, hp.groupnorm_num_groups))
    return st;
  if (const auto st = kv_opt_f32(g, kName, "stt.moonshine.conv_stem.groupnorm_eps", 1e-5f, hp.groupnorm_eps))
    return st;
  if (const auto st = kv_require_str(g, kName, "stt.frontend.type", hp.frontend_type)) return st;
  if (const auto st = kv_require_u32(g, kName, "stt.frontend.sample_rate", hp.sample_rate)) return st;
  if (const auto st = kv_opt_bool(g, kName, "stt.capability.lang_detect", false, hp.lang_detect)) return st;
  if (const auto st = kv_opt_bool(g, kName, "stt.capability.translate", false, hp.translate)) return st;
  return kv_opt_bool(g, kName, "stt.capability.timestamps", false, hp.timestamps);
}

transcribe_status check(const MoonshineHParams& hp) {
  if (hp.enc_n_layers < 1 || hp.enc_d_model < 1 || hp.enc_n_heads < 1 || hp.enc_ffn_dim < 1)
    return fail("moonshine: encoder hparams must be positive");
  if (hp.enc_d_model % hp.enc_n_heads != 0)
    return fail("moonshine: enc d_model (%d) not divisible by n_heads (%d)", hp.enc_d_model, hp.enc_n_heads);
  if (hp.dec_n_layers < 1 || hp.dec_d_model < 1 || hp.dec_n_heads < 1 || hp.dec_ffn_dim < 1 ||
      hp.max_position_embeddings < 1 || hp.vocab_size < 1)
    return fail("moonshine: decoder hparams must be positive");
  if (hp.dec_d_model % hp.dec_n_heads != 0)
    return fail("moonshine: dec d_model (%d) not divisible by n_heads (%d)", hp.dec_d_model, hp.dec_n_heads);
  if (hp.enc_d_model != hp.dec_d_model)
    return fail("moonshine: encoder d_model (%d) != decoder d_model (%d); cross-attn would mismatch", hp.enc_d_model,
                hp.dec_d_model);
  if (hp.enc_activation != "gelu")
    return fail("moonshine: only \"gelu\" encoder activation is supported (got \"%s\")", hp.enc_activation.c_str());
  if (hp.dec_activation != "silu")
    return fail("moonshine: only \"silu\" decoder activation is supported (got \"%s\")", hp.dec_activation.c_str());
  if (!hp.tie_word_embeddings)
    return fail("moonshine: stt.moonshine.decoder.tie_word_embeddings=false is not supported (no separate lm_head "
                "tensor)");
  if (hp.attention_bias)
    return fail("moonshine: stt.moonshine.attention_bias=true is not supported (catalog has no attn bias slots)");
  if (!(hp.partial_rotary_factor > 0.0f && hp.partial_rotary_factor <= 1.0f))
    return fail("moonshine: invalid partial_rotary_factor=%g (expected (0, 1])",
                static_cast<double>(hp.partial_rotary_factor));
  if (hp.frontend_type != "raw")
    return fail("moonshine: unsupported frontend type \"%s\" (only \"raw\")", hp.frontend_type.c_str());
  if (hp.sample_rate != 16000) return fail("moonshine: unsupported sample_rate=%d (only 16000 Hz)", hp.sample_rate);
  if (hp.conv_channels.size() != 3 || hp.conv_kernel_sizes.size() != 3 || hp.conv_strides.size() != 3)
    return fail("moonshine: conv stem expected 3 entries each (channels=%zu, kernel_sizes=%zu, strides=%zu)",
                hp.conv_channels.size(), hp.conv_kernel_sizes.size(), hp.conv_strides.size());
  const auto& c = hp.conv_channels;
  if (c[0] != hp.enc_d_model || c[2] != c[0])
    return fail("moonshine: conv stem channels [%d, %d, %d] disagree with enc_d_model=%d", c[0], c[1], c[2],
                hp.enc_d_model);
  if (hp.groupnorm_num_groups != 1)
    return fail("moonshine: only num_groups=1 GroupNorm is supported (got %d)", hp.groupnorm_num_groups);
  if (hp.bos_token_id < 0 || hp.eos_token_id < 0 || hp.pad_token_id < 0 || hp.decoder_start_token_id < 0)
    return fail("moonshine: special token IDs must be set");
  return TRANSCRIBE_OK;
}

}  // namespace

transcribe_status load_hparams(const GgufFile* g, MoonshineHParams& hp) {
  if (g == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (const auto st = read_keys(*g, hp)) return st;
  return check(hp);
}

int32_t rotary_dims(int32_t head_dim, float factor) {
  const auto n = static_cast<int32_t>(static_cast<float>(head_dim) * factor);
  return n & ~1;
}

int32_t padded_head_dim(int32_t head_dim, int32_t multiple) {
  return multiple >= 1 ? (head_dim + multiple - 1) / multiple * multiple : head_dim;
}

}  // namespace transcribe::moonshine
