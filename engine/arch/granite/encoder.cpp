// The granite_speech encoder and projector: stacked log-mel pairs, conformer blocks with
// block-local relative-position attention and the CTC bypass of the middle block, the
// concatenation of chosen block outputs, and the windowed Q-former that gives three audio
// embeddings per window; and how one utterance runs through both graphs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "backend.h"
#include "debug_dump.h"
#include "granite.h"
#include "log.h"
#include "nn.h"
#include "tensor/log.h"
#include "tensor/ops.h"

namespace transcribe::granite {
namespace {

constexpr float kEncoderEps = 1e-5f;
constexpr int kEncoderGraphNodes = 16384;
constexpr int kProjectorGraphNodes = 4096;
constexpr int kSchedNodes = 32768;
constexpr size_t kEncoderCtxMiB = 32;
constexpr size_t kProjectorCtxMiB = 16;

vt::Tensor* affine(vt::Context* ctx, vt::Tensor* x, vt::Tensor* w, vt::Tensor* b) {
  return vt::add(ctx, vt::mul_mat(ctx, w, x), b);
}

vt::Tensor* norm_with(vt::Context* ctx, vt::Tensor* x, vt::Tensor* w, vt::Tensor* b, float eps) {
  return vt::add(ctx, vt::mul(ctx, vt::norm(ctx, x, eps), w), b);
}

// The convolution module of a block over x [H, T]: pointwise to 2E channels, GLU, depthwise over
// time, the fused batch norm, SiLU, pointwise back to H.
vt::Tensor* conv_module(vt::Context* ctx, vt::Tensor* x, const EncoderBlock& b, const EncoderParams& p) {
  const int64_t H = p.hidden, E = int64_t{p.conv_expansion} * H, K = p.conv_kernel_size;
  vt::Tensor* y = layer_norm(ctx, x, b.norm_conv_w, b.norm_conv_b);
  y = vt::add(ctx, mul_mat_f32acc(ctx, vt::reshape_2d(ctx, b.pw1_w, H, 2 * E), y), b.pw1_b);
  y = vt::cont(ctx, vt::transpose(ctx, vt::glu(ctx, y, vt::GluOp::Sigmoid, true)));  // [T, E]
  y = conv1d_depthwise(ctx, vt::reshape_3d(ctx, b.dw_w, K, 1, E), y, 1, static_cast<int>((K - 1) / 2), 1);
  y = vt::silu(ctx, channel_scale_shift(ctx, y, b.fused.bn_scale, b.fused.bn_shift));
  y = vt::cont(ctx, vt::transpose(ctx, y));  // [E, T]
  return vt::add(ctx, mul_mat_f32acc(ctx, vt::reshape_2d(ctx, b.pw2_w, E, H), y), b.pw2_b);
}

}  // namespace

transcribe_status stack_mel_frames(const MelFrontend& fe, const float* samples, int32_t n, int32_t threads,
                                   std::vector<float>& out, int32_t& T, const char* family) {
  if (samples == nullptr || n < 1) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  std::vector<float> mel;
  int n_mels = 0, frames = 0;
  if (const auto st = fe.compute(samples, static_cast<size_t>(n), mel, n_mels, frames, threads)) return st;
  frames -= frames % 2;
  if (frames < 2 || n_mels < 1) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const int32_t stride = static_cast<int32_t>(mel.size() / static_cast<size_t>(n_mels));
  if (stride < frames) {
    log(TRANSCRIBE_LOG_ERROR, "%s: mel buffer stride (%d) < expected frames (%d)", family, stride, frames);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  T = frames / 2;
  const size_t I = 2 * static_cast<size_t>(n_mels);
  out.assign(static_cast<size_t>(T) * I, 0.0f);
  for (int32_t t = 0; t < T; ++t)
    for (int j = 0; j < n_mels; ++j) {
      const size_t row = static_cast<size_t>(j) * static_cast<size_t>(stride);
      out[static_cast<size_t>(t) * I + static_cast<size_t>(j)] = mel[row + 2 * static_cast<size_t>(t)];
      out[static_cast<size_t>(t) * I + static_cast<size_t>(n_mels + j)] = mel[row + 2 * static_cast<size_t>(t) + 1];
    }
  return TRANSCRIBE_OK;
}

std::vector<int32_t> attention_dists(int32_t S, int32_t P) {
  std::vector<int32_t> d(static_cast<size_t>(S) * static_cast<size_t>(S));
  for (int32_t i = 0; i < S; ++i)
    for (int32_t j = 0; j < S; ++j) d[static_cast<size_t>(i) * static_cast<size_t>(S) + static_cast<size_t>(j)] = i - j + P;
  return d;
}

std::vector<float> last_block_mask(int32_t S, int32_t valid) {
  std::vector<float> m(static_cast<size_t>(S) * static_cast<size_t>(S), 0.0f);
  if (valid > 0 && valid < S)
    for (int32_t i = 0; i < S; ++i)
      std::fill(m.begin() + static_cast<std::ptrdiff_t>(i) * S + valid, m.begin() + static_cast<std::ptrdiff_t>(i + 1) * S,
                -std::numeric_limits<float>::infinity());
  return m;
}

BlockLayout block_layout(int32_t T, int32_t S) {
  BlockLayout l;
  if (T < 1 || S < 1) return l;
  l.n_blocks = (T + S - 1) / S;
  l.last = T - S * (l.n_blocks - 1);
  l.pad = l.n_blocks * S - T;
  return l;
}

WindowLayout window_layout(int32_t T, int32_t window_size, int32_t downsample_rate) {
  WindowLayout l;
  if (T < 1 || window_size < 1 || downsample_rate < 1) return l;
  l.n_windows = (T + window_size - 1) / window_size;
  l.n_audio = l.n_windows * (window_size / downsample_rate);
  l.pad = l.n_windows * window_size - T;
  return l;
}

EncoderGraph build_encoder_graph(vt::Context* ctx, const EncoderWeights& w, const EncoderParams& p, int32_t T,
                                 const EncoderStyle& style) {
  EncoderGraph g;
  const int32_t S = p.context_size, L = static_cast<int32_t>(w.blocks.size());
  g.layout = block_layout(T, S);
  if (ctx == nullptr || g.layout.n_blocks < 1) return EncoderGraph{};
  g.graph = vt::new_graph_custom(ctx, kEncoderGraphNodes, false);
  if (g.graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "%s encoder: ggml_new_graph_custom failed", style.family);
    return EncoderGraph{};
  }
  const int64_t H = p.hidden;
  g.mel_in = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F32, p.input_dim, T), "enc.mel_in");
  g.dists = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, int64_t{S} * S), "enc.attention_dists");
  g.block_mask = vt::set_name(vt::new_tensor_3d(ctx, vt::Type::F32, S, S, g.layout.n_blocks), "enc.last_block_mask");
  if (g.layout.pad > 0) g.zero_pad = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F32, H, g.layout.pad), "enc.zero_pad");
  vt::Tensor* x = affine(ctx, g.mel_in, w.input_linear_w, w.input_linear_b);
  g.input_linear = debug_dump_tag(vt::set_name(x, "enc.input_linear.out"));
  std::vector<int32_t> cat = style.captures != nullptr ? *style.captures : p.cat_hidden_layers;
  if (style.captures == nullptr) std::sort(cat.begin(), cat.end());
  std::vector<vt::Tensor*> kept(cat.size(), nullptr);
  const auto keep = [&](int32_t k, vt::Tensor* t) {
    for (size_t c = 0; c < cat.size(); ++c)
      if (cat[c] == k) kept[c] = t;
  };
  for (int32_t k = 1; k <= L; ++k) {
    const EncoderBlock& b = w.blocks[static_cast<size_t>(k - 1)];
    const bool stages = style.stage_names && k == 1;
    const auto stage = [&](vt::Tensor* t, const char* name) {
      if (!stages) return t;
      g.named.push_back(debug_dump_tag(vt::set_name(vt::cont(ctx, t), name)));
      return g.named.back();
    };
    x = conformer_ffn_half(ctx, x, b.norm_ff1_w, b.norm_ff1_b, b.ff1_up_w, b.ff1_up_b, b.ff1_down_w, b.ff1_down_b);
    x = stage(x, "enc.block.0.post_ff1");
    const ShawAttnWeights aw{b.norm_attn_w, b.norm_attn_b, b.attn_q, b.attn_kv, b.rel_pos_emb, b.attn_out_w, b.attn_out_b};
    vt::Tensor* a = granite_conformer::shaw_block_attn(ctx, x, g.zero_pad, g.dists, g.block_mask, aw, p.n_heads,
                                                      p.head_dim, kEncoderEps, S, g.layout.n_blocks, T);
    if (a == nullptr) return EncoderGraph{};
    x = stage(vt::add(ctx, x, a), "enc.block.0.post_attn");
    x = stage(vt::add(ctx, x, conv_module(ctx, x, b, p)), "enc.block.0.post_conv");
    x = conformer_ffn_half(ctx, x, b.norm_ff2_w, b.norm_ff2_b, b.ff2_up_w, b.ff2_up_b, b.ff2_down_w, b.ff2_down_b);
    x = stage(x, "enc.block.0.post_ff2");
    x = layer_norm(ctx, x, b.norm_post_w, b.norm_post_b);
    if (!style.capture_after_bypass) keep(k, x);
    const int32_t i = k - 1;
    // Block outputs named for the dumps: granite's after the middle block's bypass, the stage-named
    // form's before it (the bypass block itself is then one of them).
    const auto name_output = [&] {
      if (!(i == 0 || i == L / 2 || i == L - 1 || (style.stage_names && i == L / 2 - 1))) return;
      char name[64];
      std::snprintf(name, sizeof name, "enc.block.%d.out", i);
      x = debug_dump_tag(vt::set_name(vt::cont(ctx, x), name));
      g.named.push_back(x);
      if (i == 0) g.block0 = x;
      if (i == L / 2) g.block_mid = x;
      if (i == L - 1) g.block_last = x;
    };
    if (style.stage_names) name_output();
    if (k == L / 2) {
      g.ctc_logits = affine(ctx, x, w.ctc_proj_w, w.ctc_proj_b);
      g.ctc_probs = vt::soft_max(ctx, g.ctc_logits);
      x = vt::add(ctx, x, affine(ctx, g.ctc_probs, w.ctc_bypass_w, w.ctc_bypass_b));
    }
    if (style.capture_after_bypass) keep(k, x);
    if (!style.stage_names) name_output();
  }
  vt::Tensor* out = nullptr;
  for (vt::Tensor* t : kept) {
    if (t == nullptr) return EncoderGraph{};  // a capture of no block: the caller checks its list
    out = out == nullptr ? t : vt::concat(ctx, out, t, 0);
  }
  if (style.captures == nullptr) out = out == nullptr ? x : vt::concat(ctx, out, x, 0);
  if (out == nullptr) return EncoderGraph{};
  g.out = vt::set_name(vt::cont(ctx, out), "enc.out");
  vt::set_output(g.out);
  vt::build_forward_expand(g.graph, g.out);
  if (debug_dump_enabled()) {
    vt::build_forward_expand(g.graph, g.input_linear);
    for (vt::Tensor* d : g.named) vt::build_forward_expand(g.graph, d);
  }
  return g;
}

EncoderGraph build_encoder_graph(vt::Context* ctx, const GraniteWeights& w, const GraniteParams& hp, int32_t T) {
  return build_encoder_graph(ctx, w.enc, hp.enc, T, EncoderStyle{});
}

void fill_encoder_inputs(const EncoderGraph& g, const EncoderParams& p, const float* features) {
  const int32_t S = p.context_size;
  vt::backend_tensor_set(g.mel_in, features, 0, vt::nbytes(g.mel_in));
  const std::vector<int32_t> d = attention_dists(S, p.max_pos_emb);
  vt::backend_tensor_set(g.dists, d.data(), 0, d.size() * sizeof(int32_t));
  const size_t block = static_cast<size_t>(S) * static_cast<size_t>(S);
  std::vector<float> masks(block * static_cast<size_t>(g.layout.n_blocks), 0.0f);
  const std::vector<float> last = last_block_mask(S, g.layout.last);
  std::copy(last.begin(), last.end(), masks.end() - static_cast<std::ptrdiff_t>(block));
  vt::backend_tensor_set(g.block_mask, masks.data(), 0, masks.size() * sizeof(float));
  if (g.zero_pad != nullptr) {
    const std::vector<float> zeros(static_cast<size_t>(vt::nelements(g.zero_pad)), 0.0f);
    vt::backend_tensor_set(g.zero_pad, zeros.data(), 0, zeros.size() * sizeof(float));
  }
}

vt::Tensor* multi_head_attention(vt::Context* ctx, vt::Tensor* q, vt::Tensor* k, vt::Tensor* v, int32_t heads,
                                 int32_t head_size) {
  const int64_t c = q->ne[0], Lq = q->ne[1], Lk = k->ne[1], B = q->ne[2];
  const auto split = [&](vt::Tensor* t, int64_t len) {  // [hs, len, heads, B]
    return vt::cont(ctx, vt::permute(ctx, vt::reshape_4d(ctx, vt::cont(ctx, t), head_size, heads, len, B), 0, 2, 1, 3));
  };
  vt::Tensor* scores = vt::mul_mat(ctx, split(k, Lk), split(q, Lq));  // [Lk, Lq, heads, B]
  vt::Tensor* probs = vt::soft_max_ext(ctx, scores, nullptr, 1.0f / std::sqrt(static_cast<float>(head_size)), 0.0f);
  vt::Tensor* vt_ = vt::cont(ctx, vt::permute(ctx, vt::reshape_4d(ctx, vt::cont(ctx, v), head_size, heads, Lk, B), 1, 2, 0, 3));
  vt::Tensor* out = vt::mul_mat(ctx, vt_, probs);  // [hs, Lq, heads, B]
  return vt::reshape_3d(ctx, vt::cont(ctx, vt::permute(ctx, out, 0, 2, 1, 3)), c, Lq, B);
}

ProjectorGraph build_projector_graph(vt::Context* ctx, const GraniteWeights& w, const GraniteParams& hp, int32_t T) {
  ProjectorGraph g;
  const int32_t Q = hp.prj_hidden, heads = hp.prj_n_heads;
  if (heads < 1 || Q % heads != 0) {
    log(TRANSCRIBE_LOG_ERROR, "granite projector: prj_hidden (%d) not divisible by n_heads (%d)", Q, heads);
    return g;
  }
  g.layout = window_layout(T, hp.window_size, hp.downsample_rate);
  if (ctx == nullptr || g.layout.n_windows < 1) return ProjectorGraph{};
  g.graph = vt::new_graph_custom(ctx, kProjectorGraphNodes, false);
  if (g.graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "granite projector: ggml_new_graph_custom failed");
    return ProjectorGraph{};
  }
  const int64_t Ce = hp.prj_encoder_hidden_size, W = hp.window_size, nw = g.layout.n_windows;
  const int64_t q = hp.window_size / hp.downsample_rate;
  const float eps = hp.prj_layer_norm_eps;
  g.enc_in = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F32, Ce, T), "proj.enc_in");
  vt::Tensor* frames = g.enc_in;
  if (g.layout.pad > 0) {
    g.enc_pad = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F32, Ce, g.layout.pad), "proj.enc_pad");
    frames = vt::concat(ctx, frames, g.enc_pad, 1);
  }
  vt::Tensor* windows = vt::reshape_3d(ctx, frames, Ce, W, nw);
  vt::Tensor* queries = vt::reshape_3d(ctx, vt::cast(ctx, w.query, vt::Type::F32), Q, q, 1);
  queries = norm_with(ctx, queries, w.final_norm_w, w.final_norm_b, eps);
  vt::Tensor* x = vt::repeat(ctx, queries, vt::new_tensor_3d(ctx, vt::Type::F32, Q, q, nw));
  const int32_t hs = Q / heads;
  for (const QformerLayer& l : w.qformer) {
    vt::Tensor* sa = multi_head_attention(ctx, affine(ctx, x, l.sa_q_w, l.sa_q_b), affine(ctx, x, l.sa_k_w, l.sa_k_b),
                                          affine(ctx, x, l.sa_v_w, l.sa_v_b), heads, hs);
    x = norm_with(ctx, vt::add(ctx, x, affine(ctx, sa, l.sa_out_w, l.sa_out_b)), l.norm_sa_w, l.norm_sa_b, eps);
    vt::Tensor* ca = multi_head_attention(ctx, affine(ctx, x, l.ca_q_w, l.ca_q_b),
                                          affine(ctx, windows, l.ca_k_w, l.ca_k_b),
                                          affine(ctx, windows, l.ca_v_w, l.ca_v_b), heads, hs);
    x = norm_with(ctx, vt::add(ctx, x, affine(ctx, ca, l.ca_out_w, l.ca_out_b)), l.norm_ca_w, l.norm_ca_b, eps);
    vt::Tensor* f = affine(ctx, vt::gelu_erf(ctx, affine(ctx, x, l.ffn_up_w, l.ffn_up_b)), l.ffn_down_w, l.ffn_down_b);
    x = norm_with(ctx, vt::add(ctx, x, f), l.norm_ffn_w, l.norm_ffn_b, eps);
  }
  g.qformer_out = debug_dump_tag(vt::set_name(vt::cont(ctx, x), "proj.qformer.out"));
  g.out = vt::set_name(affine(ctx, vt::reshape_2d(ctx, g.qformer_out, Q, g.layout.n_audio), w.linear_w, w.linear_b),
                       "proj.out");
  vt::set_output(g.out);
  vt::build_forward_expand(g.graph, g.out);
  if (debug_dump_enabled()) vt::build_forward_expand(g.graph, g.qformer_out);
  return g;
}

transcribe_status reset_compute_context(GraniteSession& s, size_t mib) {
  return audio_lm::new_compute_ctx(s, mib << 20) ? TRANSCRIBE_OK : TRANSCRIBE_ERR_GGUF_LOAD;
}

bool ensure_sched(GraniteSession& s) {
  if (s.sched != nullptr) return true;
  auto& list = s.gmodel().backends.backends;
  s.sched = vt::sched_new(list.data(), static_cast<int>(list.size()), kSchedNodes, false, true);
  return s.sched != nullptr;
}

transcribe_status encode_one(GraniteSession& s, int32_t T, bool batched, int64_t& enc_us) {
  const GraniteModel& m = s.gmodel();
  const GraniteParams& hp = m.hparams;
  // The single run logs every failure; the batched run's pass logs only the out-of-memory ones.
  const char* who = batched ? "granite encode_one" : "granite run";
  const auto fail = [&](transcribe_status st, bool quiet_in_batch, const char* what, int code = 0) {
    if (!(batched && quiet_in_batch)) log(TRANSCRIBE_LOG_ERROR, what, who, code);
    return st;
  };
  if (reset_compute_context(s, kEncoderCtxMiB) != TRANSCRIBE_OK)
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, false, "%s: compute context allocation failed \xE2\x80\x94 out of memory.");
  const EncoderGraph g = build_encoder_graph(s.compute_ctx, m.weights, hp, T);
  if (g.graph == nullptr || g.out == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!ensure_sched(s)) return fail(TRANSCRIBE_ERR_GGUF_LOAD, true, "%s: ggml_backend_sched_new failed");
  vt::sched_reset(s.sched);
  if (!vt::sched_alloc_graph(s.sched, g.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, false, "%s: encoder graph allocation failed \xE2\x80\x94 out of memory.");
  fill_encoder_inputs(g, hp.enc, s.features.data());
  set_sched_threads(s.sched, s.n_threads);
  int64_t t0 = vt::time_us();
  const vt::Status st = vt::sched_graph_compute(s.sched, g.graph);
  enc_us += vt::time_us() - t0;
  if (st != vt::Status::Success)
    return fail(TRANSCRIBE_ERR_GGUF_LOAD, true, "%s: encoder graph compute failed (%d)", static_cast<int>(st));
  std::vector<float> enc(static_cast<size_t>(vt::nelements(g.out)));
  vt::backend_tensor_get(g.out, enc.data(), 0, enc.size() * sizeof(float));
  if (!batched && debug_dump_enabled()) {
    char mid[64], last[64];
    const int32_t L = hp.enc.n_layers;
    std::snprintf(mid, sizeof mid, "enc.block.%d.out", L / 2);
    std::snprintf(last, sizeof last, "enc.block.%d.out", L - 1);
    dump_tensor("enc.input_linear.out", g.input_linear, "encoder");
    dump_tensor("enc.block.0.out", g.block0, "encoder");
    dump_tensor(mid, g.block_mid, "encoder");
    dump_tensor(last, g.block_last, "encoder");
    dump_tensor("enc.out", g.out, "encoder");
  }

  vt::Context* pctx = vt::init({kProjectorCtxMiB << 20, nullptr, true});
  if (pctx == nullptr)
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, false,
                "%s: projector compute context allocation failed \xE2\x80\x94 out of memory.");
  const ProjectorGraph pg = build_projector_graph(pctx, m.weights, hp, T);
  const auto done = [&](transcribe_status status) {
    vt::free(pctx);
    return status;
  };
  if (pg.graph == nullptr || pg.out == nullptr) return done(TRANSCRIBE_ERR_GGUF_LOAD);
  vt::sched_reset(s.sched);
  if (!vt::sched_alloc_graph(s.sched, pg.graph))
    return done(fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, false,
                     "%s: projector graph allocation failed \xE2\x80\x94 out of memory."));
  vt::backend_tensor_set(pg.enc_in, enc.data(), 0, enc.size() * sizeof(float));
  if (pg.enc_pad != nullptr) {
    const std::vector<float> zeros(static_cast<size_t>(vt::nelements(pg.enc_pad)), 0.0f);
    vt::backend_tensor_set(pg.enc_pad, zeros.data(), 0, zeros.size() * sizeof(float));
  }
  t0 = vt::time_us();
  const vt::Status pst = vt::sched_graph_compute(s.sched, pg.graph);
  enc_us += vt::time_us() - t0;
  if (pst != vt::Status::Success)
    return done(fail(TRANSCRIBE_ERR_GGUF_LOAD, true, "%s: projector graph compute failed (%d)", static_cast<int>(pst)));
  s.n_audio = pg.layout.n_audio;
  s.audio.resize(static_cast<size_t>(vt::nelements(pg.out)));
  vt::backend_tensor_get(pg.out, s.audio.data(), 0, s.audio.size() * sizeof(float));
  if (!batched && debug_dump_enabled()) {
    dump_tensor("proj.qformer.out", pg.qformer_out, "projector");
    dump_tensor("proj.out", pg.out, "projector");
  }
  return done(TRANSCRIBE_OK);
}

}  // namespace transcribe::granite
