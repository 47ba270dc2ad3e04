// Reading and checking the whisper keys of a model file.
#include "hparams.h"

#include "frontend_keys.h"
#include "log.h"

namespace transcribe::whisper {
namespace {

constexpr const char* kName = "whisper";
constexpr transcribe_status kFail = TRANSCRIBE_ERR_GGUF_LOAD;

transcribe_status fail(const char* fmt, auto... args) {
  log(TRANSCRIBE_LOG_ERROR, fmt, args...);
  return kFail;
}

// Absent: the field keeps its value; present with another type than UINT32: logged, 4.
transcribe_status opt_u32(const GgufFile& g, const char* key, int32_t& out) {
  int v = 0;
  const int r = kv_get_u32(g, key, v);
  if (r == 2) return fail("%s: KV %s has wrong type", kName, key);
  if (r == 1) out = v;
  return TRANSCRIBE_OK;
}

// Absent: the field receives `def`; present with another type than FLOAT32: logged, 4.
transcribe_status opt_f32(const GgufFile& g, const char* key, float def, float& out) {
  float v = def;
  const int r = kv_get_f32(g, key, v);
  if (r == 2) return fail("%s: KV %s has wrong type", kName, key);
  out = r == 1 ? v : def;
  return TRANSCRIBE_OK;
}

// Absent: the list keeps its value; anything but an INT32 array: logged, 4.
transcribe_status opt_i32_array(const GgufFile& g, const char* key, std::vector<int32_t>& out) {
  std::vector<int> v;
  const int r = kv_get_i32_array(g, key, v);
  if (r == 2) return fail("%s: KV %s has wrong type (expected int32 array)", kName, key);
  if (r == 1) out.assign(v.begin(), v.end());
  return TRANSCRIBE_OK;
}

struct U32Key {
  const char* key;
  int32_t WhisperHParams::*field;
};

transcribe_status require_all(const GgufFile& g, WhisperHParams& hp, const U32Key* keys, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (const auto st = kv_require_u32(g, kName, keys[i].key, hp.*keys[i].field)) return st;
  return TRANSCRIBE_OK;
}

transcribe_status read_model_keys(const GgufFile& g, WhisperHParams& hp) {
  using H = WhisperHParams;
  static const U32Key enc[] = {{"stt.whisper.encoder.n_layers", &H::enc_n_layers},
                               {"stt.whisper.encoder.d_model", &H::enc_d_model},
                               {"stt.whisper.encoder.n_heads", &H::enc_n_heads},
                               {"stt.whisper.encoder.ffn_dim", &H::enc_ffn_dim},
                               {"stt.whisper.encoder.num_mel_bins", &H::num_mel_bins},
                               {"stt.whisper.encoder.max_source_positions", &H::max_source_positions}};
  static const U32Key dec[] = {{"stt.whisper.decoder.n_layers", &H::dec_n_layers},
                               {"stt.whisper.decoder.d_model", &H::dec_d_model},
                               {"stt.whisper.decoder.n_heads", &H::dec_n_heads},
                               {"stt.whisper.decoder.ffn_dim", &H::dec_ffn_dim},
                               {"stt.whisper.decoder.max_target_positions", &H::max_target_positions},
                               {"stt.whisper.decoder.vocab_size", &H::vocab_size}};
  if (const auto st = require_all(g, hp, enc, std::size(enc))) return st;
  if (const auto st = kv_require_str(g, kName, "stt.whisper.encoder.activation", hp.enc_activation)) return st;
  if (const auto st = require_all(g, hp, dec, std::size(dec))) return st;
  if (const auto st = kv_require_str(g, kName, "stt.whisper.decoder.activation", hp.dec_activation)) return st;
  if (const auto st = kv_opt_bool(g, kName, "stt.whisper.decoder.tie_word_embeddings", true, hp.tie_word_embeddings))
    return st;
  if (const auto st = kv_opt_bool(g, kName, "stt.whisper.decoder.scale_embedding", false, hp.scale_embedding))
    return st;
  if (const auto st = kv_require_u32(g, kName, "stt.whisper.decoder_start_token_id", hp.decoder_start_token_id))
    return st;
  if (const auto st = kv_require_u32(g, kName, "stt.whisper.no_timestamps_token_id", hp.no_timestamps_token_id))
    return st;
  for (const auto& [key, field] : {std::pair{"stt.whisper.sot_token_id", &H::sot_token_id},
                                   std::pair{"stt.whisper.transcribe_token_id", &H::transcribe_token_id},
                                   std::pair{"stt.whisper.translate_token_id", &H::translate_token_id},
                                   std::pair{"stt.whisper.prev_sot_token_id", &H::prev_sot_token_id}})
    if (const auto st = opt_u32(g, key, hp.*field)) return st;
  if (hp.sot_token_id < 0) hp.sot_token_id = hp.decoder_start_token_id;
  if (const auto st = opt_i32_array(g, "stt.whisper.suppress_tokens", hp.suppress_tokens)) return st;
  return opt_i32_array(g, "stt.whisper.begin_suppress_tokens", hp.begin_suppress_tokens);
}

transcribe_status read_frontend_keys(const GgufFile& g, WhisperHParams& hp) {
  using H = WhisperHParams;
  static const U32Key dims[] = {{"stt.frontend.num_mels", &H::num_mels},
                                {"stt.frontend.sample_rate", &H::sample_rate},
                                {"stt.frontend.n_fft", &H::n_fft},
                                {"stt.frontend.win_length", &H::win_length},
                                {"stt.frontend.hop_length", &H::hop_length}};
  if (const auto st = kv_require_str(g, kName, "stt.frontend.type", hp.frontend_type)) return st;
  if (const auto st = require_all(g, hp, dims, std::size(dims))) return st;
  if (const auto st = check_frontend_sizes_of(kName, hp)) return st;
  if (const auto st = kv_require_str(g, kName, "stt.frontend.window", hp.window)) return st;
  if (const auto st = kv_require_str(g, kName, "stt.frontend.normalize", hp.normalize)) return st;
  if (const auto st = opt_f32(g, "stt.frontend.dither", 0.0f, hp.dither)) return st;
  if (const auto st = opt_f32(g, "stt.frontend.pre_emphasis", 0.0f, hp.pre_emphasis)) return st;
  if (const auto st = opt_f32(g, "stt.frontend.f_min", 0.0f, hp.f_min)) return st;
  if (const auto st = opt_f32(g, "stt.frontend.f_max", 8000.0f, hp.f_max)) return st;
  if (const auto st = kv_opt_str(g, kName, "stt.frontend.pad_mode", "reflect", hp.pad_mode)) return st;
  if (const auto st = kv_opt_bool(g, kName, "stt.frontend.center", true, hp.center)) return st;
  if (const auto st = kv_opt_str(g, kName, "stt.frontend.mel_norm", "slaney", hp.mel_norm)) return st;
  for (const auto& [key, field] : {std::pair{"stt.frontend.chunk_length", &H::chunk_length},
                                   std::pair{"stt.frontend.n_samples", &H::n_samples},
                                   std::pair{"stt.frontend.nb_max_frames", &H::nb_max_frames}})
    if (const auto st = opt_u32(g, key, hp.*field)) return st;
  if (const auto st = kv_opt_bool(g, kName, "stt.capability.lang_detect", false, hp.cap_lang_detect)) return st;
  if (const auto st = kv_opt_bool(g, kName, "stt.capability.translate", false, hp.cap_translate)) return st;
  return kv_opt_bool(g, kName, "stt.capability.timestamps", false, hp.cap_timestamps);
}

}  // namespace

transcribe_status check_hparams(const WhisperHParams& hp) {
  if (hp.enc_n_layers < 1 || hp.enc_d_model < 1 || hp.enc_n_heads < 1 || hp.enc_ffn_dim < 1 || hp.num_mel_bins < 1 ||
      hp.max_source_positions < 1)
    return fail("whisper: encoder hparams must be positive");
  if (hp.enc_d_model % hp.enc_n_heads != 0)
    return fail("whisper: encoder d_model (%d) not divisible by n_heads (%d)", hp.enc_d_model, hp.enc_n_heads);
  if (hp.dec_n_layers < 1 || hp.dec_d_model < 1 || hp.dec_n_heads < 1 || hp.dec_ffn_dim < 1 ||
      hp.max_target_positions < 1 || hp.vocab_size < 1)
    return fail("whisper: decoder hparams must be positive");
  if (hp.dec_d_model % hp.dec_n_heads != 0)
    return fail("whisper: decoder d_model (%d) not divisible by n_heads (%d)", hp.dec_d_model, hp.dec_n_heads);
  if (hp.enc_d_model != hp.dec_d_model)
    return fail("whisper: encoder d_model (%d) != decoder d_model (%d); cross-attention would mismatch",
                hp.enc_d_model, hp.dec_d_model);
  if (hp.enc_activation != "gelu" || hp.dec_activation != "gelu")
    return fail("whisper: only \"gelu\" activation is supported (enc=\"%s\", dec=\"%s\")", hp.enc_activation.c_str(),
                hp.dec_activation.c_str());
  if (!hp.tie_word_embeddings)
    return fail("whisper: stt.whisper.decoder.tie_word_embeddings=false is not supported (no separate lm_head tensor "
                "in the catalog)");
  if (hp.scale_embedding)
    return fail("whisper: stt.whisper.decoder.scale_embedding=true is not supported (decoder graph does not apply the "
                "sqrt(d_model) embed scale)");
  if (hp.decoder_start_token_id < 0 || hp.no_timestamps_token_id < 0)
    return fail("whisper: decoder_start_token_id / no_timestamps_token_id must be set");
  // The timestamps are counted from the token after this one (an id the other control tokens are
  // checked against when they are embedded, as rows of the vocabulary).
  if (hp.no_timestamps_token_id >= hp.vocab_size)
    return fail("whisper: stt.whisper.no_timestamps_token_id (%d) is not a token of the vocabulary of %d",
                hp.no_timestamps_token_id, hp.vocab_size);
  if (hp.win_length != hp.n_fft)
    return fail("whisper: frontend win_length (%d) != n_fft (%d); only full-length window is supported", hp.win_length,
                hp.n_fft);
  if (hp.num_mels != hp.num_mel_bins)
    return fail("whisper: frontend num_mels (%d) != encoder num_mel_bins (%d)", hp.num_mels, hp.num_mel_bins);
  if (hp.frontend_type != "mel")
    return fail("whisper: unsupported frontend type \"%s\" (only \"mel\")", hp.frontend_type.c_str());
  if (hp.window != "hann" && hp.window != "hann_periodic")
    return fail("whisper: unsupported frontend window \"%s\" (only \"hann\"/\"hann_periodic\" is supported)",
                hp.window.c_str());
  if (hp.normalize != "whisper_logmel")
    return fail("whisper: unsupported frontend normalize \"%s\" (only \"whisper_logmel\" is supported)",
                hp.normalize.c_str());
  if (hp.mel_norm != "slaney")
    return fail("whisper: unsupported frontend mel_norm \"%s\" (only \"slaney\" is supported)", hp.mel_norm.c_str());
  if (hp.pad_mode != "reflect")
    return fail("whisper: unsupported frontend pad_mode \"%s\" (only \"reflect\" is supported)", hp.pad_mode.c_str());
  if (!hp.center) return fail("whisper: non-centered STFT is not supported");
  if (hp.dither != 0.0f)
    return fail("whisper: stt.frontend.dither=%g is not supported (frontend is deterministic; expected 0.0)",
                static_cast<double>(hp.dither));
  return TRANSCRIBE_OK;
}

transcribe_status read_hparams(const GgufFile* g, WhisperHParams& hp) {
  if (g == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (const auto st = read_model_keys(*g, hp)) return st;
  if (const auto st = read_frontend_keys(*g, hp)) return st;
  return check_hparams(hp);
}

}  // namespace transcribe::whisper
