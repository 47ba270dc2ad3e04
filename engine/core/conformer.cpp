// Conformer encoder blocks.
#include "conformer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "log.h"
#include "nn.h"
#include "tensor/ops.h"

namespace transcribe {
namespace {

vt::Tensor* linear(vt::Context* ctx, vt::Tensor* x, vt::Tensor* w, vt::Tensor* b) {
  vt::Tensor* y = vt::mul_mat(ctx, w, x);
  return b ? vt::add(ctx, y, b) : y;
}

vt::Tensor* norm_affine(vt::Context* ctx, vt::Tensor* x, vt::Tensor* w, vt::Tensor* b) {
  return layer_norm(ctx, x, w, b);
}

// A tensor shaped like [n, rest…] of `like` filled with `value`.
vt::Tensor* filled_cols(vt::Context* ctx, vt::Tensor* like, int64_t n, float value) {
  vt::Tensor* shape = vt::new_tensor_4d(ctx, vt::Type::F32, n, like->ne[1], like->ne[2], like->ne[3]);
  return vt::fill(ctx, shape, value);
}

// The cache tail rule: the last Lc − Tn frames of the old cache and the Tn new ones, or the last
// Lc new frames; written into `out` and added to the graph.
void write_cache_tail(vt::Context* ctx, vt::Graph* g, vt::Tensor* joined, vt::Tensor* out) {
  const int64_t Lc = out->ne[1], total = joined->ne[1];
  vt::Tensor* tail = vt::view_2d(ctx, joined, joined->ne[0], Lc, joined->nb[1],
                                 static_cast<size_t>(total - Lc) * joined->nb[1]);
  vt::build_forward_expand(g, vt::cpy(ctx, tail, out));
}

// Queries per attention block: the option when set, otherwise as many as keep one block's score
// tensor ([T_kv, Tb, H, B] floats) within kScoreBudget bytes, in at most kMaxQueryBlocks blocks
// (each block adds some fifteen nodes per layer to a graph of bounded size).
constexpr int64_t kScoreBudget = int64_t{128} << 20;
constexpr int64_t kMaxQueryBlocks = 16;

int64_t query_block(const ConformerBlockOptions& o, int64_t T_q, int64_t T_kv, int64_t H, int64_t B) {
  if (o.att_query_block > 0) return o.att_query_block;
  const int64_t per_query = std::max<int64_t>(1, T_kv * H * B * static_cast<int64_t>(sizeof(float)));
  const int64_t by_budget = std::max<int64_t>(1, kScoreBudget / per_query);
  const int64_t by_count = (T_q + kMaxQueryBlocks - 1) / kMaxQueryBlocks;
  return std::max(by_budget, by_count);
}

}  // namespace

vt::Tensor* conformer_ffn_half(vt::Context* ctx, vt::Tensor* x, vt::Tensor* norm_w, vt::Tensor* norm_b,
                               vt::Tensor* l1_w, vt::Tensor* l1_b, vt::Tensor* l2_w, vt::Tensor* l2_b) {
  vt::Tensor* y = norm_affine(ctx, x, norm_w, norm_b);
  y = linear(ctx, vt::silu(ctx, linear(ctx, y, l1_w, l1_b)), l2_w, l2_b);
  return vt::add(ctx, x, vt::scale(ctx, y, 0.5f));
}

vt::Tensor* rel_shift(vt::Context* ctx, vt::Tensor* x) {
  if (x == nullptr) return nullptr;
  const int64_t L = x->ne[0], Tq = x->ne[1], H = x->ne[2], B = x->ne[3];
  vt::Tensor* padded = vt::concat(ctx, filled_cols(ctx, x, 1, 0.0f), x, 0);  // [L+1, Tq, H, B], contiguous
  vt::Tensor* r = vt::reshape_4d(ctx, padded, Tq, L + 1, H, B);
  vt::Tensor* v = vt::view_4d(ctx, r, Tq, L, H, B, r->nb[1], r->nb[2], r->nb[3], static_cast<size_t>(Tq) * r->nb[0]);
  return vt::reshape_4d(ctx, vt::cont(ctx, v), L, Tq, H, B);
}

vt::Tensor* rel_pos_mhsa(vt::Context* ctx, vt::Tensor* kv_in, vt::Tensor* pos_emb, const ConformerLayerWeights& w,
                         const ConformerBlockOptions& o, vt::Tensor* q_in, vt::Tensor* k_pre, vt::Tensor* v_pre) {
  const bool precomputed = k_pre != nullptr && v_pre != nullptr;
  vt::Tensor* q_src = precomputed ? kv_in : (q_in ? q_in : kv_in);
  const int64_t T_kv = precomputed ? k_pre->ne[1] : kv_in->ne[1];
  const int64_t T_q = q_src->ne[1], B = q_src->ne[2];
  const bool square = !precomputed && (q_in == nullptr || q_in == kv_in);
  const int64_t L = o.pos_proj ? o.pos_proj->ne[1] : pos_emb->ne[1];
  if (!square && L != T_q + T_kv - 1) {
    log(TRANSCRIBE_LOG_ERROR, "conformer rel_pos_mhsa: rectangular pos_emb length %lld != T_q + T_kv - 1 = %lld",
        static_cast<long long>(L), static_cast<long long>(T_q + T_kv - 1));
    return nullptr;
  }
  const int64_t H = o.n_heads, d = o.d_model, dh = d / H;
  const int64_t h = o.att_context_left, r = o.att_context_right;
  const bool window = o.att_mask_mode != 1 && h >= 0 && r >= 0;

  vt::Tensor* Q = linear(ctx, q_src, w.linear_q_w, w.linear_q_b);
  vt::Tensor* K = precomputed ? k_pre : linear(ctx, kv_in, w.linear_k_w, w.linear_k_b);
  vt::Tensor* V = precomputed ? v_pre : linear(ctx, kv_in, w.linear_v_w, w.linear_v_b);
  vt::Tensor* P = o.pos_proj;
  if (P == nullptr) {
    vt::Tensor* proj = vt::mul_mat(ctx, w.linear_pos_w, pos_emb);  // [d, L]
    P = vt::cont(ctx, vt::permute(ctx, vt::reshape_4d(ctx, proj, dh, H, L, 1), 0, 2, 1, 3));
  }
  Q = vt::reshape_4d(ctx, Q, dh, H, T_q, B);
  vt::Tensor* Qu = vt::permute(ctx, vt::add(ctx, Q, w.pos_bias_u), 0, 2, 1, 3);             // [dh, T_q, H, B]
  vt::Tensor* Qv = vt::cont(ctx, vt::permute(ctx, vt::add(ctx, Q, w.pos_bias_v), 0, 2, 1, 3));
  const float s = 1.0f / std::sqrt(static_cast<float>(dh));
  const bool flash = o.use_flash && square;
  // Flash attention reads the heads as permuted views (cast straight from them when it takes F16);
  // the products of the other path take them contiguous.
  const auto heads = [&](vt::Tensor* t) {
    vt::Tensor* v = vt::permute(ctx, vt::reshape_4d(ctx, t, dh, H, T_kv, B), 0, 2, 1, 3);
    return flash ? v : vt::cont(ctx, v);
  };
  vt::Tensor* Kh = heads(K);
  vt::Tensor* Vh = heads(V);
  if (flash) {
    vt::Type kv_type = vt::Type::F32;
    if (o.flash_kv_type == kFlashKvChoose) kv_type = w.linear_k_w->type == vt::Type::F32 ? vt::Type::F32 : vt::Type::F16;
    else kv_type = static_cast<vt::Type>(o.flash_kv_type);
    if (kv_type != vt::Type::F32) {
      Kh = vt::cast(ctx, Kh, kv_type);
      Vh = vt::cast(ctx, Vh, kv_type);
    }
  }
  vt::Tensor* Vt = flash ? nullptr : vt::cont(ctx, vt::transpose(ctx, Vh));  // [T_kv, dh, H, B]
  vt::Tensor* Quc = flash ? Qu : vt::cont(ctx, Qu);

  // The position scores of a query against every key read a band of table rows that moves with
  // the query, so a block of Tb queries needs T_kv + Tb - 1 rows, not all L: the scores, masks and
  // probabilities are built one block of queries at a time and only the outputs are joined.
  // Padded to the window (with E columns of -inf in front and F behind) the table has
  // T_q + T_kv - 1 rows; block rows outside the real table are -inf.
  const int64_t E = window ? T_q - h - 1 : 0;
  const int64_t Tb = query_block(o, T_q, T_kv, H, B);
  const float ninf = -std::numeric_limits<float>::infinity();
  std::vector<vt::Tensor*> outs;
  for (int64_t q0 = 0; q0 < T_q; q0 += Tb) {
    const int64_t nq = std::min(Tb, T_q - q0), n = T_kv + nq - 1;
    const auto queries = [&](vt::Tensor* t) {
      return vt::view_4d(ctx, t, t->ne[0], nq, t->ne[2], t->ne[3], t->nb[1], t->nb[2], t->nb[3],
                         static_cast<size_t>(q0) * t->nb[1]);
    };
    vt::Tensor* Qv_b = queries(Qv);
    // Padded table rows [a, a + n) of this block: real rows [a - E, a + n - E) within [0, L).
    const int64_t a = T_q - q0 - nq, lo = a - E, hi = a + n - E;
    const int64_t m0 = std::clamp<int64_t>(lo, 0, L), m1 = std::clamp<int64_t>(hi, 0, L);
    vt::Tensor* BD = nullptr;
    if (m1 > m0) {
      vt::Tensor* rows = vt::view_4d(ctx, P, P->ne[0], m1 - m0, P->ne[2], P->ne[3], P->nb[1], P->nb[2], P->nb[3],
                                     static_cast<size_t>(m0) * P->nb[1]);
      BD = vt::mul_mat(ctx, rows, Qv_b);  // [m1 - m0, nq, H, B]
    }
    const int64_t front = std::clamp<int64_t>(-lo, 0, n), back = std::clamp<int64_t>(hi - L, 0, n);
    if (BD == nullptr) {
      BD = filled_cols(ctx, Qv_b, n, ninf);
    } else {
      if (front > 0) BD = vt::concat(ctx, filled_cols(ctx, BD, front, ninf), BD, 0);
      if (back > 0) BD = vt::concat(ctx, BD, filled_cols(ctx, BD, back, ninf), 0);
    }
    BD = rel_shift(ctx, BD);
    if (BD == nullptr) return nullptr;
    // The first T_kv columns, read in place by the masks, the scale or the scores that take them.
    BD = vt::view_4d(ctx, BD, T_kv, nq, H, B, BD->nb[1], BD->nb[2], BD->nb[3], 0);
    if (o.att_mask_mode == 1 && o.chunked_mask) BD = vt::add(ctx, BD, queries(o.chunked_mask));
    if (o.pad_mask) BD = vt::add(ctx, BD, o.pad_mask);
    vt::Tensor* Qu_b = flash ? queries(Quc) : vt::cont(ctx, queries(Quc));
    if (flash) {
      vt::Tensor* mask = vt::cast(ctx, vt::scale(ctx, BD, s), vt::Type::F16);
      outs.push_back(vt::flash_attn_ext(ctx, Qu_b, Kh, Vh, mask, s, 0.0f, 0.0f));  // [dh, H, nq, B]
    } else {
      vt::Tensor* scores = vt::add(ctx, vt::mul_mat(ctx, Kh, Qu_b), BD);  // [T_kv, nq, H, B]
      vt::Tensor* probs = vt::soft_max_ext(ctx, scores, nullptr, s, 0.0f);
      outs.push_back(vt::cont(ctx, vt::permute(ctx, vt::mul_mat(ctx, Vt, probs), 0, 2, 1, 3)));
    }
  }
  // Joined pairwise, so that each output is copied about log2(blocks) times.
  while (outs.size() > 1) {
    std::vector<vt::Tensor*> joined;
    for (size_t i = 0; i + 1 < outs.size(); i += 2) joined.push_back(vt::concat(ctx, outs[i], outs[i + 1], 2));
    if (outs.size() % 2) joined.push_back(outs.back());
    outs = std::move(joined);
  }
  vt::Tensor* out = outs.front();
  out = vt::reshape_3d(ctx, vt::cont(ctx, out), d, T_q, B);
  return linear(ctx, out, w.linear_out_w, w.linear_out_b);
}

vt::Tensor* conformer_conv_module(vt::Context* ctx, vt::Tensor* x, const ConformerLayerWeights& w,
                                  const ConformerBlockOptions& o) {
  const int64_t d = o.d_model, T = x->ne[1], B = x->ne[2];
  vt::Tensor* y = nullptr;
  if (o.conv.direct_pointwise) {
    vt::Tensor* p = mul_mat_f32acc(ctx, vt::reshape_2d(ctx, w.pointwise1_w, d, 2 * d), x);
    if (w.pointwise1_b) p = vt::add(ctx, p, w.pointwise1_b);
    y = vt::cont(ctx, vt::transpose(ctx, vt::glu(ctx, p, vt::GluOp::Sigmoid, true)));  // [T, d, B]
  } else {
    vt::Tensor* xt = vt::cont(ctx, vt::transpose(ctx, x));
    vt::Tensor* p = conv1d(ctx, vt::reshape_3d(ctx, w.pointwise1_w, 1, d, 2 * d), xt, 1, 0, 1);  // [T, 2d, B]
    if (w.pointwise1_b) p = vt::add(ctx, p, vt::reshape_3d(ctx, w.pointwise1_b, 1, 2 * d, 1));
    vt::Tensor* a = vt::view_3d(ctx, p, T, d, B, p->nb[1], p->nb[2], 0);
    vt::Tensor* g = vt::view_3d(ctx, p, T, d, B, p->nb[1], p->nb[2], static_cast<size_t>(d) * p->nb[1]);
    y = vt::mul(ctx, vt::cont(ctx, a), vt::sigmoid(ctx, vt::cont(ctx, g)));
  }
  if (o.conv_pad_mask) y = vt::mul(ctx, y, o.conv_pad_mask);

  int a = o.conv_context_left, b = o.conv_context_right;
  if (a < 0 || b < 0) a = b = (o.conv_kernel - 1) / 2;
  int pad = a;
  if (a != b) {
    if (o.time_in) y = vt::concat(ctx, o.time_in, y, 0);
    else if (a > 0) y = vt::concat(ctx, filled_cols(ctx, y, a, 0.0f), y, 0);
    if (o.time_in && o.time_out && o.graph) {
      vt::Tensor* last = vt::view_3d(ctx, y, a, d, B, y->nb[1], y->nb[2], static_cast<size_t>(y->ne[0] - a) * y->nb[0]);
      vt::build_forward_expand(o.graph, vt::cpy(ctx, vt::cont(ctx, last), o.time_out));
    }
    if (b > 0) y = vt::concat(ctx, y, filled_cols(ctx, y, b, 0.0f), 0);
    pad = 0;
  }
  if (o.conv.direct_depthwise) {
    vt::Tensor* k = vt::reshape_4d(ctx, w.depthwise_w, o.conv_kernel, 1, 1, d);
    if (k->type != vt::Type::F32) k = vt::cast(ctx, k, vt::Type::F32);
    y = vt::conv_2d_dw_direct(ctx, k, vt::reshape_4d(ctx, y, y->ne[0], 1, d, B), 1, 1, pad, 0, 1, 1);
    y = vt::reshape_3d(ctx, y, y->ne[0], d, B);
  } else {
    y = conv1d_depthwise(ctx, vt::reshape_3d(ctx, w.depthwise_w, o.conv_kernel, 1, d), y, 1, pad, 1);
  }
  if (w.depthwise_b) y = vt::add(ctx, y, vt::reshape_3d(ctx, w.depthwise_b, 1, d, 1));
  if (o.conv_norm_is_layer_norm) {
    y = vt::cont(ctx, vt::transpose(ctx, norm_affine(ctx, vt::cont(ctx, vt::transpose(ctx, y)), w.conv_ln_w, w.conv_ln_b)));
  } else {
    y = channel_scale_shift(ctx, y, w.bn_scale, w.bn_shift);
  }
  y = vt::silu(ctx, y);
  vt::Tensor* yt = vt::cont(ctx, vt::transpose(ctx, y));  // [d, T, B]
  if (o.conv.direct_pointwise) return linear(ctx, yt, vt::reshape_2d(ctx, w.pointwise2_w, d, d), w.pointwise2_b);
  vt::Tensor* p = conv1d(ctx, vt::reshape_3d(ctx, w.pointwise2_w, 1, d, d), y, 1, 0, 1);
  if (w.pointwise2_b) p = vt::add(ctx, p, vt::reshape_3d(ctx, w.pointwise2_b, 1, d, 1));
  return vt::cont(ctx, vt::transpose(ctx, p));
}

vt::Tensor* conformer_block(vt::Context* ctx, vt::Tensor* x, vt::Tensor* pos_emb, const ConformerLayerWeights& w,
                            const ConformerBlockOptions& o, const BlockTap* tap) {
  const auto tapped = [&](const char* stage, vt::Tensor* t) {
    if (tap && tap->fn && t) tap->fn(tap->user, stage, t);
    return t;
  };
  x = tapped("after_ff1", conformer_ffn_half(ctx, x, w.ff1_norm_w, w.ff1_norm_b, w.ff1_l1_w, w.ff1_l1_b, w.ff1_l2_w,
                                             w.ff1_l2_b));
  vt::Tensor* n = norm_affine(ctx, x, w.att_norm_w, w.att_norm_b);
  vt::Tensor* att = nullptr;
  if (o.channel_in == nullptr) {
    att = rel_pos_mhsa(ctx, n, pos_emb, w, o, nullptr, nullptr, nullptr);
  } else if (o.k_in && o.v_in) {
    vt::Tensor* K = vt::concat(ctx, o.k_in, linear(ctx, n, w.linear_k_w, w.linear_k_b), 1);
    vt::Tensor* V = vt::concat(ctx, o.v_in, linear(ctx, n, w.linear_v_w, w.linear_v_b), 1);
    if (o.k_out && o.v_out && o.graph) {
      write_cache_tail(ctx, o.graph, K, o.k_out);
      write_cache_tail(ctx, o.graph, V, o.v_out);
    }
    att = rel_pos_mhsa(ctx, n, pos_emb, w, o, nullptr, K, V);
  } else {
    vt::Tensor* kv = vt::concat(ctx, o.channel_in, n, 1);
    if (o.channel_out && o.graph) write_cache_tail(ctx, o.graph, kv, o.channel_out);
    att = rel_pos_mhsa(ctx, kv, pos_emb, w, o, n, nullptr, nullptr);
  }
  if (att == nullptr) return nullptr;
  x = tapped("after_attn", vt::add(ctx, x, att));
  vt::Tensor* conv = conformer_conv_module(ctx, norm_affine(ctx, x, w.conv_norm_w, w.conv_norm_b), w, o);
  x = tapped("after_conv", vt::add(ctx, x, conv));
  x = tapped("after_ff2", conformer_ffn_half(ctx, x, w.ff2_norm_w, w.ff2_norm_b, w.ff2_l1_w, w.ff2_l1_b, w.ff2_l2_w,
                                             w.ff2_l2_b));
  return tapped("out", norm_affine(ctx, x, w.out_norm_w, w.out_norm_b));
}

}  // namespace transcribe
