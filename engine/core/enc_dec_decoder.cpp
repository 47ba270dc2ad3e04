// The blocks of a pre-norm transformer decoder over a key/value cache.
#include "enc_dec_decoder.h"

#include <tuple>

#include "log.h"
#include "nn.h"
#include "tensor/ops.h"

namespace transcribe {
namespace {

vt::Tensor* feed_forward(vt::Context* ctx, const EncDecDecoderLayer& d, bool relu, vt::Tensor* x) {
  vt::Tensor* h = affine(ctx, d.ff_in_w, d.ff_in_b, layer_norm(ctx, x, d.norm_ff_w, d.norm_ff_b));
  return affine(ctx, d.ff_out_w, d.ff_out_b, relu ? vt::relu(ctx, h) : vt::silu(ctx, h));
}

size_t row_bytes(const vt::Tensor* cache, const AttentionHeads& a) {
  return static_cast<size_t>(a.D) * vt::element_size(cache);
}

}  // namespace

void add_cross_rows(vt::Context* ctx, vt::Graph* graph, const std::vector<EncDecDecoderLayer>& layers,
                    const DecoderKvCache& kv, vt::Tensor* enc, int64_t D) {
  const int64_t n = D * enc->ne[1];
  for (size_t l = 0; l < layers.size(); ++l) {
    const EncDecDecoderLayer& d = layers[l];
    for (auto [w, b, cache] : {std::tuple{d.cross_k_w, d.cross_k_b, kv.k_cross}, std::tuple{d.cross_v_w, d.cross_v_b, kv.v_cross}}) {
      vt::Tensor* dst = vt::view_1d(ctx, cache, n, l * static_cast<size_t>(n) * vt::element_size(cache));
      vt::build_forward_expand(graph, vt::cpy(ctx, affine(ctx, w, b, enc), dst));
    }
  }
}

CrossRowsGraph cross_rows_graph(vt::Context* ctx, const std::vector<EncDecDecoderLayer>& layers,
                                const DecoderKvCache& kv, int64_t D, int32_t T_enc, const char* family) {
  CrossRowsGraph g;
  if (ctx == nullptr || T_enc <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "%s cross_kv: invalid arg (ctx=%p, T_enc=%d)", family, static_cast<void*>(ctx), T_enc);
    return g;
  }
  g.encoder_out = vt::new_tensor_2d(ctx, vt::Type::F32, D, T_enc);
  vt::set_name(g.encoder_out, "dec.encoder_out");
  vt::set_input(g.encoder_out);
  vt::Graph* graph = vt::new_graph_custom(ctx, 4096, false);
  if (graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "%s cross_kv: ggml_new_graph_custom failed", family);
    return g;
  }
  add_cross_rows(ctx, graph, layers, kv, g.encoder_out, D);
  g.graph = graph;
  return g;
}

CrossRowsGraph cross_rows_graph_batched(vt::Context* ctx, const std::vector<EncDecDecoderLayer>& layers,
                                        const DecoderKvCache& kv, int64_t D, int32_t T_max, int32_t B) {
  CrossRowsGraph g;
  if (ctx == nullptr || T_max <= 0 || B <= 0) return g;
  g.encoder_out = vt::new_tensor_3d(ctx, vt::Type::F32, D, T_max, B);
  vt::set_name(g.encoder_out, "dec.encoder_out");
  vt::set_input(g.encoder_out);
  vt::Graph* graph = vt::new_graph_custom(ctx, 8192, false);
  if (graph == nullptr) return g;
  add_cross_rows(ctx, graph, layers, kv, vt::reshape_2d(ctx, g.encoder_out, D, int64_t{T_max} * B), D);
  g.graph = graph;
  return g;
}

vt::Tensor* decoder_cross_attention(vt::Context* ctx, vt::Tensor* h, const DecoderKvCache& kv,
                                    const EncDecDecoderLayer& d, const AttentionHeads& a, int32_t l, int32_t T_enc,
                                    bool flash) {
  vt::Tensor* q = split_heads(ctx, affine(ctx, d.cross_q_w, d.cross_q_b, h), a);
  const size_t first = static_cast<size_t>(l) * static_cast<size_t>(T_enc);
  vt::Tensor* att = scaled_attention(ctx, q, cached_heads(ctx, kv.k_cross, a, T_enc, first),
                                     cached_heads(ctx, kv.v_cross, a, T_enc, first), nullptr, a, flash);
  return affine(ctx, d.cross_out_w, d.cross_out_b, att);
}

DecoderBlockOut decoder_block(vt::Context* ctx, vt::Graph* graph, const EncDecDecoderLayer& d,
                              const EncDecDecoderShape& s, const DecoderKvCache& kv, vt::Tensor* x, int32_t l,
                              int64_t n_kv, vt::Tensor* mask, int32_t T_enc, bool flash, const CacheRowStore& store) {
  const AttentionHeads& a = s.heads;
  DecoderBlockOut o;
  vt::Tensor* h = layer_norm(ctx, x, d.norm_self_w, d.norm_self_b);
  const size_t first = static_cast<size_t>(l) * static_cast<size_t>(kv.n_ctx);
  vt::build_forward_expand(graph, store(kv.k_self, affine(ctx, d.self_k_w, d.self_k_b, h), first));
  vt::build_forward_expand(graph, store(kv.v_self, affine(ctx, d.self_v_w, d.self_v_b, h), first));
  vt::Tensor* q = split_heads(ctx, affine(ctx, d.self_q_w, d.self_q_b, h), a);
  vt::Tensor* att = scaled_attention(ctx, q, cached_heads(ctx, kv.k_self, a, n_kv, first),
                                     cached_heads(ctx, kv.v_self, a, n_kv, first), mask, a, flash);
  o.self = affine(ctx, d.self_out_w, d.self_out_b, att);
  x = vt::add(ctx, x, o.self);
  o.cross = decoder_cross_attention(ctx, layer_norm(ctx, x, d.norm_cross_w, d.norm_cross_b), kv, d, a, l, T_enc, flash);
  x = vt::add(ctx, x, o.cross);
  o.ffn = feed_forward(ctx, d, s.relu, x);
  o.x = vt::add(ctx, x, o.ffn);
  return o;
}

vt::Tensor* batched_step_blocks(vt::Context* ctx, vt::Graph* graph, const std::vector<EncDecDecoderLayer>& layers,
                                const EncDecDecoderShape& s, const DecoderKvCache& kv, vt::Tensor* x, int64_t n_kv,
                                int64_t T_max, int64_t B, vt::Tensor* kv_idx, vt::Tensor* self_mask,
                                vt::Tensor* cross_mask) {
  const AttentionHeads& a = s.heads;
  // A block's rows of every sequence as [hd, rows, H, B], sequence b `per_seq` rows after b − 1.
  const auto per_sequence = [&](vt::Tensor* cache, int64_t rows, size_t per_seq, size_t first) {
    const size_t es = vt::element_size(cache), rb = row_bytes(cache, a);
    return vt::view_4d(ctx, cache, a.hd, rows, a.H, B, rb, static_cast<size_t>(a.hd) * es, per_seq * rb, first * rb);
  };
  const auto queries = [&](vt::Tensor* q) {  // [D, B] → [hd, 1, H, B]
    return vt::permute(ctx, vt::reshape_4d(ctx, q, a.hd, a.H, 1, B), 0, 2, 1, 3);
  };
  const size_t n_ctx = static_cast<size_t>(kv.n_ctx), T = static_cast<size_t>(T_max), Bz = static_cast<size_t>(B);
  for (size_t l = 0; l < layers.size(); ++l) {
    const EncDecDecoderLayer& d = layers[l];
    vt::Tensor* h = layer_norm(ctx, x, d.norm_self_w, d.norm_self_b);
    const size_t self_first = l * Bz * n_ctx;
    for (auto [w, b, cache] : {std::tuple{d.self_k_w, d.self_k_b, kv.k_self}, std::tuple{d.self_v_w, d.self_v_b, kv.v_self}}) {
      const size_t rb = row_bytes(cache, a);
      vt::Tensor* dst = vt::view_3d(ctx, cache, a.D, kv.n_ctx, B, rb, n_ctx * rb, self_first * rb);
      vt::Tensor* src = vt::reshape_3d(ctx, affine(ctx, w, b, h), a.D, 1, B);
      vt::build_forward_expand(graph, vt::set_rows(ctx, dst, src, kv_idx));
    }
    vt::Tensor* att = scaled_attention(ctx, queries(affine(ctx, d.self_q_w, d.self_q_b, h)),
                                       per_sequence(kv.k_self, n_kv, n_ctx, self_first),
                                       per_sequence(kv.v_self, n_kv, n_ctx, self_first), self_mask, a, true);
    x = vt::add(ctx, x, affine(ctx, d.self_out_w, d.self_out_b, att));
    const size_t cross_first = l * Bz * T;
    vt::Tensor* cq = affine(ctx, d.cross_q_w, d.cross_q_b, layer_norm(ctx, x, d.norm_cross_w, d.norm_cross_b));
    att = scaled_attention(ctx, queries(cq), per_sequence(kv.k_cross, T_max, T, cross_first),
                           per_sequence(kv.v_cross, T_max, T, cross_first), cross_mask, a, true);
    x = vt::add(ctx, x, affine(ctx, d.cross_out_w, d.cross_out_b, att));
    x = vt::add(ctx, x, feed_forward(ctx, d, s.relu, x));
  }
  return x;
}

}  // namespace transcribe
