// Loading a gigaam model file: the keys and their checks, the weights, the host copies of the
// head and the front-end tables, and making sessions.
#include <cstdio>
#include <utility>

#include "gigaam.h"
#include "frontend_keys.h"
#include "log.h"
#include "tensor/quant.h"
#include "weight_binding.h"
#include "weights_loader.h"

namespace transcribe::gigaam {
namespace {

constexpr const char* kFamily = "gigaam";

transcribe_status refuse(const char* fmt, auto... args) {
  log(TRANSCRIBE_LOG_ERROR, fmt, args...);
  return TRANSCRIBE_ERR_GGUF_LOAD;
}

using namespace weights;

transcribe_status require_u32s(const GgufFile& g, std::initializer_list<std::pair<const char*, int32_t*>> keys) {
  for (const auto& [key, field] : keys)
    if (const auto st = kv_require_u32(g, kFamily, key, *field)) return st;
  return TRANSCRIBE_OK;
}

transcribe_status require_f32s(const GgufFile& g, std::initializer_list<std::pair<const char*, float*>> keys) {
  for (const auto& [key, field] : keys)
    if (const auto st = kv_require_f32(g, kFamily, key, *field)) return st;
  return TRANSCRIBE_OK;
}

// The checks of the front end and the subsampling that the encoder relies on.
transcribe_status check_shapes(const GigaamHparams& hp) {
  if (hp.feat_in != hp.num_mels)
    return refuse("gigaam: encoder.feat_in (%d) != frontend.num_mels (%d)", hp.feat_in, hp.num_mels);
  if (hp.subsampling_factor != 4)
    return refuse("gigaam: encoder.subsampling_factor (%d) != 4 (the encoder subsamples by 4)", hp.subsampling_factor);
  if (hp.subs_kernel_size % 2 == 0)
    return refuse("gigaam: encoder.subs_kernel_size (%d) is even (stride-2 lengths need an odd kernel, e.g. %d)",
                  hp.subs_kernel_size, hp.subs_kernel_size + 1);
  if (hp.head == HeadKind::Rnnt && hp.pred_layers > 1)
    return refuse("gigaam: predictor n_layers (%d) above 1 is not supported", hp.pred_layers);
  // The prediction step runs the first layer: a file without one has no predictor to run.
  if (hp.head == HeadKind::Rnnt && hp.pred_layers < 1)
    return refuse("gigaam: predictor n_layers (%d) below 1: the prediction step needs a layer", hp.pred_layers);
  return TRANSCRIBE_OK;
}

transcribe_status load_into(const transcribe_load_request& req, const transcribe_model_load_params* params,
                            GigaamModel& m) {
  set_capabilities(m);
  const GgufFile* g = req.gguf.get();
  if (const auto st = read_common_keys(g, m, m.tokenizer_)) return st;
  GigaamHparams& hp = m.hparams;
  if (const auto st = load_hparams(g, hp)) return st;
  if (const auto st = check_shapes(hp)) return st;
  m.caps.max_audio_ms = 25000;
  const auto bind = [&](vt::Context* ctx) { return load_tensors(ctx, hp, m.weights); };
  if (const auto st = load_weights(req, params, kFamily, bind, weights_slots(m))) return st;
  if (const auto st = load_decoder_host_weights(m.weights, hp, m.host)) return st;
  init_frontend(m.frontend, hp, m.weights);
  return TRANSCRIBE_OK;
}

}  // namespace

void set_capabilities(GigaamModel& m) {
  m.caps.sample_rate = 16000;
  m.caps.timestamps = TRANSCRIBE_TIMESTAMPS_TOKEN;
  m.caps.translate = 0;
  m.caps.max_audio_ms = 25000;
  m.features |= uint64_t{1} << 3;
}

transcribe_status load_hparams(const GgufFile* gguf, GigaamHparams& hp) {
  if (gguf == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const GgufFile& g = *gguf;
  std::string kind;
  if (const auto st = kv_require_str(g, kFamily, "stt.gigaam.head_kind", kind)) return st;
  if (kind == "ctc") hp.head = HeadKind::Ctc;
  else if (kind == "rnnt") hp.head = HeadKind::Rnnt;
  else return refuse("gigaam: unsupported stt.gigaam.head_kind=%s", kind.c_str());
  if (const auto st = require_u32s(g, {{"stt.gigaam.encoder.n_layers", &hp.n_layers},
                                       {"stt.gigaam.encoder.d_model", &hp.d_model},
                                       {"stt.gigaam.encoder.n_heads", &hp.n_heads},
                                       {"stt.gigaam.encoder.d_ff", &hp.d_ff},
                                       {"stt.gigaam.encoder.conv_kernel", &hp.conv_kernel},
                                       {"stt.gigaam.encoder.subsampling_factor", &hp.subsampling_factor},
                                       {"stt.gigaam.encoder.subs_kernel_size", &hp.subs_kernel_size},
                                       {"stt.gigaam.encoder.pos_emb_max_len", &hp.pos_emb_max_len},
                                       {"stt.gigaam.encoder.feat_in", &hp.feat_in}}))
    return st;
  if (const auto st = kv_require_str(g, kFamily, "stt.gigaam.encoder.self_attention_model", hp.self_attention_model))
    return st;
  if (const auto st = kv_require_str(g, kFamily, "stt.gigaam.encoder.conv_norm_type", hp.conv_norm_type)) return st;
  if (hp.n_heads < 1 || hp.d_model % hp.n_heads != 0)
    return refuse("gigaam: invariant d_model %% n_heads != 0 (d_model=%d, n_heads=%d)", hp.d_model, hp.n_heads);
  if (hp.self_attention_model != "rotary")
    return refuse("gigaam: unsupported self_attention_model=%s (expected rotary)", hp.self_attention_model.c_str());
  if (hp.conv_norm_type != "layer_norm")
    return refuse("gigaam: unsupported conv_norm_type=%s (expected layer_norm)", hp.conv_norm_type.c_str());
  if (hp.head == HeadKind::Ctc) {
    if (const auto st = require_u32s(g, {{"stt.gigaam.head.feat_in", &hp.head_feat_in},
                                         {"stt.gigaam.head.num_classes", &hp.head_classes}}))
      return st;
    if (hp.head_feat_in != hp.d_model)
      return refuse("gigaam: ctc head.feat_in (%d) != encoder.d_model (%d)", hp.head_feat_in, hp.d_model);
  } else {
    if (const auto st = require_u32s(g, {{"stt.gigaam.predictor.hidden", &hp.pred_hidden},
                                         {"stt.gigaam.predictor.n_layers", &hp.pred_layers},
                                         {"stt.gigaam.predictor.vocab", &hp.pred_vocab},
                                         {"stt.gigaam.joint.hidden", &hp.joint_hidden},
                                         {"stt.gigaam.joint.num_classes", &hp.joint_classes}}))
      return st;
    if (const auto st = kv_require_str(g, kFamily, "stt.gigaam.joint.activation", hp.joint_activation)) return st;
    if (hp.pred_vocab != hp.joint_classes)
      return refuse("gigaam: pred_vocab (%d) != joint_n_classes (%d)", hp.pred_vocab, hp.joint_classes);
  }
  if (const auto st = kv_require_str(g, kFamily, "stt.frontend.type", hp.frontend_type)) return st;
  if (const auto st = require_u32s(g, {{"stt.frontend.num_mels", &hp.num_mels},
                                       {"stt.frontend.sample_rate", &hp.sample_rate},
                                       {"stt.frontend.n_fft", &hp.n_fft},
                                       {"stt.frontend.win_length", &hp.win_length},
                                       {"stt.frontend.hop_length", &hp.hop_length}}))
    return st;
  if (const auto st = check_frontend_sizes_of(kFamily, hp)) return st;
  if (const auto st = kv_require_str(g, kFamily, "stt.frontend.window", hp.window)) return st;
  if (const auto st = kv_require_str(g, kFamily, "stt.frontend.normalize", hp.normalize)) return st;
  if (const auto st = require_f32s(g, {{"stt.frontend.dither", &hp.dither},
                                       {"stt.frontend.pre_emphasis", &hp.pre_emphasis},
                                       {"stt.frontend.f_min", &hp.f_min},
                                       {"stt.frontend.f_max", &hp.f_max}}))
    return st;
  if (const auto st = kv_opt_bool(g, kFamily, "stt.frontend.center", false, hp.center)) return st;
  if (const auto st = kv_require_str(g, kFamily, "stt.frontend.mel_norm", hp.mel_norm)) return st;
  return require_f32s(g, {{"stt.frontend.log_clamp_min", &hp.log_clamp_min},
                          {"stt.frontend.log_clamp_max", &hp.log_clamp_max}});
}

transcribe_status load_tensors(const vt::Context* ctx, const GigaamHparams& hp, GigaamWeights& w) {
  if (ctx == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const Binder bind(ctx, kFamily);
  const int64_t d = hp.d_model, F = hp.d_ff, K = hp.subs_kernel_size, k = hp.conv_kernel;
  if (!bind("frontend.mel_filterbank", Set::F32, {hp.n_fft / 2 + 1, hp.num_mels}, w.mel_filterbank) ||
      !bind("frontend.window", Set::F32, {hp.win_length}, w.window) ||
      !bind("enc.pre_encode.conv.0.weight", Set::Conv, {K, hp.feat_in, d}, w.conv0_w) ||
      !bind("enc.pre_encode.conv.0.bias", Set::F32, {d}, w.conv0_b) ||
      !bind("enc.pre_encode.conv.2.weight", Set::Conv, {K, d, d}, w.conv2_w) ||
      !bind("enc.pre_encode.conv.2.bias", Set::F32, {d}, w.conv2_b))
    return TRANSCRIBE_ERR_GGUF_LOAD;
  enum { kD, kDF, kF, kFD, kDD, kPw1, k2D, kDw, kPw2 };
  const Shape shapes[] = {{d}, {d, F}, {F}, {F, d}, {d, d}, {1, d, 2 * d}, {2 * d}, {k, 1, d}, {1, d, d}};
  using L = GigaamLayerWeights;
  static const Slot<L> slots[] = {
      {"norm_ff1.weight", Set::F32, kD, &L::ff1_norm_w},
      {"norm_ff1.bias", Set::F32, kD, &L::ff1_norm_b},
      {"ff1.linear1.weight", Set::Matrix, kDF, &L::ff1_l1_w},
      {"ff1.linear1.bias", Set::F32, kF, &L::ff1_l1_b},
      {"ff1.linear2.weight", Set::Matrix, kFD, &L::ff1_l2_w},
      {"ff1.linear2.bias", Set::F32, kD, &L::ff1_l2_b},
      {"norm_conv.weight", Set::F32, kD, &L::conv_norm_w},
      {"norm_conv.bias", Set::F32, kD, &L::conv_norm_b},
      {"conv.pointwise1.weight", Set::Conv, kPw1, &L::pointwise1_w},
      {"conv.pointwise1.bias", Set::F32, k2D, &L::pointwise1_b},
      {"conv.depthwise.weight", Set::Conv, kDw, &L::depthwise_w},
      {"conv.depthwise.bias", Set::F32, kD, &L::depthwise_b},
      {"conv.ln.weight", Set::F32, kD, &L::conv_ln_w},
      {"conv.ln.bias", Set::F32, kD, &L::conv_ln_b},
      {"conv.pointwise2.weight", Set::Conv, kPw2, &L::pointwise2_w},
      {"conv.pointwise2.bias", Set::F32, kD, &L::pointwise2_b},
      {"norm_attn.weight", Set::F32, kD, &L::att_norm_w},
      {"norm_attn.bias", Set::F32, kD, &L::att_norm_b},
      {"attn.linear_q.weight", Set::Matrix, kDD, &L::linear_q_w},
      {"attn.linear_q.bias", Set::F32, kD, &L::linear_q_b},
      {"attn.linear_k.weight", Set::Matrix, kDD, &L::linear_k_w},
      {"attn.linear_k.bias", Set::F32, kD, &L::linear_k_b},
      {"attn.linear_v.weight", Set::Matrix, kDD, &L::linear_v_w},
      {"attn.linear_v.bias", Set::F32, kD, &L::linear_v_b},
      {"attn.linear_out.weight", Set::Matrix, kDD, &L::linear_out_w},
      {"attn.linear_out.bias", Set::F32, kD, &L::linear_out_b},
      {"norm_ff2.weight", Set::F32, kD, &L::ff2_norm_w},
      {"norm_ff2.bias", Set::F32, kD, &L::ff2_norm_b},
      {"ff2.linear1.weight", Set::Matrix, kDF, &L::ff2_l1_w},
      {"ff2.linear1.bias", Set::F32, kF, &L::ff2_l1_b},
      {"ff2.linear2.weight", Set::Matrix, kFD, &L::ff2_l2_w},
      {"ff2.linear2.bias", Set::F32, kD, &L::ff2_l2_b},
      {"norm_out.weight", Set::F32, kD, &L::out_norm_w},
      {"norm_out.bias", Set::F32, kD, &L::out_norm_b},
  };
  if (!bind.blocks("enc", hp.n_layers, slots, shapes, w.blocks)) return TRANSCRIBE_ERR_GGUF_LOAD;
  const int64_t nc = hp.n_classes();
  if (hp.head == HeadKind::Ctc) {
    if (!bind("head.ctc.weight", Set::Conv, {1, d, nc}, w.ctc_w) || !bind("head.ctc.bias", Set::F32, {nc}, w.ctc_b))
      return TRANSCRIBE_ERR_GGUF_LOAD;
    return TRANSCRIBE_OK;
  }
  const int64_t H = hp.pred_hidden, J = hp.joint_hidden, V = hp.pred_vocab;
  if (!bind("pred.embed.weight", Set::Matrix, {H, V}, w.embed)) return TRANSCRIBE_ERR_GGUF_LOAD;
  w.lstm.assign(static_cast<size_t>(hp.pred_layers), {});
  for (int l = 0; l < hp.pred_layers; ++l) {
    GigaamLstmLayer& layer = w.lstm[static_cast<size_t>(l)];
    char name[128];
    const auto named = [&](const char* what) {
      std::snprintf(name, sizeof name, "pred.lstm.%d.%s", l, what);
      return name;
    };
    if (!bind(named("Wx"), Set::Matrix, {H, 4 * H}, layer.wx) || !bind(named("Wh"), Set::Matrix, {H, 4 * H}, layer.wh) ||
        !bind(named("bias"), Set::F32, {4 * H}, layer.bias))
      return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  if (!bind("joint.enc.weight", Set::Matrix, {d, J}, w.joint_enc_w) ||
      !bind("joint.enc.bias", Set::F32, {J}, w.joint_enc_b) ||
      !bind("joint.pred.weight", Set::Matrix, {H, J}, w.joint_pred_w) ||
      !bind("joint.pred.bias", Set::F32, {J}, w.joint_pred_b) ||
      !bind("joint.out.weight", Set::Matrix, {J, nc}, w.joint_out_w) ||
      !bind("joint.out.bias", Set::F32, {nc}, w.joint_out_b))
    return TRANSCRIBE_ERR_GGUF_LOAD;
  return TRANSCRIBE_OK;
}

void tensor_to_host_f32(const vt::Tensor* t, std::vector<float>& out) {
  out.clear();
  if (t == nullptr) return;
  const int64_t n = vt::nelements(t);
  if (t->type == vt::Type::F32) {
    out.resize(static_cast<size_t>(n));
    vt::backend_tensor_get(t, out.data(), 0, out.size() * sizeof(float));
    return;
  }
  const vt::TypeConversions* conv = vt::get_type_traits(t->type);
  if (conv->to_float == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "gigaam decoder: tensor \"%s\" type %s has no to_float", t->name,
        std::string(vt::type_name(t->type)).c_str());
    return;
  }
  std::vector<uint8_t> raw(vt::nbytes(t));
  vt::backend_tensor_get(t, raw.data(), 0, raw.size());
  out.resize(static_cast<size_t>(n));
  conv->to_float(raw.data(), out.data(), n);
}

transcribe_status load_decoder_host_weights(const GigaamWeights& w, const GigaamHparams& hp, GigaamHostDecoder& host) {
  if (hp.head == HeadKind::Ctc) {
    tensor_to_host_f32(w.ctc_w, host.ctc_w);
    tensor_to_host_f32(w.ctc_b, host.ctc_b);
    return TRANSCRIBE_OK;
  }
  tensor_to_host_f32(w.embed, host.embed);
  const size_t n = w.lstm.size();
  host.wx.assign(n, {});
  host.wh.assign(n, {});
  host.lstm_b.assign(n, {});
  for (size_t l = 0; l < n; ++l) {
    tensor_to_host_f32(w.lstm[l].wx, host.wx[l]);
    tensor_to_host_f32(w.lstm[l].wh, host.wh[l]);
    tensor_to_host_f32(w.lstm[l].bias, host.lstm_b[l]);
  }
  tensor_to_host_f32(w.joint_enc_w, host.enc_w);
  tensor_to_host_f32(w.joint_enc_b, host.enc_b);
  tensor_to_host_f32(w.joint_pred_w, host.pred_w);
  tensor_to_host_f32(w.joint_pred_b, host.pred_b);
  tensor_to_host_f32(w.joint_out_w, host.out_w);
  tensor_to_host_f32(w.joint_out_b, host.out_b);
  return TRANSCRIBE_OK;
}

void init_frontend(GigaamFrontend& fe, const GigaamHparams& hp, const GigaamWeights& w) {
  fe.n_bins = hp.n_fft / 2 + 1;
  fe.n_mels = hp.num_mels;
  fe.n_fft = hp.n_fft;
  fe.win_length = hp.win_length;
  fe.hop_length = hp.hop_length;
  tensor_to_host_f32(w.window, fe.window);
  tensor_to_host_f32(w.mel_filterbank, fe.filterbank);
}

transcribe_status load(const transcribe_load_request* req, const transcribe_model_load_params* params,
                       transcribe_model** out) {
  return load_model<GigaamModel>(req, params, out, kFamily, "gigaam-v3-e2e-rnnt", load_into);
}

transcribe_status session_init(transcribe_model* model, const transcribe_session_params* params,
                               transcribe_session** out) {
  return make_session<GigaamSession, GigaamModel>(model, params, out, kFamily);
}

}  // namespace transcribe::gigaam
