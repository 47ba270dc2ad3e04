// Loading a canary model file: the keys with their checks, the special tokens and languages, the
// front end, the weights and their preparation at load, and making sessions.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "canary.h"
#include "conformer_keys.h"
#include "env.h"
#include "frontend_keys.h"
#include "log.h"
#include "weight_binding.h"
#include "weights_loader.h"

namespace transcribe::canary {
namespace {

constexpr const char* kFamily = "canary";

transcribe_status refuse(const char* fmt, auto... args) {
  log(TRANSCRIBE_LOG_ERROR, fmt, args...);
  return TRANSCRIBE_ERR_GGUF_LOAD;
}

using namespace weights;

bool bind_pre_encode(const Binder& bind, const ConformerSizes& sz, PreEncodeWeights& p) {
  const int64_t ch = sz.subsampling_channels, d = sz.d_model;
  const int64_t freq = sz.subsampling_factor > 0 ? sz.num_mels / sz.subsampling_factor : 0;
  const std::tuple<const char*, Set, Shape, vt::Tensor**> table[] = {
      {"conv.0.weight", Set::Conv, {3, 3, 1, ch}, &p.conv0_w}, {"conv.0.bias", Set::F32, {ch}, &p.conv0_b},
      {"conv.2.weight", Set::Conv, {3, 3, 1, ch}, &p.conv2_w}, {"conv.2.bias", Set::F32, {ch}, &p.conv2_b},
      {"conv.3.weight", Set::Conv, {1, 1, ch, ch}, &p.conv3_w}, {"conv.3.bias", Set::F32, {ch}, &p.conv3_b},
      {"conv.5.weight", Set::Conv, {3, 3, 1, ch}, &p.conv5_w}, {"conv.5.bias", Set::F32, {ch}, &p.conv5_b},
      {"conv.6.weight", Set::Conv, {1, 1, ch, ch}, &p.conv6_w}, {"conv.6.bias", Set::F32, {ch}, &p.conv6_b},
      {"out.weight", Set::Matrix, {ch * freq, d}, &p.out_w},   {"out.bias", Set::F32, {d}, &p.out_b},
  };
  for (const auto& [suffix, set, shape, slot] : table)
    if (!bind(std::string("enc.pre_encode.") + suffix, set, shape, *slot)) return false;
  return true;
}

// One encoder block in the order of CanaryEncoderBlock.
bool bind_block(const Binder& bind, const ConformerSizes& sz, int i, CanaryEncoderBlock& b) {
  const int64_t d = sz.d_model, ff = sz.d_ff, k = sz.conv_kernel, h = sz.n_heads;
  ConformerLayerWeights& w = b.w;
  const std::tuple<const char*, Set, Shape, vt::Tensor**> table[] = {
      {"norm_ff1.weight", Set::F32, {d}, &w.ff1_norm_w},
      {"norm_ff1.bias", Set::F32, {d}, &w.ff1_norm_b},
      {"ff1.linear1.weight", Set::Matrix, {d, ff}, &w.ff1_l1_w},
      {"ff1.linear1.bias", Set::F32, {ff}, &w.ff1_l1_b},
      {"ff1.linear2.weight", Set::Matrix, {ff, d}, &w.ff1_l2_w},
      {"ff1.linear2.bias", Set::F32, {d}, &w.ff1_l2_b},
      {"norm_attn.weight", Set::F32, {d}, &w.att_norm_w},
      {"norm_attn.bias", Set::F32, {d}, &w.att_norm_b},
      {"attn.linear_q.weight", Set::Matrix, {d, d}, &w.linear_q_w},
      {"attn.linear_q.bias", Set::F32, {d}, &w.linear_q_b},
      {"attn.linear_k.weight", Set::Matrix, {d, d}, &w.linear_k_w},
      {"attn.linear_k.bias", Set::F32, {d}, &w.linear_k_b},
      {"attn.linear_v.weight", Set::Matrix, {d, d}, &w.linear_v_w},
      {"attn.linear_v.bias", Set::F32, {d}, &w.linear_v_b},
      {"attn.linear_out.weight", Set::Matrix, {d, d}, &w.linear_out_w},
      {"attn.linear_out.bias", Set::F32, {d}, &w.linear_out_b},
      {"attn.linear_pos.weight", Set::Matrix, {d, d}, &w.linear_pos_w},
      {"attn.pos_bias_u", Set::F32, {d / h, h}, &w.pos_bias_u},
      {"attn.pos_bias_v", Set::F32, {d / h, h}, &w.pos_bias_v},
      {"norm_conv.weight", Set::F32, {d}, &w.conv_norm_w},
      {"norm_conv.bias", Set::F32, {d}, &w.conv_norm_b},
      {"conv.pointwise1.weight", Set::Conv, {1, d, 2 * d}, &w.pointwise1_w},
      {"conv.pointwise1.bias", Set::F32, {2 * d}, &w.pointwise1_b},
      {"conv.depthwise.weight", Set::Conv, {k, 1, d}, &w.depthwise_w},
      {"conv.depthwise.bias", Set::F32, {d}, &w.depthwise_b},
      {"conv.pointwise2.weight", Set::Conv, {1, d, d}, &w.pointwise2_w},
      {"conv.pointwise2.bias", Set::F32, {d}, &w.pointwise2_b},
      {"conv.bn.weight", Set::F32, {d}, &b.bn_weight},
      {"conv.bn.bias", Set::F32, {d}, &b.bn_bias},
      {"conv.bn.running_mean", Set::F32, {d}, &b.bn_mean},
      {"conv.bn.running_var", Set::F32, {d}, &b.bn_var},
      {"norm_ff2.weight", Set::F32, {d}, &w.ff2_norm_w},
      {"norm_ff2.bias", Set::F32, {d}, &w.ff2_norm_b},
      {"ff2.linear1.weight", Set::Matrix, {d, ff}, &w.ff2_l1_w},
      {"ff2.linear1.bias", Set::F32, {ff}, &w.ff2_l1_b},
      {"ff2.linear2.weight", Set::Matrix, {ff, d}, &w.ff2_l2_w},
      {"ff2.linear2.bias", Set::F32, {d}, &w.ff2_l2_b},
      {"norm_out.weight", Set::F32, {d}, &w.out_norm_w},
      {"norm_out.bias", Set::F32, {d}, &w.out_norm_b},
  };
  for (const auto& [suffix, set, shape, slot] : table) {
    char name[128];
    std::snprintf(name, sizeof name, "enc.blocks.%d.%s", i, suffix);
    if (!bind(name, set, shape, *slot)) return false;
  }
  return true;
}

bool bind_layer(const Binder& bind, const CanaryHparams& hp, int i, CanaryDecoderLayer& l) {
  const int64_t D = hp.dec_d_model, FF = hp.dec_d_ff;
  const std::tuple<const char*, Set, Shape, vt::Tensor**> table[] = {
      {"norm1.weight", Set::F32, {D}, &l.norm_self_w},           {"norm1.bias", Set::F32, {D}, &l.norm_self_b},
      {"self_attn.q.weight", Set::Matrix, {D, D}, &l.self_q_w}, {"self_attn.q.bias", Set::F32, {D}, &l.self_q_b},
      {"self_attn.k.weight", Set::Matrix, {D, D}, &l.self_k_w}, {"self_attn.k.bias", Set::F32, {D}, &l.self_k_b},
      {"self_attn.v.weight", Set::Matrix, {D, D}, &l.self_v_w}, {"self_attn.v.bias", Set::F32, {D}, &l.self_v_b},
      {"self_attn.o.weight", Set::Matrix, {D, D}, &l.self_out_w}, {"self_attn.o.bias", Set::F32, {D}, &l.self_out_b},
      {"norm2.weight", Set::F32, {D}, &l.norm_cross_w},           {"norm2.bias", Set::F32, {D}, &l.norm_cross_b},
      {"cross_attn.q.weight", Set::Matrix, {D, D}, &l.cross_q_w}, {"cross_attn.q.bias", Set::F32, {D}, &l.cross_q_b},
      {"cross_attn.k.weight", Set::Matrix, {D, D}, &l.cross_k_w}, {"cross_attn.k.bias", Set::F32, {D}, &l.cross_k_b},
      {"cross_attn.v.weight", Set::Matrix, {D, D}, &l.cross_v_w}, {"cross_attn.v.bias", Set::F32, {D}, &l.cross_v_b},
      {"cross_attn.o.weight", Set::Matrix, {D, D}, &l.cross_out_w}, {"cross_attn.o.bias", Set::F32, {D}, &l.cross_out_b},
      {"norm3.weight", Set::F32, {D}, &l.norm_ff_w},           {"norm3.bias", Set::F32, {D}, &l.norm_ff_b},
      {"ffn.up.weight", Set::Matrix, {D, FF}, &l.ff_in_w},  {"ffn.up.bias", Set::F32, {FF}, &l.ff_in_b},
      {"ffn.down.weight", Set::Matrix, {FF, D}, &l.ff_out_w}, {"ffn.down.bias", Set::F32, {D}, &l.ff_out_b},
  };
  for (const auto& [suffix, set, shape, slot] : table) {
    char name[128];
    std::snprintf(name, sizeof name, "dec.layer.%d.%s", i, suffix);
    if (!bind(name, set, shape, *slot)) return false;
  }
  return true;
}

// Reads an INT32 or UINT32 id: 0 found, 1 absent, 2 other type.
int read_id(const GgufFile& g, const char* key, int32_t& id) {
  int v = -1;
  const int r = kv_get_int(g, key, v);
  if (r == 1) id = v;
  return r == 1 ? 0 : r == 0 ? 1 : 2;
}

transcribe_status read_languages(const GgufFile& g, CanaryHparams& hp) {
  std::vector<std::string> candidates, list;
  for (const char* key : {"stt.canary.tokenizer.lang_codes", "general.languages"})
    if (list.clear(); kv_get_str_array(g, key, list) == 1) candidates.insert(candidates.end(), list.begin(), list.end());
  hp.lang_codes.clear();
  hp.lang_ids.clear();
  for (const std::string& code : candidates) {
    if (std::find(hp.lang_codes.begin(), hp.lang_codes.end(), code) != hp.lang_codes.end()) continue;
    const std::string key = "stt.canary.special.lang." + code + "_id";
    int32_t id = -1;
    const int r = read_id(g, key.c_str(), id);
    if (r == 2) return refuse("%s: %s wrong type", kFamily, key.c_str());
    if (r == 1) continue;
    hp.lang_codes.push_back(code);
    hp.lang_ids.push_back(id);
  }
  hp.translation_pairs.clear();
  const int r = kv_get_str_array(g, "stt.translation.pairs", hp.translation_pairs);
  if (r == 2) return refuse("%s: stt.translation.pairs wrong type", kFamily);
  if (r != 1) hp.translation_pairs.clear();
  return TRANSCRIBE_OK;
}

FrontendConfig frontend_config_of(const CanaryHparams& hp) {
  FrontendConfig c = mel_config_of(hp);
  c.pad_mode = hp.pad_mode;
  c.window = "hann_symmetric";
  c.normalize = "per_feature";
  c.global_log_mel_max = 1.5f;
  return c;
}

transcribe_status load_into(const transcribe_load_request& req, const transcribe_model_load_params* params,
                            CanaryModel& m) {
  set_model_defaults(m);
  const GgufFile* g = req.gguf.get();
  if (const auto st = read_common_keys(g, m, m.tokenizer_)) return st;
  CanaryHparams& hp = m.hparams;
  if (const auto st = load_hparams(g, hp)) return st;
  m.caps.max_audio_ms = static_cast<int64_t>(compute_max_audio_ms(hp));
  const size_t pieces = m.tokenizer_.size();
  if (pieces > 0 && static_cast<int64_t>(pieces) != hp.vocab_size)
    return refuse("canary: tokenizer vocab (%d) != stt.canary.decoder.vocab_size (%d)", static_cast<int>(pieces),
                  hp.vocab_size);
  hp.bos_id = m.tokenizer_.bos_id();
  hp.eos_id = m.tokenizer_.eos_id() >= 0 ? m.tokenizer_.eos_id() : hp.endoftext_id;
  if (hp.eos_id < 0)
    return refuse(
        "canary: GGUF tokenizer has no eos_token_id and no stt.canary.special.endoftext_id \xE2\x80\x94 regenerate "
        "GGUF");
  // The encoder's output is uploaded as the decoder's cross-attention input of D values a step.
  if (hp.encoder_out_width() != hp.dec_d_model)
    return refuse("canary: encoder output width (%d) differs from decoder d_model (%d)", hp.encoder_out_width(),
                  hp.dec_d_model);

  if (!set_mel_frontend(m, *g, req.path, kFamily, hp, frontend_config_of(hp))) return TRANSCRIBE_ERR_GGUF_LOAD;

  const auto bind = [&](vt::Context* ctx) { return load_tensors(ctx, hp, m.weights); };
  if (const auto st = load_weights(req, params, kFamily, bind, weights_slots(m))) return st;
  if (const auto st = fuse_conv_batch_norm(m)) return st;
  return promote_conv_weights(m);
}

}  // namespace

bool bind_conformer(const weights::Binder& bind, const ConformerSizes& sz, PreEncodeWeights& pre,
                    std::vector<CanaryEncoderBlock>& blocks) {
  if (!bind_pre_encode(bind, sz, pre)) return false;
  blocks.assign(static_cast<size_t>(sz.n_layers), {});
  for (int i = 0; i < sz.n_layers; ++i)
    if (!bind_block(bind, sz, i, blocks[static_cast<size_t>(i)])) return false;
  return true;
}

ConformerSizes conformer_sizes(const CanaryHparams& hp) {
  return {hp.enc_n_layers, hp.enc_d_model, hp.enc_n_heads, hp.enc_d_ff, hp.conv_kernel, hp.subsampling_factor,
          hp.subsampling_channels, hp.num_mels};
}

transcribe_status read_special_id(const GgufFile& g, const char* key, int32_t& id) {
  const int r = read_id(g, key, id);
  if (r == 1) return refuse("%s: required special-token KV missing: %s", kFamily, key);
  if (r == 2) return refuse("%s: special-token KV %s has wrong type", kFamily, key);
  return TRANSCRIBE_OK;
}

transcribe_status read_optional_special_id(const GgufFile& g, const char* key, int32_t& id) {
  id = -1;
  if (read_id(g, key, id) == 2) return refuse("%s: optional special-token KV %s has wrong type", kFamily, key);
  return TRANSCRIBE_OK;
}

transcribe_status load_hparams(const GgufFile* gguf, CanaryHparams& hp) {
  if (gguf == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const GgufFile& g = *gguf;
  const ConformerKeyFields encoder = {&hp.enc_n_layers, &hp.enc_d_model, &hp.enc_n_heads, &hp.enc_d_ff, &hp.conv_kernel,
                                      &hp.subsampling_factor, &hp.subsampling_channels, &hp.pos_emb_max_len};
  if (const auto st = read_conformer_keys(g, kFamily, "stt.canary.encoder.", encoder)) return st;
  if (const auto st = kv_opt_bool(g, kFamily, "stt.canary.encoder.use_bias", false, hp.use_bias)) return st;
  const std::pair<const char*, int32_t*> decoder[] = {
      {"stt.canary.decoder.n_layers", &hp.dec_n_layers},  {"stt.canary.decoder.d_model", &hp.dec_d_model},
      {"stt.canary.decoder.n_heads", &hp.dec_n_heads},    {"stt.canary.decoder.d_ff", &hp.dec_d_ff},
      {"stt.canary.decoder.max_position", &hp.max_position}, {"stt.canary.decoder.vocab_size", &hp.vocab_size}};
  for (const auto& [key, field] : decoder)
    if (const auto st = kv_require_u32(g, kFamily, key, *field)) return st;
  if (const auto st = kv_require_str(g, kFamily, "stt.canary.decoder.activation", hp.activation)) return st;
  const std::tuple<const char*, bool, bool*> flags[] = {
      {"stt.canary.decoder.pre_ln", true, &hp.pre_ln},
      {"stt.canary.decoder.learn_positional_encodings", false, &hp.learn_positional_encodings},
      {"stt.canary.decoder.encoder_decoder_proj", false, &hp.encoder_decoder_proj}};
  for (const auto& [key, def, field] : flags)
    if (const auto st = kv_opt_bool(g, kFamily, key, def, *field)) return st;
  if (const auto st = kv_require_str(g, kFamily, "stt.canary.tokenizer.prompt_format", hp.prompt_format)) return st;
  if (const auto st = kv_opt_bool(g, kFamily, "stt.canary.tokenizer.single_sp", false, hp.single_sp)) return st;

  const std::pair<const char*, int32_t*> required[] = {
      {"stt.canary.special.startoftranscript_id", &hp.startoftranscript_id},
      {"stt.canary.special.endoftext_id", &hp.endoftext_id},
      {"stt.canary.special.pad_id", &hp.pad_id}};
  for (const auto& [key, field] : required)
    if (const auto st = read_special_id(g, key, *field)) return st;
  const std::pair<const char*, int32_t*> optional[] = {
      {"stt.canary.special.startofcontext_id", &hp.startofcontext_id},
      {"stt.canary.special.nospeech_id", &hp.nospeech_id},
      {"stt.canary.special.pnc_id", &hp.pnc_id},
      {"stt.canary.special.nopnc_id", &hp.nopnc_id},
      {"stt.canary.special.itn_id", &hp.itn_id},
      {"stt.canary.special.noitn_id", &hp.noitn_id},
      {"stt.canary.special.timestamp_id", &hp.timestamp_id},
      {"stt.canary.special.notimestamp_id", &hp.notimestamp_id},
      {"stt.canary.special.diarize_id", &hp.diarize_id},
      {"stt.canary.special.nodiarize_id", &hp.nodiarize_id},
      {"stt.canary.special.spkchange_id", &hp.spkchange_id},
      {"stt.canary.special.audioseparator_id", &hp.audioseparator_id},
      {"stt.canary.special.transcribe_id", &hp.transcribe_id},
      {"stt.canary.special.translate_id", &hp.translate_id}};
  for (const auto& [key, field] : optional)
    if (const auto st = read_optional_special_id(g, key, *field)) return st;
  if (const auto st = read_languages(g, hp)) return st;

  if (const auto st = read_mel_frontend_keys(g, kFamily, hp)) return st;
  return check_hparams(hp);
}

transcribe_status check_hparams(const CanaryHparams& hp) {
  if (hp.enc_n_layers < 1 || hp.enc_d_model < 1 || hp.enc_n_heads < 1 || hp.enc_d_ff < 1 || hp.conv_kernel < 1 ||
      hp.subsampling_factor < 1 || hp.subsampling_channels < 1)
    return refuse("canary: encoder hparams must be positive");
  if (hp.enc_d_model % hp.enc_n_heads != 0)
    return refuse("canary: encoder d_model (%d) not divisible by n_heads (%d)", hp.enc_d_model, hp.enc_n_heads);
  if (hp.dec_n_layers < 1 || hp.dec_d_model < 1 || hp.dec_n_heads < 1 || hp.dec_d_ff < 1 || hp.max_position < 1 ||
      hp.vocab_size < 1)
    return refuse("canary: decoder hparams must be positive");
  if (hp.dec_d_model % hp.dec_n_heads != 0)
    return refuse("canary: decoder d_model (%d) not divisible by n_heads (%d)", hp.dec_d_model, hp.dec_n_heads);
  if (hp.activation != "relu" && hp.activation != "silu" && hp.activation != "swish")
    return refuse("canary: unsupported decoder activation \"%s\" (only relu, silu, swish are implemented)",
                  hp.activation.c_str());
  if (hp.frontend_type != "mel")
    return refuse("canary: unsupported frontend type \"%s\" (only \"mel\")", hp.frontend_type.c_str());
  if (hp.window != "hann") return refuse("canary: unsupported frontend window \"%s\" (only \"hann\")", hp.window.c_str());
  if (hp.normalize != "per_feature")
    return refuse("canary: unsupported frontend normalize \"%s\"", hp.normalize.c_str());
  if ((hp.n_fft & (hp.n_fft - 1)) != 0) return refuse("canary: frontend n_fft (%d) must be a power of 2", hp.n_fft);
  if (hp.pad_mode != "reflect" && hp.pad_mode != "constant")
    return refuse("canary: unsupported frontend pad_mode \"%s\"", hp.pad_mode.c_str());
  if (hp.prompt_format != "canary" && hp.prompt_format != "canary2")
    return refuse("canary: unsupported prompt_format \"%s\" (only \"canary\" and \"canary2\")",
                  hp.prompt_format.c_str());
  return TRANSCRIBE_OK;
}

uint64_t compute_max_audio_ms(const CanaryHparams& hp) {
  if (hp.pos_emb_max_len < 1 || hp.subsampling_factor < 1 || hp.hop_length < 1 || hp.sample_rate < 1) return 0;
  return uint64_t(hp.pos_emb_max_len) * uint64_t(hp.subsampling_factor) * uint64_t(hp.hop_length) * 1000u /
         uint64_t(hp.sample_rate);
}

transcribe_status load_tensors(const vt::Context* ctx, const CanaryHparams& hp, CanaryWeights& w) {
  if (ctx == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const Binder bind(ctx, kFamily);
  const int64_t d = hp.enc_d_model, D = hp.dec_d_model, V = hp.vocab_size, P = hp.max_position;
  if (!bind_conformer(bind, conformer_sizes(hp), w.pre, w.enc)) return TRANSCRIBE_ERR_GGUF_LOAD;
  w.proj_w = w.proj_b = nullptr;
  if (hp.encoder_decoder_proj &&
      (!bind("enc.proj.weight", Set::Matrix, {d, D}, w.proj_w) || !bind("enc.proj.bias", Set::F32, {D}, w.proj_b)))
    return TRANSCRIBE_ERR_GGUF_LOAD;
  // The token embedding may be stored in any element type; only its sizes are checked.
  w.token_embd = vt::get_tensor(ctx, "dec.embed.token.weight");
  if (w.token_embd == nullptr) return refuse("canary: missing tensor \"dec.embed.token.weight\"");
  if (w.token_embd->ne[0] != D || w.token_embd->ne[1] != V)
    return refuse("canary: dec.embed.token.weight shape [%lld,%lld] expected [%lld,%lld]",
                  static_cast<long long>(w.token_embd->ne[0]), static_cast<long long>(w.token_embd->ne[1]),
                  static_cast<long long>(D), static_cast<long long>(V));
  if (!bind("dec.embed.pos_enc", Set::F32, {D, P}, w.pos_enc) ||
      !bind("dec.embed.norm.weight", Set::F32, {D}, w.embed_norm_w) ||
      !bind("dec.embed.norm.bias", Set::F32, {D}, w.embed_norm_b))
    return TRANSCRIBE_ERR_GGUF_LOAD;
  w.dec.assign(static_cast<size_t>(hp.dec_n_layers), {});
  for (int i = 0; i < hp.dec_n_layers; ++i)
    if (!bind_layer(bind, hp, i, w.dec[static_cast<size_t>(i)])) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!bind("dec.norm.weight", Set::F32, {D}, w.final_norm_w) || !bind("dec.norm.bias", Set::F32, {D}, w.final_norm_b) ||
      !bind("dec.head.weight", Set::Matrix, {D, V}, w.head_w) || !bind("dec.head.bias", Set::F32, {V}, w.head_b))
    return TRANSCRIBE_ERR_GGUF_LOAD;
  return TRANSCRIBE_OK;
}

void set_model_defaults(CanaryModel& m) {
  m.caps.sample_rate = 16000;
  m.caps.translate = 1;
  m.caps.timestamps = TRANSCRIBE_TIMESTAMPS_NONE;
  m.features |= (uint64_t{1} << 3) | (uint64_t{1} << TRANSCRIBE_FEATURE_PNC);
  m.set_languages({});
}

transcribe_status fuse_conv_batch_norm(CanaryModel& m) {
  return fold_block_batch_norms(m.weights.enc, m.hparams.enc_d_model, m.backends.backends.back(), m.bn_ctx,
                                m.bn_buffer);
}

transcribe_status promote_conv_weights(CanaryModel& m) {
  std::vector<std::pair<vt::Tensor**, vt::Tensor*>> list;
  for (CanaryEncoderBlock& b : m.weights.enc)
    for (vt::Tensor** slot : {&b.w.pointwise1_w, &b.w.pointwise2_w})
      if ((*slot)->type == vt::Type::F16) list.emplace_back(slot, *slot);
  if (list.empty()) return TRANSCRIBE_OK;
  return promote_conv_pw_f16(m.backends, list, kFamily, &m.promoted_ctx, &m.promoted_buffer);
}

int32_t attention_kv_type(int32_t compute_type) {
  switch (compute_type) {
    case 1: return 0;
    case 2: return 1;
    default: return kFlashKvChoose;
  }
}

CanaryModel::~CanaryModel() {
  free_context_and_buffer(bn_ctx, bn_buffer);
  free_context_and_buffer(promoted_ctx, promoted_buffer);
}

CanarySession::~CanarySession() { kv_cache_free(kv); }

transcribe_status load(const transcribe_load_request* req, const transcribe_model_load_params* params,
                       transcribe_model** out) {
  return load_model<CanaryModel>(req, params, out, kFamily, "canary", load_into);
}

transcribe_status init_context(transcribe_model* model, const transcribe_session_params* params,
                               transcribe_session** out) {
  return make_session<CanarySession, CanaryModel>(model, params, out, kFamily, [&](CanarySession& s) {
    s.n_ctx = params != nullptr && params->struct_size >= 20 ? params->n_ctx : 0;
    s.enc_flash = s.cmodel().backends.primary_kind != kKindMetal;
    s.dec_flash = true;
    read_flash_attn_env(&s.enc_flash, &s.dec_flash);
  });
}

}  // namespace transcribe::canary
