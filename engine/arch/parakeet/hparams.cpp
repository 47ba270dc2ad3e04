// Reading and checking the parakeet keys of a model file.
#include "hparams.h"

#include <algorithm>
#include <iterator>

#include "frontend_keys.h"
#include "log.h"

namespace transcribe::parakeet {
namespace {

constexpr const char* kName = "parakeet";
constexpr transcribe_status kFail = TRANSCRIBE_ERR_GGUF_LOAD;

transcribe_status fail(const char* fmt, auto... args) {
  log(TRANSCRIBE_LOG_ERROR, fmt, args...);
  return kFail;
}

struct RequiredU32 {
  const char* key;
  int32_t* field;
};

transcribe_status read_u32_list(const GgufFile& g, const RequiredU32* list, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (const transcribe_status st = kv_require_u32(g, kName, list[i].key, *list[i].field)) return st;
  return TRANSCRIBE_OK;
}

transcribe_status read_context_keys(const GgufFile& g, ParakeetHParams& hp) {
  if (const auto st = kv_opt_bool(g, kName, "stt.parakeet.encoder.use_bias", false, hp.use_bias)) return st;
  if (const auto st = kv_opt_bool(g, kName, "stt.parakeet.encoder.xscaling", false, hp.xscaling)) return st;
  if (const auto st = kv_opt_i32(g, kName, "stt.parakeet.encoder.att_context_left", -1, hp.att_context_left)) return st;
  if (const auto st = kv_opt_i32(g, kName, "stt.parakeet.encoder.att_context_right", -1, hp.att_context_right))
    return st;

  std::vector<int> pairs;
  const int r = kv_get_i32_array(g, "stt.parakeet.encoder.att_context_size_choices", pairs);
  if (r == 2) return fail("parakeet: stt.parakeet.encoder.att_context_size_choices has wrong type (expected int32 array)");
  if (r == 0) {
    hp.att_context_size_choices = {{hp.att_context_left, hp.att_context_right}};
  } else {
    if (pairs.empty() || pairs.size() % 2 != 0)
      return fail("parakeet: stt.parakeet.encoder.att_context_size_choices has odd length %zu (expected pairs)",
                  pairs.size());
    if (pairs[0] != hp.att_context_left || pairs[1] != hp.att_context_right)
      return fail("parakeet: att_context_size_choices[0] = (%d, %d) but att_context_left/right = (%d, %d); GGUF is "
                  "inconsistent",
                  pairs[0], pairs[1], hp.att_context_left, hp.att_context_right);
    for (size_t i = 0; i < pairs.size(); i += 2) hp.att_context_size_choices.emplace_back(pairs[i], pairs[i + 1]);
  }

  struct Menu {
    const char* key;
    std::vector<int32_t>* out;
  } menus[] = {{"stt.parakeet.encoder.att_chunk_left_choices", &hp.att_chunk_left_choices},
               {"stt.parakeet.encoder.att_chunk_chunk_choices", &hp.att_chunk_chunk_choices},
               {"stt.parakeet.encoder.att_chunk_right_choices", &hp.att_chunk_right_choices}};
  for (const Menu& m : menus) {
    std::vector<int> v;
    const int got = kv_get_i32_array(g, m.key, v);
    if (got == 2) return fail("parakeet: %s has wrong type (expected int32 array)", m.key);
    m.out->assign(v.begin(), v.end());
  }

  std::string style;
  if (const auto st = kv_opt_str(g, kName, "stt.parakeet.encoder.att_context_style", "regular", style)) return st;
  if (style == "regular") hp.att_context_style = AttContextStyle::Regular;
  else if (style == "chunked_limited") hp.att_context_style = AttContextStyle::ChunkedLimited;
  else if (style == "chunked_limited_with_rc") hp.att_context_style = AttContextStyle::ChunkedLimitedWithRc;
  else
    return fail("parakeet: unsupported att_context_style \"%s\" (allowed: regular, chunked_limited, "
                "chunked_limited_with_rc)",
                style.c_str());
  if (hp.att_context_style == AttContextStyle::ChunkedLimitedWithRc &&
      (hp.att_chunk_left_choices.empty() || hp.att_chunk_chunk_choices.empty() || hp.att_chunk_right_choices.empty()))
    return fail("parakeet: att_context_style=chunked_limited_with_rc requires non-empty "
                "att_chunk_{left,chunk,right}_choices arrays in the GGUF; got %zu/%zu/%zu entries",
                hp.att_chunk_left_choices.size(), hp.att_chunk_chunk_choices.size(),
                hp.att_chunk_right_choices.size());

  if (const auto st = kv_opt_i32(g, kName, "stt.parakeet.encoder.conv_context_left", -1, hp.conv_context_left))
    return st;
  if (const auto st = kv_opt_i32(g, kName, "stt.parakeet.encoder.conv_context_right", -1, hp.conv_context_right))
    return st;
  std::string norm;
  if (const auto st = kv_opt_str(g, kName, "stt.parakeet.encoder.conv_norm_type", "batch_norm", norm)) return st;
  if (norm == "batch_norm") hp.conv_norm_type = ConvNormType::BatchNorm;
  else if (norm == "layer_norm") hp.conv_norm_type = ConvNormType::LayerNorm;
  else return fail("parakeet: unsupported conv_norm_type \"%s\" (allowed: batch_norm, layer_norm)", norm.c_str());

  if (const auto st = kv_opt_i32(g, kName, "stt.parakeet.encoder.streaming.pre_encode_cache_size", 0,
                                 hp.pre_encode_cache_size))
    return st;
  if (const auto st = kv_opt_i32(g, kName, "stt.parakeet.encoder.streaming.drop_extra_pre_encoded", 0,
                                 hp.drop_extra_pre_encoded))
    return st;
  return kv_opt_i32(g, kName, "stt.parakeet.encoder.streaming.sampling_frames_first", 0, hp.sampling_frames_first);
}

transcribe_status read_head_keys(const GgufFile& g, ParakeetHParams& hp) {
  std::string head;
  if (const auto st = kv_opt_str(g, kName, "stt.parakeet.head_kind", "tdt", head)) return st;
  if (head == "tdt") hp.head_kind = ParakeetHeadKind::Tdt;
  else if (head == "rnnt") hp.head_kind = ParakeetHeadKind::Rnnt;
  else if (head == "ctc") hp.head_kind = ParakeetHeadKind::Ctc;
  else return fail("parakeet: unsupported head_kind \"%s\" (allowed: tdt, rnnt, ctc)", head.c_str());

  hp.tdt_durations.clear();
  if (hp.head_kind == ParakeetHeadKind::Ctc) {
    hp.max_symbols = 0;
    return TRANSCRIBE_OK;
  }
  const RequiredU32 pred[] = {{"stt.parakeet.predictor.hidden", &hp.pred_hidden},
                              {"stt.parakeet.predictor.n_layers", &hp.pred_layers},
                              {"stt.parakeet.predictor.vocab", &hp.pred_vocab},
                              {"stt.parakeet.joint.hidden", &hp.joint_hidden},
                              {"stt.parakeet.joint.num_extra_outputs", &hp.joint_extra_outputs}};
  if (const auto st = read_u32_list(g, pred, std::size(pred))) return st;
  if (const auto st = kv_require_str(g, kName, "stt.parakeet.joint.activation", hp.joint_activation)) return st;
  hp.max_symbols = 10;
  if (hp.head_kind == ParakeetHeadKind::Rnnt) return TRANSCRIBE_OK;

  std::vector<int> durations;
  if (kv_get_i32_array(g, "stt.parakeet.tdt.durations", durations) != 1)
    return fail("parakeet: required KV \"stt.parakeet.tdt.durations\" missing or wrong type (head_kind=tdt)");
  hp.tdt_durations.assign(durations.begin(), durations.end());
  if (kv_get_u32(g, "stt.parakeet.tdt.max_symbols", hp.max_symbols) == 2)
    return fail("parakeet: optional KV \"stt.parakeet.tdt.max_symbols\" has wrong type");
  return TRANSCRIBE_OK;
}

transcribe_status read_frontend_keys(const GgufFile& g, ParakeetHParams& hp) {
  if (const auto st = kv_require_str(g, kName, "stt.frontend.type", hp.frontend_type)) return st;
  const RequiredU32 dims[] = {{"stt.frontend.num_mels", &hp.num_mels},
                              {"stt.frontend.sample_rate", &hp.sample_rate},
                              {"stt.frontend.n_fft", &hp.n_fft},
                              {"stt.frontend.win_length", &hp.win_length},
                              {"stt.frontend.hop_length", &hp.hop_length}};
  if (const auto st = read_u32_list(g, dims, std::size(dims))) return st;
  if (const auto st = check_frontend_sizes_of(kName, hp)) return st;
  if (const auto st = kv_require_str(g, kName, "stt.frontend.window", hp.window)) return st;
  if (const auto st = kv_require_str(g, kName, "stt.frontend.normalize", hp.normalize)) return st;
  struct Real {
    const char* key;
    float* field;
  } reals[] = {{"stt.frontend.dither", &hp.dither},
               {"stt.frontend.pre_emphasis", &hp.pre_emphasis},
               {"stt.frontend.f_min", &hp.f_min},
               {"stt.frontend.f_max", &hp.f_max}};
  for (const Real& r : reals)
    if (const auto st = kv_require_f32(g, kName, r.key, *r.field)) return st;
  return TRANSCRIBE_OK;
}

transcribe_status read_prompt_keys(const GgufFile& g, ParakeetHParams& hp) {
  const int r = kv_get_u32(g, "stt.parakeet.prompt.num_prompts", hp.num_prompts);
  if (r == 2) return fail("parakeet: optional KV \"stt.parakeet.prompt.num_prompts\" has wrong type");
  if (r == 0 || hp.num_prompts == 0) {
    hp.num_prompts = 0;
    return TRANSCRIBE_OK;
  }
  hp.has_prompt = true;
  if (const auto st = kv_require_u32(g, kName, "stt.parakeet.prompt.hidden", hp.prompt_hidden)) return st;
  if (const auto st = kv_require_str(g, kName, "stt.parakeet.prompt.field", hp.prompt_field)) return st;
  if (const auto st = kv_require_str(g, kName, "stt.parakeet.prompt.activation", hp.prompt_activation)) return st;

  const int lr = kv_get_str_array(g, "stt.parakeet.prompt.dictionary.locales", hp.prompt_locales);
  if (lr == 2) return fail("parakeet: stt.parakeet.prompt.dictionary.locales has wrong type (expected string array)");
  if (lr == 0) return fail("parakeet: stt.parakeet.prompt.dictionary.locales is required when prompt.num_prompts > 0");
  std::vector<int> indices;
  const int ir = kv_get_i32_array(g, "stt.parakeet.prompt.dictionary.indices", indices);
  if (ir == 2) return fail("parakeet: stt.parakeet.prompt.dictionary.indices has wrong type (expected int32 array)");
  if (ir == 0) return fail("parakeet: stt.parakeet.prompt.dictionary.indices is required when prompt.num_prompts > 0");
  hp.prompt_indices.assign(indices.begin(), indices.end());
  if (hp.prompt_locales.size() != hp.prompt_indices.size())
    return fail("parakeet: prompt dictionary locales/indices length mismatch (%zu vs %zu)", hp.prompt_locales.size(),
                hp.prompt_indices.size());
  if (g.find_key("stt.parakeet.prompt.auto_id"))
    if (const auto st = kv_require_u32(g, kName, "stt.parakeet.prompt.auto_id", hp.prompt_auto_id)) return st;
  if (hp.prompt_activation != "relu")
    return fail("parakeet: unsupported prompt activation \"%s\" (only \"relu\" is implemented)",
                hp.prompt_activation.c_str());
  if (hp.prompt_hidden < 1) return fail("parakeet: prompt.hidden must be > 0 (got %d)", hp.prompt_hidden);
  for (int32_t idx : hp.prompt_indices)
    if (idx < 0 || idx >= hp.num_prompts)
      return fail("parakeet: prompt dictionary index %d out of range [0, %d)", idx, hp.num_prompts);
  if (hp.prompt_auto_id >= 0 && hp.prompt_auto_id >= hp.num_prompts)
    return fail("parakeet: prompt.auto_id %d out of range [0, %d)", hp.prompt_auto_id, hp.num_prompts);
  return TRANSCRIBE_OK;
}

transcribe_status check_hparams(const ParakeetHParams& hp) {
  if (hp.n_layers < 1 || hp.d_model < 1 || hp.n_heads < 1 || hp.d_ff < 1 || hp.conv_kernel < 1 ||
      hp.subsampling_factor < 1 || hp.subsampling_channels < 1)
    return fail("parakeet: encoder hparams must be positive");
  if (hp.d_model % hp.n_heads != 0)
    return fail("parakeet: encoder d_model (%d) not divisible by n_heads (%d)", hp.d_model, hp.n_heads);
  // A chunked-limited model computes its chunks from the right context: without one every key
  // would be masked, so such a file is refused rather than given a meaning of our own.
  if (hp.att_context_style == AttContextStyle::ChunkedLimited && hp.att_context_right < 0)
    return fail("parakeet: att_context_style=chunked_limited requires stt.parakeet.encoder.att_context_right >= 0 "
                "(got %d)",
                hp.att_context_right);
  if (hp.head_kind != ParakeetHeadKind::Ctc) {
    if (hp.pred_hidden < 1 || hp.pred_layers < 1 || hp.pred_vocab < 2)
      return fail("parakeet: predictor hparams must be positive");
    if (hp.joint_hidden < 1 || hp.joint_extra_outputs < 0) return fail("parakeet: joint hparams invalid");
    if (hp.joint_activation != "relu" && hp.joint_activation != "sigmoid" && hp.joint_activation != "tanh")
      return fail("parakeet: unsupported joint activation \"%s\" (only relu, sigmoid, tanh are implemented)",
                  hp.joint_activation.c_str());
  }
  if (hp.head_kind == ParakeetHeadKind::Rnnt && hp.joint_extra_outputs != 0)
    return fail("parakeet: head_kind=rnnt requires joint.num_extra_outputs=0 (got %d)", hp.joint_extra_outputs);
  if (hp.head_kind == ParakeetHeadKind::Tdt) {
    if (hp.tdt_durations.empty()) return fail("parakeet: stt.parakeet.tdt.durations must be non-empty (head_kind=tdt)");
    if (hp.tdt_durations.size() != static_cast<size_t>(hp.joint_extra_outputs))
      return fail("parakeet: stt.parakeet.tdt.durations length (%zu) must equal joint.num_extra_outputs (%d)",
                  hp.tdt_durations.size(), hp.joint_extra_outputs);
    for (int32_t d : hp.tdt_durations)
      if (d < 0) return fail("parakeet: stt.parakeet.tdt.durations contains negative value %d", d);
    if (hp.max_symbols < 0) return fail("parakeet: stt.parakeet.tdt.max_symbols must be >= 0 (got %d)", hp.max_symbols);
  }
  if (!(hp.f_min >= 0.0f && hp.f_min < hp.f_max))
    return fail("parakeet: frontend mel band invalid: f_min=%f f_max=%f", static_cast<double>(hp.f_min),
                static_cast<double>(hp.f_max));
  if (!(hp.dither >= 0.0f)) return fail("parakeet: frontend dither must be >= 0 (got %f)", static_cast<double>(hp.dither));
  if (hp.frontend_type != "mel")
    return fail("parakeet: unsupported frontend type \"%s\" (only \"mel\")", hp.frontend_type.c_str());
  if (hp.window != "hann")
    return fail("parakeet: unsupported frontend window \"%s\" (only \"hann\" is implemented)", hp.window.c_str());
  if (hp.normalize != "per_feature" && hp.normalize != "none")
    return fail("parakeet: unsupported frontend normalize \"%s\" (only \"per_feature\" and \"none\" are implemented)",
                hp.normalize.c_str());
  if ((hp.n_fft & (hp.n_fft - 1)) != 0)
    return fail("parakeet: frontend n_fft (%d) must be a power of 2 (radix-2 FFT requirement)", hp.n_fft);
  return TRANSCRIBE_OK;
}

}  // namespace

transcribe_status load_hparams(const GgufFile* gguf, ParakeetHParams& hp) {
  if (gguf == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const GgufFile& g = *gguf;
  const RequiredU32 encoder[] = {{"stt.parakeet.encoder.n_layers", &hp.n_layers},
                                 {"stt.parakeet.encoder.d_model", &hp.d_model},
                                 {"stt.parakeet.encoder.n_heads", &hp.n_heads},
                                 {"stt.parakeet.encoder.d_ff", &hp.d_ff},
                                 {"stt.parakeet.encoder.conv_kernel", &hp.conv_kernel},
                                 {"stt.parakeet.encoder.subsampling_factor", &hp.subsampling_factor},
                                 {"stt.parakeet.encoder.subsampling_channels", &hp.subsampling_channels},
                                 {"stt.parakeet.encoder.pos_emb_max_len", &hp.pos_emb_max_len}};
  if (const auto st = read_u32_list(g, encoder, std::size(encoder))) return st;
  if (const auto st = read_context_keys(g, hp)) return st;
  if (const auto st = read_head_keys(g, hp)) return st;
  if (const auto st = read_frontend_keys(g, hp)) return st;
  if (const auto st = read_prompt_keys(g, hp)) return st;
  return check_hparams(hp);
}

int32_t prompt_id_for_language(const ParakeetHParams& hp, const char* language) {
  if (!hp.has_prompt) return -1;
  if (language == nullptr || language[0] == '\0') {
    if (hp.prompt_auto_id >= 0) return hp.prompt_auto_id;
    return hp.prompt_indices.empty() ? -1 : hp.prompt_indices[0];
  }
  for (size_t i = 0; i < hp.prompt_locales.size(); ++i)
    if (hp.prompt_locales[i] == language) return hp.prompt_indices[i];
  return -1;
}

double ms_per_frame(const ParakeetHParams& hp) {
  return static_cast<double>(hp.subsampling_factor) * 1000.0 * hp.hop_length / std::max(hp.sample_rate, 1);
}

}  // namespace transcribe::parakeet
