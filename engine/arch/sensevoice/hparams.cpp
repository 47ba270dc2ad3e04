// Reading and checking the sensevoice keys of a model file.
#include "hparams.h"

#include <iterator>

#include "frontend_keys.h"
#include "log.h"

namespace transcribe::sensevoice {
namespace {

constexpr const char* kName = "sensevoice";

transcribe_status fail(const char* fmt, auto... args) {
  log(TRANSCRIBE_LOG_ERROR, fmt, args...);
  return TRANSCRIBE_ERR_GGUF_LOAD;
}

struct U32Key {
  const char* key;
  int32_t SenseVoiceHParams::*field;
};

struct StrKey {
  const char* key;
  std::string SenseVoiceHParams::*field;
};

transcribe_status read_keys(const GgufFile& g, SenseVoiceHParams& hp) {
  using H = SenseVoiceHParams;
  static const U32Key encoder[] = {{"stt.sensevoice.encoder.n_blocks", &H::n_blocks},
                                   {"stt.sensevoice.encoder.tp_blocks", &H::tp_blocks},
                                   {"stt.sensevoice.encoder.d_model", &H::d_model},
                                   {"stt.sensevoice.encoder.d_input", &H::d_input},
                                   {"stt.sensevoice.encoder.n_heads", &H::n_heads},
                                   {"stt.sensevoice.encoder.d_ff", &H::d_ff},
                                   {"stt.sensevoice.encoder.kernel_size", &H::kernel_size},
                                   {"stt.sensevoice.encoder.sanm_shift", &H::sanm_shift}};
  static const U32Key special[] = {{"stt.sensevoice.special.lang_auto", &H::lang_auto},
                                   {"stt.sensevoice.special.lang_zh", &H::lang_zh},
                                   {"stt.sensevoice.special.lang_en", &H::lang_en},
                                   {"stt.sensevoice.special.lang_yue", &H::lang_yue},
                                   {"stt.sensevoice.special.lang_ja", &H::lang_ja},
                                   {"stt.sensevoice.special.lang_ko", &H::lang_ko},
                                   {"stt.sensevoice.special.lang_nospeech", &H::lang_nospeech},
                                   {"stt.sensevoice.special.withitn", &H::withitn},
                                   {"stt.sensevoice.special.woitn", &H::woitn}};
  static const U32Key frontend[] = {{"stt.frontend.num_mels", &H::num_mels},
                                    {"stt.frontend.sample_rate", &H::sample_rate},
                                    {"stt.frontend.n_fft", &H::n_fft},
                                    {"stt.frontend.win_length", &H::win_length},
                                    {"stt.frontend.hop_length", &H::hop_length}};
  static const StrKey frontend_str[] = {{"stt.frontend.window", &H::window},
                                        {"stt.frontend.normalize", &H::normalize},
                                        {"stt.frontend.fbank_style", &H::fbank_style}};
  for (const auto& k : encoder)
    if (const auto st = kv_require_u32(g, kName, k.key, hp.*k.field)) return st;
  if (const auto st = kv_require_str(g, kName, "stt.sensevoice.encoder.attention_type", hp.attention_type)) return st;
  if (const auto st =
          kv_opt_bool(g, kName, "stt.sensevoice.encoder.normalize_before", true, hp.normalize_before))
    return st;
  for (const auto& k : special)
    if (const auto st = kv_require_u32(g, kName, k.key, hp.*k.field)) return st;
  if (const auto st = kv_require_str(g, kName, "stt.frontend.type", hp.frontend_type)) return st;
  for (const auto& k : frontend)
    if (const auto st = kv_require_u32(g, kName, k.key, hp.*k.field)) return st;
  if (const auto st = check_frontend_sizes_of(kName, hp)) return st;
  // A hop past the FFT would step over samples that no frame reads.
  if (hp.hop_length > hp.n_fft)
    return fail("sensevoice: \"stt.frontend.hop_length\" is %d, out of range [1, %d]", hp.hop_length, hp.n_fft);
  for (const auto& k : frontend_str)
    if (const auto st = kv_require_str(g, kName, k.key, hp.*k.field)) return st;
  if (const auto st = kv_require_f32(g, kName, "stt.frontend.dither", hp.dither)) return st;
  if (const auto st = kv_opt_bool(g, kName, "stt.frontend.upscale_samples", true, hp.upscale_samples)) return st;
  if (const auto st = kv_opt_bool(g, kName, "stt.frontend.snip_edges", true, hp.snip_edges)) return st;
  if (const auto st = kv_require_u32(g, kName, "stt.frontend.lfr_m", hp.lfr_m)) return st;
  return kv_require_u32(g, kName, "stt.frontend.lfr_n", hp.lfr_n);
}

transcribe_status check(const SenseVoiceHParams& hp) {
  if (hp.n_blocks < 2 || hp.tp_blocks < 0 || hp.d_model < 1 || hp.d_input < 1 || hp.n_heads < 1 || hp.d_ff < 1 ||
      hp.kernel_size < 1 || hp.kernel_size % 2 == 0)
    return fail(
        "sensevoice: encoder hparams invalid (n_blocks=%d tp_blocks=%d d_model=%d d_input=%d n_heads=%d d_ff=%d "
        "kernel=%d \xE2\x80\x94 kernel must be positive and odd)",
        hp.n_blocks, hp.tp_blocks, hp.d_model, hp.d_input, hp.n_heads, hp.d_ff, hp.kernel_size);
  if (hp.d_model % hp.n_heads != 0)
    return fail("sensevoice: encoder d_model (%d) not divisible by n_heads (%d)", hp.d_model, hp.n_heads);
  if (hp.num_mels < 1 || hp.sample_rate < 1 || hp.n_fft < 1 || hp.win_length < 1 || hp.hop_length < 1 ||
      hp.lfr_m < 1 || hp.lfr_n < 1)
    return fail("sensevoice: frontend dimensions must be positive");
  if (static_cast<int64_t>(hp.d_input) != static_cast<int64_t>(hp.num_mels) * hp.lfr_m)
    return fail("sensevoice: encoder d_input (%d) must equal num_mels (%d) \xC3\x97 lfr_m (%d) = %lld", hp.d_input,
                hp.num_mels, hp.lfr_m, static_cast<long long>(hp.num_mels) * hp.lfr_m);
  if (hp.attention_type != "sanm")
    return fail("sensevoice: unsupported attention type \"%s\" (only \"sanm\" is implemented)",
                hp.attention_type.c_str());
  if (hp.frontend_type != "kaldi_fbank_lfr")
    return fail("sensevoice: unsupported frontend type \"%s\" (only \"kaldi_fbank_lfr\" is implemented)",
                hp.frontend_type.c_str());
  if (hp.window != "hamming")
    return fail("sensevoice: unsupported frontend window \"%s\" (only \"hamming\" is implemented)", hp.window.c_str());
  if (hp.normalize != "per_feature")
    return fail("sensevoice: unsupported frontend normalize \"%s\" (only \"per_feature\" is implemented)",
                hp.normalize.c_str());
  if (hp.fbank_style != "kaldi_htk")
    return fail("sensevoice: unsupported fbank_style \"%s\" (only \"kaldi_htk\" is implemented)",
                hp.fbank_style.c_str());
  return TRANSCRIBE_OK;
}

}  // namespace

transcribe_status load_hparams(const GgufFile* g, SenseVoiceHParams& hp) {
  if (g == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (const auto st = read_keys(*g, hp)) return st;
  return check(hp);
}

}  // namespace transcribe::sensevoice
