// The causal audio side: the convolutional embedder, the sliding-window encoder layers, the
// projector, whole (all frames of an utterance) or chunk by chunk through the encoder KV ring.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "debug_dump.h"
#include "nn.h"
#include "tensor/fp16.h"
#include "tensor/graph.h"
#include "tensor/ops.h"
#include "voxtral_realtime.h"

namespace transcribe::voxtral_realtime {
namespace {

constexpr size_t kGraphNodes = 8192;
constexpr size_t kChunkGraphNodes = 2048;

vt::Tensor* named(vt::Tensor* t, const char* name) {
  vt::set_name(t, name);
  return t;
}

vt::Tensor* input(vt::Context* ctx, vt::Type type, int64_t n0, int64_t n1, const char* name) {
  vt::Tensor* t = n1 > 0 ? vt::new_tensor_2d(ctx, type, n0, n1) : vt::new_tensor_1d(ctx, type, n0);
  named(t, name);
  vt::set_input(t);
  return t;
}

// A convolution over time-major x [L, C] with its bias (one per output channel) and gelu_erf.
vt::Tensor* conv_gelu(vt::Context* ctx, vt::Tensor* kernel, vt::Tensor* bias, vt::Tensor* x, int stride) {
  vt::Tensor* y = conv1d(ctx, kernel, x, stride, 0, 1);  // [L_out, C_out]
  y = vt::add(ctx, y, vt::reshape_2d(ctx, bias, 1, bias->ne[0]));
  return vt::gelu_erf(ctx, y);
}

// Attention of q [hd, nq, h] over k, v [hd, nk, h] with the 16-bit mask [nk, nq]; Qe × nq.
vt::Tensor* masked_attention(vt::Context* ctx, vt::Tensor* q, vt::Tensor* k, vt::Tensor* v, vt::Tensor* mask,
                             bool flash) {
  const int64_t hd = q->ne[0], nq = q->ne[1], h = q->ne[2];
  const float scale = 1.0f / std::sqrt(static_cast<float>(hd));
  vt::Tensor* out = nullptr;
  if (flash) {
    out = vt::flash_attn_ext(ctx, q, k, v, mask, scale, 0.0f, 0.0f);  // [hd, h, nq]
  } else {
    vt::Tensor* probs = vt::soft_max_ext(ctx, vt::mul_mat(ctx, k, q), mask, scale, 0.0f);  // [nk, nq, h]
    vt::Tensor* vt_ = vt::cont(ctx, vt::transpose(ctx, v));                                // [nk, hd, h]
    out = vt::permute(ctx, vt::mul_mat(ctx, vt_, probs), 0, 2, 1, 3);                     // [hd, h, nq]
  }
  return vt::reshape_2d(ctx, vt::cont(ctx, out), hd * h, nq);
}

// Where a chunk layer keeps its new keys and values and reads the window from.
struct RingAccess {
  const causal_lm::KvCache* kv = nullptr;
  int32_t layer = 0, write = 0, read = 0, len = 0;
};

// One encoder layer over x [D, n]; with `ring`, the new keys and values go into the ring and the
// attention reads its window there (`deps` receives the copies to expand before).
vt::Tensor* encoder_layer(vt::Context* ctx, vt::Graph* graph, const EncoderLayer& L, const Hparams& hp, vt::Tensor* x,
                          vt::Tensor* pos, vt::Tensor* mask, bool flash, const RingAccess* ring) {
  const int64_t n = x->ne[1], hd = hp.enc_head_dim, h = hp.enc_n_heads, Qe = hd * h;
  const float eps = hp.enc_rms_norm_eps;
  vt::Tensor* a = vt::mul(ctx, vt::rms_norm(ctx, x, eps), L.norm_attn);
  const auto rope = [&](vt::Tensor* t) {
    return vt::rope_ext(ctx, t, pos, nullptr, static_cast<int>(hd), vt::kRopeModeNeox, hp.enc_max_position_embeddings,
                        hp.enc_rope_theta, 1.0f, 0.0f, 1.0f, 32.0f, 1.0f);
  };
  vt::Tensor* q = rope(vt::reshape_3d(ctx, affine(ctx, L.q, L.q_b, a), hd, h, n));
  vt::Tensor* k = rope(vt::reshape_3d(ctx, vt::mul_mat(ctx, L.k, a), hd, h, n));
  vt::Tensor* v = vt::reshape_3d(ctx, affine(ctx, L.v, L.v_b, a), hd, h, n);
  vt::Tensor* qh = vt::permute(ctx, q, 0, 2, 1, 3);  // [hd, n, h]
  vt::Tensor *kh = nullptr, *vh = nullptr;
  if (ring == nullptr) {
    kh = vt::permute(ctx, k, 0, 2, 1, 3);
    vh = vt::permute(ctx, v, 0, 2, 1, 3);
  } else {
    const size_t row = static_cast<size_t>(Qe) * sizeof(float);
    const size_t S = static_cast<size_t>(ring->kv->n_ctx), base = static_cast<size_t>(ring->layer) * S;
    for (auto [src, dst] : {std::pair{k, ring->kv->k}, std::pair{v, ring->kv->v}}) {
      vt::Tensor* slots = vt::view_1d(ctx, dst, n * Qe, (base + static_cast<size_t>(ring->write)) * row);
      vt::build_forward_expand(graph, vt::cpy(ctx, src, slots));
    }
    const auto window = [&](vt::Tensor* t) {
      return vt::view_3d(ctx, t, hd, ring->len, h, row, static_cast<size_t>(hd) * sizeof(float),
                         (base + static_cast<size_t>(ring->read)) * row);
    };
    kh = window(ring->kv->k);
    vh = window(ring->kv->v);
  }
  x = vt::add(ctx, x, affine(ctx, L.out, L.out_b, masked_attention(ctx, qh, kh, vh, mask, flash)));
  vt::Tensor* f = vt::mul(ctx, vt::rms_norm(ctx, x, eps), L.norm_ffn);
  vt::Tensor* g = vt::mul(ctx, vt::silu(ctx, vt::mul_mat(ctx, L.gate, f)), vt::mul_mat(ctx, L.up, f));
  return vt::add(ctx, x, affine(ctx, L.down, L.down_b, g));
}

// The final norm and the projector over `frames` encoder frames [D, frames] (frames a multiple of ds).
vt::Tensor* project(vt::Context* ctx, const Weights& w, const Hparams& hp, vt::Tensor* enc, int64_t frames) {
  const int64_t ds = hp.downsample_factor, D = hp.enc_d_model;
  vt::Tensor* kept = enc->ne[1] == frames ? enc : vt::cont(ctx, vt::view_2d(ctx, enc, D, frames, enc->nb[1], 0));
  vt::Tensor* in = vt::reshape_2d(ctx, kept, D * ds, frames / ds);
  return vt::mul_mat(ctx, w.linear_2, vt::gelu_erf(ctx, vt::mul_mat(ctx, w.linear_1, in)));
}

}  // namespace

int32_t encoder_frames(int32_t n_mel) { return n_mel > 4 ? (n_mel - 2) / 2 + 1 : 0; }

namespace {

// The embedder, the layers and the projector over one utterance's N mel frames [M, N]: its A
// audio embeddings [H, A]; `g` (when given) receives the named stages.
vt::Tensor* encode_utterance(vt::Context* ctx, vt::Graph* graph, const Weights& w, const Hparams& hp, vt::Tensor* mel,
                             vt::Tensor* positions, vt::Tensor* mask, int32_t A, bool flash, FullEncoderGraph* g) {
  vt::Tensor* x = vt::cont(ctx, vt::transpose(ctx, mel));  // [N, M]
  x = conv_gelu(ctx, w.conv0_w, w.conv0_b, vt::pad_ext(ctx, x, 2, 0, 0, 0, 0, 0, 0, 0), 1);
  x = conv_gelu(ctx, w.conv1_w, w.conv1_b, vt::pad_ext(ctx, x, 1, 0, 0, 0, 0, 0, 0, 0), 2);
  x = vt::cont(ctx, vt::transpose(ctx, x));  // [D, T]
  if (g != nullptr) g->embedder_out = named(x, "enc.embedder.out");
  for (size_t l = 0; l < w.enc.size(); ++l) {
    x = encoder_layer(ctx, graph, w.enc[l], hp, x, positions, mask, flash, nullptr);
    if (g != nullptr) {
      char name[64];
      std::snprintf(name, sizeof name, "enc.block.%zu.out", l);
      g->blocks.push_back(named(x, name));
    }
  }
  x = vt::mul(ctx, vt::rms_norm(ctx, x, hp.enc_rms_norm_eps), w.enc_final_norm);
  if (g != nullptr) g->enc_out = named(x, "enc.out");
  return project(ctx, w, hp, x, int64_t{A} * hp.downsample_factor);
}

}  // namespace

FullEncoderGraph build_encoder_graph(vt::Context* ctx, const Weights& w, const Hparams& hp, int32_t N, bool flash) {
  FullEncoderGraph g;
  if (N <= 4) {
    log(TRANSCRIBE_LOG_ERROR, "voxtral_realtime encoder: invalid n_mel_frames=%d", N);
    return g;
  }
  const int32_t T = encoder_frames(N), A = T / hp.downsample_factor;
  if (A < 1) {
    log(TRANSCRIBE_LOG_ERROR, "voxtral_realtime encoder: T_enc=%d too small", T);
    return g;
  }
  vt::Graph* graph = vt::new_graph_custom(ctx, kGraphNodes, false);
  if (graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "voxtral_realtime encoder: ggml_new_graph_custom failed");
    return g;
  }
  g.mel_in = input(ctx, vt::Type::F32, hp.num_mel_bins, N, "enc.mel.in");
  g.positions = input(ctx, vt::Type::I32, T, 0, "enc.positions");
  g.mask = input(ctx, vt::Type::F16, T, T, "enc.attn_mask");
  g.out = named(encode_utterance(ctx, graph, w, hp, g.mel_in, g.positions, g.mask, A, flash, &g), "proj.out");
  vt::set_output(g.out);
  vt::build_forward_expand(graph, g.out);
  vt::build_forward_expand(graph, g.embedder_out);
  vt::build_forward_expand(graph, g.enc_out);
  for (vt::Tensor* b : g.blocks) vt::build_forward_expand(graph, b);
  g.graph = graph;
  g.T = T;
  g.A = A;
  return g;
}

BatchedEncoderGraph build_encoder_graph_batched(vt::Context* ctx, const Weights& w, const Hparams& hp, int32_t N,
                                                int32_t B, bool flash) {
  BatchedEncoderGraph g;
  if (N <= 4 || B <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "voxtral_realtime encoder(batched): invalid arg (n_mel_frames=%d, n_batch=%d)", N, B);
    return g;
  }
  const int32_t T = encoder_frames(N), A = T / hp.downsample_factor;
  if (A < 1) {
    log(TRANSCRIBE_LOG_ERROR, "voxtral_realtime encoder(batched): T_enc=%d too small", T);
    return g;
  }
  vt::Graph* graph = vt::new_graph_custom(ctx, kGraphNodes * static_cast<size_t>(B), false);
  if (graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "voxtral_realtime encoder(batched): ggml_new_graph_custom failed");
    return g;
  }
  const int64_t M = hp.num_mel_bins, H = hp.hidden_size;
  g.mel_in = input(ctx, vt::Type::F32, M * N, B, "enc.mel.in.batched");
  g.positions = input(ctx, vt::Type::I32, T, 0, "enc.positions.batched");
  g.mask = input(ctx, vt::Type::F16, T, T, "enc.attn_mask.batched");
  // Every utterance through the same weights in one graph; causal along time, so the zeros after a
  // shorter utterance's frames never reach its embeddings.
  vt::Tensor* out = nullptr;
  for (int32_t b = 0; b < B; ++b) {
    vt::Tensor* mel = vt::view_2d(ctx, g.mel_in, M, N, static_cast<size_t>(M) * sizeof(float),
                                  static_cast<size_t>(b) * g.mel_in->nb[1]);
    vt::Tensor* e = encode_utterance(ctx, graph, w, hp, mel, g.positions, g.mask, A, flash, nullptr);
    out = out == nullptr ? e : vt::concat(ctx, out, e, 1);
  }
  g.out = named(vt::reshape_3d(ctx, out, H, A, B), "proj.out.batched");
  vt::set_output(g.out);
  vt::build_forward_expand(graph, g.out);
  g.graph = graph;
  g.T = T;
  g.A = A;
  g.B = B;
  return g;
}

EmbedderChunkGraph build_embedder_chunk_graph(vt::Context* ctx, const Weights& w, const Hparams& hp, int32_t n) {
  EmbedderChunkGraph g;
  if (n < 2 || n % 2 != 0) {
    log(TRANSCRIBE_LOG_ERROR, "voxtral_realtime embedder chunk: invalid n_new_mel=%d", n);
    return g;
  }
  vt::Graph* graph = vt::new_graph_custom(ctx, kChunkGraphNodes, false);
  if (graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "voxtral_realtime embedder chunk: graph alloc failed");
    return g;
  }
  const int64_t M = hp.num_mel_bins, D = hp.enc_d_model;
  g.mel_in = input(ctx, vt::Type::F32, M, n, "enc.mel.chunk.in");
  g.conv0_cache = input(ctx, vt::Type::F32, M, 2, "enc.conv0.cache");
  g.conv1_cache = input(ctx, vt::Type::F32, D, 1, "enc.conv1.cache");
  vt::Tensor* x = vt::cont(ctx, vt::transpose(ctx, vt::concat(ctx, g.conv0_cache, g.mel_in, 1)));  // [n + 2, M]
  vt::Tensor* c0 = conv_gelu(ctx, w.conv0_w, w.conv0_b, x, 1);                                      // [n, D]
  g.conv1_next = named(vt::cont(ctx, vt::transpose(ctx, vt::view_2d(ctx, c0, 1, D, c0->nb[1],
                                                                     static_cast<size_t>(n - 1) * c0->nb[0]))),
                       "enc.conv1.cache.next");
  vt::Tensor* prev = vt::cont(ctx, vt::transpose(ctx, g.conv1_cache));  // [1, D]
  vt::Tensor* c1 = conv_gelu(ctx, w.conv1_w, w.conv1_b, vt::concat(ctx, prev, c0, 0), 2);
  g.out = named(vt::cont(ctx, vt::transpose(ctx, c1)), "enc.embedder.chunk.out");
  vt::set_output(g.out);
  vt::set_output(g.conv1_next);
  vt::build_forward_expand(graph, g.out);
  vt::build_forward_expand(graph, g.conv1_next);
  g.graph = graph;
  g.frames = n / 2;
  return g;
}

EncoderChunkGraph build_encoder_chunk_graph(vt::Context* ctx, const Weights& w, const Hparams& hp,
                                            const causal_lm::KvCache& kv, int32_t n, int32_t write, int32_t read,
                                            int32_t len, bool flash) {
  EncoderChunkGraph g;
  const int32_t S = kv.n_ctx;
  if (n <= 0 || len <= 0 || write < 0 || read < 0 || n % hp.downsample_factor != 0 || int64_t{S} < int64_t{read} + len ||
      int64_t{S} < int64_t{write} + n || kv.k == nullptr || kv.v == nullptr) {
    log(TRANSCRIBE_LOG_ERROR,
        "voxtral_realtime enc-chunk: invalid arg (n_new=%d write_slot=%d read_start=%d read_len=%d n_ctx=%d)", n, write,
        read, len, S);
    return g;
  }
  vt::Graph* graph = vt::new_graph_custom(ctx, kGraphNodes, false);
  if (graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "voxtral_realtime enc-chunk: graph alloc failed");
    return g;
  }
  g.embed_in = input(ctx, vt::Type::F32, hp.enc_d_model, n, "enc.chunk.embed_in");
  g.positions = input(ctx, vt::Type::I32, n, 0, "enc.chunk.positions");
  g.mask = input(ctx, vt::Type::F16, len, n, "enc.chunk.mask");
  vt::Tensor* x = g.embed_in;
  for (size_t l = 0; l < w.enc.size(); ++l) {
    const RingAccess ring{&kv, static_cast<int32_t>(l), write, read, len};
    x = encoder_layer(ctx, graph, w.enc[l], hp, x, g.positions, g.mask, flash, &ring);
  }
  g.enc_out = named(vt::mul(ctx, vt::rms_norm(ctx, x, hp.enc_rms_norm_eps), w.enc_final_norm), "enc.chunk.enc_out");
  g.out = named(project(ctx, w, hp, g.enc_out, n), "enc.chunk.proj_out");
  vt::set_output(g.out);
  vt::build_forward_expand(graph, g.out);
  vt::build_forward_expand(graph, g.enc_out);
  g.graph = graph;
  g.frames = n;
  g.read_len = len;
  g.A = n / hp.downsample_factor;
  return g;
}

RingStep plan_ring_step(const RingState& st, int32_t waiting, int32_t window, int32_t slots) {
  RingStep p;
  p.n = std::min(waiting, kMaxChunkFrames);
  p.write = st.write;
  p.base = st.base;
  if (p.write + p.n > slots) {
    p.keep = std::min(window, p.write);
    p.shift = true;
    p.base += p.write - p.keep;
    p.write = p.keep;
  }
  p.read = std::max(0, p.write - window + 1);
  p.len = p.write + p.n - p.read;
  return p;
}

void fill_window_mask(std::vector<uint16_t>& mask, int64_t q0, int32_t nq, int64_t k0, int32_t nk, int32_t window) {
  const uint16_t zero = vt::fp32_to_fp16(0.0f), ninf = vt::fp32_to_fp16(-std::numeric_limits<float>::infinity());
  mask.assign(static_cast<size_t>(nq) * static_cast<size_t>(nk), ninf);
  for (int32_t i = 0; i < nq; ++i)
    for (int32_t j = 0; j < nk; ++j) {
      const int64_t qp = q0 + i, kp = k0 + j;
      if (kp <= qp && qp - kp < window) mask[static_cast<size_t>(i) * static_cast<size_t>(nk) + static_cast<size_t>(j)] = zero;
    }
}

void set_i32(vt::Tensor* t, const std::vector<int32_t>& v) { vt::backend_tensor_set(t, v.data(), 0, v.size() * 4); }

void set_full_encoder_inputs(vt::Tensor* positions, vt::Tensor* mask, int32_t T, int32_t window) {
  std::vector<int32_t> pos(static_cast<size_t>(T));
  for (int32_t i = 0; i < T; ++i) pos[static_cast<size_t>(i)] = i;
  set_i32(positions, pos);
  std::vector<uint16_t> m;
  fill_window_mask(m, 0, T, 0, T, window);
  vt::backend_tensor_set(mask, m.data(), 0, m.size() * 2);
}

void shift_encoder_kv(Session& s, const Model& m, int32_t keep, int32_t write) {
  causal_lm::KvCache& kv = s.enc_kv;
  if (kv.k == nullptr || keep <= 0 || write - keep <= 0) return;
  const size_t Qe = static_cast<size_t>(m.hparams.enc_n_heads) * static_cast<size_t>(m.hparams.enc_head_dim);
  const size_t row = Qe * sizeof(float), S = static_cast<size_t>(kv.n_ctx);
  std::vector<float> rows(static_cast<size_t>(keep) * Qe);
  for (size_t l = 0; l < m.weights.enc.size(); ++l)
    for (vt::Tensor* t : {kv.k, kv.v}) {
      const size_t base = l * S * row;
      vt::backend_tensor_get(t, rows.data(), base + static_cast<size_t>(write - keep) * row, rows.size() * sizeof(float));
      vt::backend_tensor_set(t, rows.data(), base, rows.size() * sizeof(float));
    }
}

}  // namespace transcribe::voxtral_realtime
