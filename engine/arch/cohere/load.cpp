// Loading a cohere_asr model file: the keys and their checks, the front end, the weights with
// their three preparations, and making sessions.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "cohere.h"
#include "conformer_keys.h"
#include "env.h"
#include "frontend_keys.h"
#include "log.h"
#include "weight_binding.h"
#include "weights_loader.h"

namespace transcribe::cohere {
namespace {

constexpr const char* kFamily = "cohere";
constexpr const char* kArch = "cohere_asr";

transcribe_status refuse(const char* fmt, auto... args) {
  log(TRANSCRIBE_LOG_ERROR, fmt, args...);
  return TRANSCRIBE_ERR_GGUF_LOAD;
}

bool power_of_two(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

using namespace weights;

bool bind_pre_encode(const Binder& bind, const CohereHparams& hp, PreEncodeWeights& p) {
  const int64_t Ch = hp.subsampling_channels, D = hp.d_model;
  const int64_t freq = hp.subsampling_factor > 0 ? hp.num_mels / hp.subsampling_factor : 0;
  return bind("enc.pre_encode.conv.0.weight", Set::Conv, {3, 3, 1, Ch}, p.conv0_w) &&
         bind("enc.pre_encode.conv.2.weight", Set::Conv, {3, 3, 1, Ch}, p.conv2_w) &&
         bind("enc.pre_encode.conv.5.weight", Set::Conv, {3, 3, 1, Ch}, p.conv5_w) &&
         bind("enc.pre_encode.conv.3.weight", Set::Conv, {1, 1, Ch, Ch}, p.conv3_w) &&
         bind("enc.pre_encode.conv.6.weight", Set::Conv, {1, 1, Ch, Ch}, p.conv6_w) &&
         bind("enc.pre_encode.conv.0.bias", Set::F32, {Ch}, p.conv0_b) &&
         bind("enc.pre_encode.conv.2.bias", Set::F32, {Ch}, p.conv2_b) &&
         bind("enc.pre_encode.conv.3.bias", Set::F32, {Ch}, p.conv3_b) &&
         bind("enc.pre_encode.conv.5.bias", Set::F32, {Ch}, p.conv5_b) &&
         bind("enc.pre_encode.conv.6.bias", Set::F32, {Ch}, p.conv6_b) &&
         bind("enc.pre_encode.out.weight", Set::Matrix, {Ch * freq, D}, p.out_w) &&
         bind("enc.pre_encode.out.bias", Set::F32, {D}, p.out_b);
}

bool bind_encoder(const Binder& bind, const CohereHparams& hp, std::vector<CohereEncoderBlock>& out) {
  const int64_t D = hp.d_model, F = hp.d_ff, K = hp.conv_kernel, H = hp.enc_n_heads;
  enum { kD, kDF, kF, kFD, kDD, kHeads, kPw1, k2D, kDw, kPw2 };
  const Shape shapes[] = {{D}, {D, F}, {F}, {F, D}, {D, D}, {D / H, H}, {1, D, 2 * D}, {2 * D}, {K, 1, D}, {1, D, D}};
  using B = CohereEncoderBlock;
  using W = ConformerLayerWeights;
  // The block's tensors in catalogue order; `Slot` keeps a member of the block, so the core's
  // layer weights are reached through a small table of their own.
  struct Item {
    const char* suffix;
    Set set;
    int shape;
    vt::Tensor* W::*layer;
    vt::Tensor* B::*raw;
  };
  static const Item items[] = {
      {"norm_ff1.weight", Set::F32, kD, &W::ff1_norm_w, nullptr},
      {"norm_ff1.bias", Set::F32, kD, &W::ff1_norm_b, nullptr},
      {"ff1.linear1.weight", Set::Matrix, kDF, &W::ff1_l1_w, nullptr},
      {"ff1.linear1.bias", Set::F32, kF, &W::ff1_l1_b, nullptr},
      {"ff1.linear2.weight", Set::Matrix, kFD, &W::ff1_l2_w, nullptr},
      {"ff1.linear2.bias", Set::F32, kD, &W::ff1_l2_b, nullptr},
      {"norm_attn.weight", Set::F32, kD, &W::att_norm_w, nullptr},
      {"norm_attn.bias", Set::F32, kD, &W::att_norm_b, nullptr},
      {"attn.linear_q.weight", Set::Matrix, kDD, &W::linear_q_w, nullptr},
      {"attn.linear_k.weight", Set::Matrix, kDD, &W::linear_k_w, nullptr},
      {"attn.linear_v.weight", Set::Matrix, kDD, &W::linear_v_w, nullptr},
      {"attn.linear_out.weight", Set::Matrix, kDD, &W::linear_out_w, nullptr},
      {"attn.linear_pos.weight", Set::Matrix, kDD, &W::linear_pos_w, nullptr},
      {"attn.linear_q.bias", Set::F32, kD, &W::linear_q_b, nullptr},
      {"attn.linear_k.bias", Set::F32, kD, &W::linear_k_b, nullptr},
      {"attn.linear_v.bias", Set::F32, kD, &W::linear_v_b, nullptr},
      {"attn.linear_out.bias", Set::F32, kD, &W::linear_out_b, nullptr},
      {"attn.pos_bias_u", Set::F32, kHeads, &W::pos_bias_u, nullptr},
      {"attn.pos_bias_v", Set::F32, kHeads, &W::pos_bias_v, nullptr},
      {"norm_conv.weight", Set::F32, kD, &W::conv_norm_w, nullptr},
      {"norm_conv.bias", Set::F32, kD, &W::conv_norm_b, nullptr},
      {"conv.pointwise1.weight", Set::Conv, kPw1, &W::pointwise1_w, nullptr},
      {"conv.pointwise1.bias", Set::F32, k2D, &W::pointwise1_b, nullptr},
      {"conv.depthwise.weight", Set::Conv, kDw, &W::depthwise_w, nullptr},
      {"conv.depthwise.bias", Set::F32, kD, &W::depthwise_b, nullptr},
      {"conv.pointwise2.weight", Set::Conv, kPw2, &W::pointwise2_w, nullptr},
      {"conv.pointwise2.bias", Set::F32, kD, &W::pointwise2_b, nullptr},
      {"conv.bn.weight", Set::F32, kD, nullptr, &B::bn_weight},
      {"conv.bn.bias", Set::F32, kD, nullptr, &B::bn_bias},
      {"conv.bn.running_mean", Set::F32, kD, nullptr, &B::bn_mean},
      {"conv.bn.running_var", Set::F32, kD, nullptr, &B::bn_var},
      {"norm_ff2.weight", Set::F32, kD, &W::ff2_norm_w, nullptr},
      {"norm_ff2.bias", Set::F32, kD, &W::ff2_norm_b, nullptr},
      {"ff2.linear1.weight", Set::Matrix, kDF, &W::ff2_l1_w, nullptr},
      {"ff2.linear1.bias", Set::F32, kF, &W::ff2_l1_b, nullptr},
      {"ff2.linear2.weight", Set::Matrix, kFD, &W::ff2_l2_w, nullptr},
      {"ff2.linear2.bias", Set::F32, kD, &W::ff2_l2_b, nullptr},
      {"norm_out.weight", Set::F32, kD, &W::out_norm_w, nullptr},
      {"norm_out.bias", Set::F32, kD, &W::out_norm_b, nullptr},
  };
  out.assign(static_cast<size_t>(hp.enc_n_layers), {});
  for (int i = 0; i < hp.enc_n_layers; ++i) {
    B& b = out[static_cast<size_t>(i)];
    for (const Item& it : items) {
      char name[128];
      std::snprintf(name, sizeof name, "enc.blocks.%d.%s", i, it.suffix);
      vt::Tensor*& slot = it.layer != nullptr ? b.w.*it.layer : b.*it.raw;
      if (!bind(name, it.set, shapes[it.shape], slot)) return false;
    }
  }
  return true;
}

bool bind_decoder(const Binder& bind, const CohereHparams& hp, std::vector<CohereDecoderLayer>& out) {
  const int64_t E = hp.hidden_size, I = hp.inner_size;
  enum { kE, kEE, kEI, kI, kIE };
  const Shape shapes[] = {{E}, {E, E}, {E, I}, {I}, {I, E}};
  using L = CohereDecoderLayer;
  static const Slot<L> slots[] = {
      {"norm_self.weight", Set::F32, kE, &L::norm_self_w},   {"norm_self.bias", Set::F32, kE, &L::norm_self_b},
      {"norm_cross.weight", Set::F32, kE, &L::norm_cross_w}, {"norm_cross.bias", Set::F32, kE, &L::norm_cross_b},
      {"norm_ff.weight", Set::F32, kE, &L::norm_ff_w},       {"norm_ff.bias", Set::F32, kE, &L::norm_ff_b},
      {"self_attn.q.weight", Set::Matrix, kEE, &L::self_q_w}, {"self_attn.k.weight", Set::Matrix, kEE, &L::self_k_w},
      {"self_attn.v.weight", Set::Matrix, kEE, &L::self_v_w}, {"self_attn.out.weight", Set::Matrix, kEE, &L::self_out_w},
      {"cross_attn.q.weight", Set::Matrix, kEE, &L::cross_q_w},
      {"cross_attn.k.weight", Set::Matrix, kEE, &L::cross_k_w},
      {"cross_attn.v.weight", Set::Matrix, kEE, &L::cross_v_w},
      {"cross_attn.out.weight", Set::Matrix, kEE, &L::cross_out_w},
      {"self_attn.q.bias", Set::F32, kE, &L::self_q_b},       {"self_attn.k.bias", Set::F32, kE, &L::self_k_b},
      {"self_attn.v.bias", Set::F32, kE, &L::self_v_b},       {"self_attn.out.bias", Set::F32, kE, &L::self_out_b},
      {"cross_attn.q.bias", Set::F32, kE, &L::cross_q_b},     {"cross_attn.k.bias", Set::F32, kE, &L::cross_k_b},
      {"cross_attn.v.bias", Set::F32, kE, &L::cross_v_b},     {"cross_attn.out.bias", Set::F32, kE, &L::cross_out_b},
      {"ff.dense_in.weight", Set::Matrix, kEI, &L::ff_in_w},  {"ff.dense_in.bias", Set::F32, kI, &L::ff_in_b},
      {"ff.dense_out.weight", Set::Matrix, kIE, &L::ff_out_w}, {"ff.dense_out.bias", Set::F32, kE, &L::ff_out_b},
  };
  return bind.blocks("dec", hp.dec_n_layers, slots, shapes, out);
}

FrontendConfig frontend_config_of(const CohereHparams& hp) {
  FrontendConfig c = mel_config_of(hp);
  c.pad_mode = hp.pad_mode;
  c.window = "hann_symmetric";
  c.normalize = "per_feature";
  c.global_log_mel_max = 1.5f;
  return c;
}

transcribe_status load_into(const transcribe_load_request& req, const transcribe_model_load_params* params,
                            CohereModel& m) {
  set_model_defaults(m);
  const GgufFile* g = req.gguf.get();
  if (const auto st = read_common_keys(g, m, m.tokenizer_)) return st;
  CohereHparams& hp = m.hparams;
  if (const auto st = load_hparams(g, hp)) return st;
  if (const auto st = check_hparams(hp)) return st;
  m.caps.max_audio_ms = compute_max_audio_ms(hp);
  hp.n_vocab = static_cast<int32_t>(m.tokenizer_.size());
  hp.bos_id = m.tokenizer_.bos_id();
  hp.eos_id = m.tokenizer_.eos_id();
  if (hp.eos_id < 0) return refuse("cohere: GGUF tokenizer has no eos_token_id -- regenerate with an up-to-date converter");

  if (!set_mel_frontend(m, *g, req.path, kFamily, hp, frontend_config_of(hp))) return TRANSCRIBE_ERR_GGUF_LOAD;

  const auto bind = [&](vt::Context* ctx) { return load_tensors(ctx, hp, m.weights); };
  if (const auto st = load_weights(req, params, kFamily, bind, weights_slots(m))) return st;
  if (fuse_conv_batch_norm(m) != TRANSCRIBE_OK) return TRANSCRIBE_ERR_BACKEND;
  fuse_q_bias(m);
  return promote_block_pointwise_f16(m.weights.enc, m.backends, kFamily, &m.promoted_ctx, &m.promoted_buffer);
}

}  // namespace

transcribe_status load_hparams(const GgufFile* gguf, CohereHparams& hp) {
  if (gguf == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const GgufFile& g = *gguf;
  const ConformerKeyFields encoder = {&hp.enc_n_layers, &hp.d_model, &hp.enc_n_heads, &hp.d_ff, &hp.conv_kernel,
                                      &hp.subsampling_factor, &hp.subsampling_channels, &hp.pos_emb_max_len};
  if (const auto st = read_conformer_keys(g, kFamily, "stt.cohere.encoder.", encoder)) return st;
  if (const auto st = kv_opt_bool(g, kFamily, "stt.cohere.encoder.use_bias", true, hp.use_bias)) return st;
  const std::pair<const char*, int32_t*> decoder[] = {
      {"stt.cohere.decoder.n_layers", &hp.dec_n_layers},
      {"stt.cohere.decoder.hidden_size", &hp.hidden_size},
      {"stt.cohere.decoder.n_heads", &hp.dec_n_heads},
      {"stt.cohere.decoder.inner_size", &hp.inner_size},
      {"stt.cohere.decoder.max_seq_len", &hp.max_seq_len}};
  for (const auto& [key, field] : decoder)
    if (const auto st = kv_require_u32(g, kFamily, key, *field)) return st;
  if (const auto st = kv_require_str(g, kFamily, "stt.cohere.decoder.activation", hp.activation)) return st;
  if (const auto st = kv_require_u32(g, kFamily, "stt.cohere.decoder_start_token_id", hp.decoder_start_token_id))
    return st;
  if (const auto st = kv_opt_bool(g, kFamily, "stt.cohere.head.log_softmax", true, hp.log_softmax)) return st;
  if (const auto st = kv_opt_bool(g, kFamily, "stt.cohere.head.tied_weights", true, hp.tied_weights)) return st;
  return read_mel_frontend_keys(g, kFamily, hp);
}

transcribe_status check_hparams(const CohereHparams& hp) {
  if (hp.enc_n_layers <= 0 || hp.d_model <= 0 || hp.enc_n_heads <= 0 || hp.d_ff <= 0 || hp.conv_kernel <= 0 ||
      hp.subsampling_factor <= 0 || hp.subsampling_channels <= 0)
    return refuse("cohere: encoder hparams must be positive");
  if (hp.d_model % hp.enc_n_heads != 0)
    return refuse("cohere: encoder d_model (%d) not divisible by n_heads (%d)", hp.d_model, hp.enc_n_heads);
  if (hp.dec_n_layers <= 0 || hp.hidden_size <= 0 || hp.dec_n_heads <= 0 || hp.inner_size <= 0 || hp.max_seq_len <= 0)
    return refuse("cohere: decoder hparams must be positive");
  if (hp.hidden_size % hp.dec_n_heads != 0)
    return refuse("cohere: decoder hidden (%d) not divisible by n_heads (%d)", hp.hidden_size, hp.dec_n_heads);
  if (hp.activation != "relu" && hp.activation != "silu" && hp.activation != "swish")
    return refuse("cohere: unsupported decoder activation \"%s\" (only relu, silu, swish are implemented)",
                  hp.activation.c_str());
  if (!(hp.f_min >= 0.0f) || !(hp.f_max > hp.f_min))
    return refuse("cohere: frontend mel band invalid: f_min=%f f_max=%f", static_cast<double>(hp.f_min),
                  static_cast<double>(hp.f_max));
  if (hp.frontend_type != "mel")
    return refuse("cohere: unsupported frontend type \"%s\" (only \"mel\")", hp.frontend_type.c_str());
  if (hp.window != "hann")
    return refuse("cohere: unsupported frontend window \"%s\" (only \"hann\" is implemented)", hp.window.c_str());
  if (hp.normalize != "per_feature")
    return refuse("cohere: unsupported frontend normalize \"%s\" (only \"per_feature\" is implemented)",
                  hp.normalize.c_str());
  if (!power_of_two(hp.n_fft)) return refuse("cohere: frontend n_fft (%d) must be a power of 2", hp.n_fft);
  if (hp.pad_mode != "reflect" && hp.pad_mode != "constant")
    return refuse("cohere: unsupported frontend pad_mode \"%s\" (only \"reflect\" and \"constant\" are implemented)",
                  hp.pad_mode.c_str());
  return TRANSCRIBE_OK;
}

uint64_t compute_max_audio_ms(const CohereHparams& hp) {
  if (hp.pos_emb_max_len <= 0 || hp.subsampling_factor <= 0 || hp.hop_length <= 0 || hp.sample_rate <= 0) return 0;
  return static_cast<uint64_t>(hp.pos_emb_max_len) * static_cast<uint64_t>(hp.subsampling_factor) *
         static_cast<uint64_t>(hp.hop_length) * 1000u / static_cast<uint64_t>(hp.sample_rate);
}

transcribe_status load_tensors(const vt::Context* ctx, const CohereHparams& hp, CohereWeights& w) {
  if (ctx == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const Binder bind(ctx, kFamily);
  const int64_t D = hp.d_model, E = hp.hidden_size, P = hp.max_seq_len;
  if (!bind_pre_encode(bind, hp, w.pre) || !bind_encoder(bind, hp, w.enc) ||
      !bind("enc_dec_proj.weight", Set::Matrix, {D, E}, w.proj_w) ||
      !bind("enc_dec_proj.bias", Set::F32, {E}, w.proj_b))
    return TRANSCRIBE_ERR_GGUF_LOAD;
  // The token embedding doubles as the output projection; any element type will do, and the
  // vocabulary size is whatever its rows are.
  w.token_embd = vt::get_tensor(ctx, "dec.embed.token.weight");
  if (w.token_embd == nullptr) return refuse("cohere: missing tensor \"dec.embed.token.weight\"");
  if (w.token_embd->ne[0] != E)
    return refuse("cohere: dec.embed.token.weight ne[0]=%lld, expected %lld", static_cast<long long>(w.token_embd->ne[0]),
                  static_cast<long long>(E));
  const int64_t V = w.token_embd->ne[1];
  if (!bind("dec.embed.pos_enc", Set::F32, {E, P}, w.pos_enc) ||
      !bind("dec.embed.norm.weight", Set::F32, {E}, w.embed_norm_w) ||
      !bind("dec.embed.norm.bias", Set::F32, {E}, w.embed_norm_b) || !bind_decoder(bind, hp, w.dec) ||
      !bind("dec.final_norm.weight", Set::F32, {E}, w.final_norm_w) ||
      !bind("dec.final_norm.bias", Set::F32, {E}, w.final_norm_b) || !bind("head.bias", Set::F32, {V}, w.head_bias))
    return TRANSCRIBE_ERR_GGUF_LOAD;
  return TRANSCRIBE_OK;
}

void set_model_defaults(CohereModel& m) {
  m.caps.sample_rate = 16000;
  m.caps.translate = 0;
  m.caps.timestamps = TRANSCRIBE_TIMESTAMPS_NONE;
  m.features |= uint64_t{1} << 3;
  m.set_languages({});
}

transcribe_status fuse_conv_batch_norm(CohereModel& m) {
  return fold_block_batch_norms(m.weights.enc, m.hparams.d_model, m.backends.backends.back(), m.bn_ctx, m.bn_buffer);
}

void fuse_q_bias(CohereModel& m) {
  const CohereHparams& hp = m.hparams;
  if (hp.enc_n_heads < 1 || hp.d_model % hp.enc_n_heads != 0) {
    log(TRANSCRIBE_LOG_ERROR, "cohere: d_model (%lld) != head_dim*n_heads; skipping encoder Q-bias fusion",
        static_cast<long long>(hp.d_model));
    return;
  }
  const size_t n = static_cast<size_t>(hp.d_model), bytes = n * sizeof(float);
  std::vector<float> q(n), u(n), v(n);
  size_t fused = 0;
  for (auto& blk : m.weights.enc) {
    ConformerLayerWeights& w = blk.w;
    if (w.linear_q_b == nullptr || w.pos_bias_u == nullptr || w.pos_bias_v == nullptr) continue;
    vt::backend_tensor_get(w.linear_q_b, q.data(), 0, bytes);
    vt::backend_tensor_get(w.pos_bias_u, u.data(), 0, bytes);
    vt::backend_tensor_get(w.pos_bias_v, v.data(), 0, bytes);
    for (size_t i = 0; i < n; ++i) {
      u[i] += q[i];
      v[i] += q[i];
    }
    vt::backend_tensor_set(w.pos_bias_u, u.data(), 0, bytes);
    vt::backend_tensor_set(w.pos_bias_v, v.data(), 0, bytes);
    w.linear_q_b = nullptr;
    ++fused;
  }
  if (fused > 0) log(TRANSCRIBE_LOG_INFO, "cohere: fused Q bias into pos_u/pos_v for %zu encoder blocks", fused);
}

CohereModel::~CohereModel() {
  free_context_and_buffer(bn_ctx, bn_buffer);
  free_context_and_buffer(promoted_ctx, promoted_buffer);
}

CohereSession::~CohereSession() { kv_cache_free(kv); }

transcribe_status load(const transcribe_load_request* req, const transcribe_model_load_params* params,
                       transcribe_model** out) {
  return load_model<CohereModel>(req, params, out, kArch, "cohere-asr", load_into);
}

transcribe_status session_init(transcribe_model* model, const transcribe_session_params* params,
                               transcribe_session** out) {
  return make_session<CohereSession, CohereModel>(model, params, out, kArch, [&](CohereSession& s) {
    s.n_ctx = params != nullptr && params->struct_size >= 20 ? params->n_ctx : 0;
    s.enc_flash = s.cmodel().backends.primary_kind != kKindMetal;
    s.dec_flash = true;
    read_flash_attn_env(&s.enc_flash, &s.dec_flash);
  });
}

}  // namespace transcribe::cohere
