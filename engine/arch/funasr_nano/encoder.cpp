// The funasr_nano encoder and adaptor: the SAN-M stacks over the stacked filterbank frames, the
// adaptor that widens encoder frames to the decoder's width, and their execution in one run.
#include <cmath>
#include <cstdio>

#include "backend.h"
#include "debug_dump.h"
#include "funasr_nano.h"
#include "log.h"
#include "nn.h"
#include "tensor/log.h"
#include "tensor/ops.h"

namespace transcribe::funasr_nano {
namespace {

constexpr size_t kEncoderGraphNodes = 8192;
constexpr size_t kAdaptorGraphNodes = 2048;

vt::Tensor* named(vt::Tensor* t, const char* name) { return debug_dump_tag(nn_set_name(t, name)); }

vt::Tensor* linear(vt::Context* ctx, vt::Tensor* x, vt::Tensor* w, vt::Tensor* b) {
  return vt::add(ctx, mul_mat_f32acc(ctx, w, x), b);
}

// Block outputs of one stack, named "<prefix>.<i>.out" for the first, the middle and the last.
struct StackDumps {
  vt::Tensor *first = nullptr, *mid = nullptr, *last = nullptr;
};

vt::Tensor* run_stack(vt::Context* ctx, vt::Tensor* x, const std::vector<SanmLayerWeights>& blocks,
                      const SanmOptions& o, const char* prefix, StackDumps& d) {
  const int c = static_cast<int>(blocks.size()), mid = c / 2, last = c - 1;
  char name[96];
  for (int i = 0; i < c; ++i) {
    x = pre_norm_block(ctx, x, blocks[static_cast<size_t>(i)], o);
    if (x == nullptr) return nullptr;
    std::snprintf(name, sizeof name, "%s.%d.out", prefix, i);
    if (i == 0) d.first = named(x, name);
    else if (i == mid) d.mid = named(x, name);
    else if (i == last) d.last = named(x, name);
  }
  return x;
}

// One adaptor block: pre-norm self-attention without a mask, then a ReLU feed-forward.
vt::Tensor* adaptor_block(vt::Context* ctx, vt::Tensor* h, const AdaptorBlock& b, const FunAsrNanoHparams& hp) {
  const int64_t L = hp.llm_dim, H = hp.adaptor_n_heads, dh = hp.adaptor_d_head, T = h->ne[1];
  const float eps = hp.adaptor_eps;
  vt::Tensor* y = vt::add(ctx, vt::mul(ctx, vt::norm(ctx, h, eps), b.norm_attn_w), b.norm_attn_b);
  const auto heads = [&](vt::Tensor* w, vt::Tensor* bias) {
    vt::Tensor* t = vt::reshape_3d(ctx, linear(ctx, y, w, bias), dh, H, T);
    return vt::cont(ctx, vt::permute(ctx, t, 0, 2, 1, 3));  // [dh, T, H]
  };
  vt::Tensor* a = vt::flash_attn_ext(ctx, heads(b.q_w, b.q_b), heads(b.k_w, b.k_b), heads(b.v_w, b.v_b), nullptr,
                                     1.0f / std::sqrt(static_cast<float>(dh)), 0.0f, 0.0f);  // [dh, H, T]
  a = vt::reshape_2d(ctx, vt::cont(ctx, a), L, T);
  h = vt::add(ctx, h, linear(ctx, a, b.out_w, b.out_b));
  vt::Tensor* z = vt::add(ctx, vt::mul(ctx, vt::norm(ctx, h, eps), b.norm_ffn_w), b.norm_ffn_b);
  return vt::add(ctx, h, linear(ctx, vt::relu(ctx, linear(ctx, z, b.fc1_w, b.fc1_b)), b.fc2_w, b.fc2_b));
}

transcribe_status quiet_or(bool quiet, transcribe_status st, const char* fmt, auto... args) {
  if (!quiet) log(TRANSCRIBE_LOG_ERROR, fmt, args...);
  return st;
}

void dump_encoder(const EncoderGraph& g) {
  if (!debug_dump_enabled()) return;
  const auto own = [](const vt::Tensor* t, const char* tag) {
    if (t != nullptr) dump_tensor(t->name, t, tag);
  };
  dump_tensor("enc.embed.out", g.embed, "encoder.embed.pos_added");
  dump_tensor("enc.encoders0.0.out", g.first, "encoder.encoders0.0");
  dump_tensor("enc.encoders.0.out", g.block0, "encoder.encoders.0");
  own(g.block_mid, "encoder.encoders.mid");
  own(g.block_last, "encoder.encoders.last");
  dump_tensor("enc.after_norm.out", g.after_norm, "encoder.after_norm");
  if (g.tp0 != nullptr) dump_tensor("enc.tp_encoders.0.out", g.tp0, "encoder.tp_encoders.0");
  own(g.tp_mid, "encoder.tp_encoders.mid");
  own(g.tp_last, "encoder.tp_encoders.last");
  dump_tensor("enc.tp_norm.out", g.out, "encoder.tp_norm");
}

void dump_adaptor(const AdaptorGraph& g) {
  if (!debug_dump_enabled()) return;
  dump_tensor("adaptor.linear1.out", g.linear1, "adaptor.linear1");
  dump_tensor("adaptor.linear2.out", g.linear2, "adaptor.linear2");
  if (g.block0 != nullptr) dump_tensor("adaptor.blocks.0.out", g.block0, "adaptor.blocks.0");
  dump_tensor("adaptor.out", g.out, "adaptor.out");
}

}  // namespace

EncoderGraph build_encoder_graph(vt::Context* ctx, const FunAsrNanoWeights& w, const FunAsrNanoHparams& hp,
                                 int32_t T_lfr) {
  EncoderGraph g;
  if (ctx == nullptr || T_lfr <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "funasr_nano encoder: invalid arg (ctx=%p, n_lfr_frames=%d)", static_cast<void*>(ctx),
        T_lfr);
    return g;
  }
  g.features = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F32, hp.d_input, T_lfr), "frontend.in");
  vt::set_input(g.features);
  named(g.features, "frontend.fbank.lfr.cmvn.out");
  g.pe = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F32, hp.d_input, T_lfr), "pe.in");
  vt::set_input(g.pe);
  vt::Tensor* x = vt::add(ctx, vt::scale(ctx, g.features, std::sqrt(static_cast<float>(hp.d_model))), g.pe);
  g.embed = named(x, "enc.embed.out");
  SanmOptions o;
  o.n_heads = hp.n_heads;
  o.d_att = hp.d_model;
  o.fsmn_kernel = hp.kernel_size;
  o.use_flash = true;
  g.first = x = named(pre_norm_block_ex(ctx, x, w.first, o), "enc.encoders0.0.out");
  StackDumps enc, tp;
  x = run_stack(ctx, x, w.blocks, o, "enc.encoders", enc);
  g.block0 = enc.first;
  g.block_mid = enc.mid;
  g.block_last = enc.last;
  g.after_norm = x = named(layer_norm_eps12(ctx, x, w.after_norm_w, w.after_norm_b), "enc.after_norm.out");
  x = run_stack(ctx, x, w.tp_blocks, o, "enc.tp_encoders", tp);
  g.tp0 = tp.first;
  g.tp_mid = tp.mid;
  g.tp_last = tp.last;
  g.out = nn_set_name(layer_norm_eps12(ctx, x, w.tp_norm_w, w.tp_norm_b), "enc.tp_norm.out");
  if (g.out == nullptr) return EncoderGraph{};
  vt::set_output(g.out);
  g.graph = vt::new_graph_custom(ctx, kEncoderGraphNodes, false);
  if (g.graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "funasr_nano encoder: ggml_new_graph_custom failed");
    return EncoderGraph{};
  }
  vt::build_forward_expand(g.graph, g.out);
  return g;
}

AdaptorGraph build_adaptor_graph(vt::Context* ctx, const FunAsrNanoWeights& w, const FunAsrNanoHparams& hp,
                                 int32_t T_lfr) {
  AdaptorGraph g;
  if (ctx == nullptr || T_lfr <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "funasr_nano adaptor: invalid arg (T_in=%d)", T_lfr);
    return g;
  }
  g.in = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F32, hp.encoder_dim, T_lfr), "adaptor.enc_in");
  vt::set_input(g.in);
  vt::Tensor* h = g.linear1 = named(linear(ctx, g.in, w.linear1_w, w.linear1_b), "adaptor.linear1.out");
  h = g.linear2 = named(linear(ctx, vt::relu(ctx, h), w.linear2_w, w.linear2_b), "adaptor.linear2.out");
  for (size_t k = 0; k < w.adaptor.size(); ++k) {
    h = adaptor_block(ctx, h, w.adaptor[k], hp);
    if (k == 0) g.block0 = named(h, "adaptor.blocks.0.out");
  }
  g.out = nn_set_name(h, "adaptor.out");
  if (g.out == nullptr) return AdaptorGraph{};
  vt::set_output(g.out);
  g.graph = vt::new_graph_custom(ctx, kAdaptorGraphNodes, false);
  if (g.graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "funasr_nano adaptor: ggml_new_graph_custom failed");
    return AdaptorGraph{};
  }
  vt::build_forward_expand(g.graph, g.out);
  return g;
}

int32_t audio_token_count(int32_t T_lfr, bool use_low_frame_rate) {
  if (T_lfr < 1) return 0;
  return use_low_frame_rate ? (T_lfr - 1) / 8 + 1 : T_lfr;
}

transcribe_status reset_compute_context(FunAsrNanoSession& s, size_t mib) {
  return audio_lm::new_compute_ctx(s, mib << 20) ? TRANSCRIBE_OK : TRANSCRIBE_ERR_GGUF_LOAD;
}

transcribe_status encode_features(FunAsrNanoSession& s, int32_t T_lfr, bool quiet, int32_t& n_audio,
                                  int64_t& enc_us) {
  const FunAsrNanoModel& m = s.fmodel();
  const FunAsrNanoHparams& hp = m.hparams;
  constexpr transcribe_status kFail = TRANSCRIBE_ERR_GGUF_LOAD, kOom = TRANSCRIBE_ERR_OUT_OF_MEMORY;
  if (reset_compute_context(s, 32) != TRANSCRIBE_OK)
    return quiet_or(quiet, kFail, "funasr_nano run: ggml_init for compute_ctx failed");
  const EncoderGraph g = build_encoder_graph(s.compute_ctx, m.weights, hp, T_lfr);
  if (g.graph == nullptr || g.out == nullptr) return kFail;
  if (!ensure_sched(s)) return quiet_or(quiet, kFail, "funasr_nano run: ggml_backend_sched_new failed");
  vt::sched_reset(s.sched);
  if (!vt::sched_alloc_graph(s.sched, g.graph))
    return quiet_or(quiet, kOom, "funasr_nano run: encoder graph allocation failed \xE2\x80\x94 out of memory.");
  vt::backend_tensor_set(g.features, s.features.data(), 0,
                         static_cast<size_t>(T_lfr) * static_cast<size_t>(hp.d_input) * sizeof(float));
  sinusoidal_table(s.pe, hp.d_input, T_lfr);
  vt::backend_tensor_set(g.pe, s.pe.data(), 0, s.pe.size() * sizeof(float));
  set_sched_threads(s.sched, s.n_threads);
  int64_t t0 = vt::time_us();
  vt::Status r = vt::sched_graph_compute(s.sched, g.graph);
  enc_us += vt::time_us() - t0;
  if (r != vt::Status::Success)
    return quiet_or(quiet, kFail, "funasr_nano run: encoder graph compute failed (%d)", static_cast<int>(r));
  dump_encoder(g);
  s.enc_out.resize(static_cast<size_t>(T_lfr) * static_cast<size_t>(hp.d_model));
  vt::backend_tensor_get(g.out, s.enc_out.data(), 0, s.enc_out.size() * sizeof(float));

  if (reset_compute_context(s, 8) != TRANSCRIBE_OK)
    return quiet_or(quiet, kFail, "funasr_nano run: ggml_init for compute_ctx failed");
  const AdaptorGraph a = build_adaptor_graph(s.compute_ctx, m.weights, hp, T_lfr);
  if (a.graph == nullptr || a.out == nullptr) return kFail;
  vt::sched_reset(s.sched);
  if (!vt::sched_alloc_graph(s.sched, a.graph))
    return quiet_or(quiet, kOom, "funasr_nano run: adaptor graph allocation failed \xE2\x80\x94 out of memory.");
  // encoder_dim equals d_model (checked at load), so the upload fills the input exactly.
  vt::backend_tensor_set(a.in, s.enc_out.data(), 0, s.enc_out.size() * sizeof(float));
  t0 = vt::time_us();
  r = vt::sched_graph_compute(s.sched, a.graph);
  enc_us += vt::time_us() - t0;
  if (r != vt::Status::Success)
    return quiet_or(quiet, kFail, "funasr_nano run: adaptor graph compute failed (%d)", static_cast<int>(r));
  dump_adaptor(a);
  s.adaptor_out.resize(static_cast<size_t>(T_lfr) * static_cast<size_t>(hp.llm_dim));
  vt::backend_tensor_get(a.out, s.adaptor_out.data(), 0, s.adaptor_out.size() * sizeof(float));
  n_audio = audio_token_count(T_lfr, hp.use_low_frame_rate);
  return TRANSCRIBE_OK;
}

}  // namespace transcribe::funasr_nano
