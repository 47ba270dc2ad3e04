// Block attention with Shaw relative positions, the attention of the granite conformer.
#include <cmath>

#include "conformer.h"
#include "log.h"
#include "tensor/ops.h"

namespace transcribe::granite_conformer {

vt::Tensor* shaw_block_attn(vt::Context* ctx, vt::Tensor* x, vt::Tensor* zero_pad, vt::Tensor* dist,
                            vt::Tensor* block_mask, const ShawAttnWeights& w, int n_heads, int d_head, float eps,
                            int block, int n_blocks, int t_enc) {
  const int64_t c = block, nb = n_blocks, H = n_heads, dh = d_head, T_pad = c * nb, B = x->ne[2];
  vt::Tensor* s = vt::mul(ctx, vt::norm(ctx, x, eps), w.norm_w);
  if (w.norm_b) s = vt::add(ctx, s, w.norm_b);
  if (t_enc < T_pad) {
    if (zero_pad == nullptr) {
      log(TRANSCRIBE_LOG_ERROR, "granite_conformer::shaw_block_attn: zero_pad is null but T_pad > T_enc");
      return nullptr;
    }
    s = vt::concat(ctx, s, zero_pad, 1);
  }
  vt::Tensor* q = vt::mul_mat(ctx, w.query_w, s);  // [H·dh, T_pad, B]
  vt::Tensor* kv = vt::mul_mat(ctx, w.kv_w, s);    // [2·H·dh, T_pad, B]
  const int64_t hd = H * dh;
  vt::Tensor* k = vt::cont(ctx, vt::view_3d(ctx, kv, hd, T_pad, B, kv->nb[1], kv->nb[2], 0));
  vt::Tensor* v = vt::cont(ctx, vt::view_3d(ctx, kv, hd, T_pad, B, kv->nb[1], kv->nb[2], static_cast<size_t>(hd) * kv->nb[0]));
  const auto blocks = [&](vt::Tensor* t) { return vt::reshape_4d(ctx, t, dh, H, c, nb * B); };
  const auto heads = [&](vt::Tensor* t) { return vt::cont(ctx, vt::permute(ctx, blocks(t), 0, 2, 1, 3)); };  // [dh, c, H, nb·B]
  vt::Tensor* qh = heads(q);
  vt::Tensor* kh = heads(k);
  vt::Tensor* vh = heads(v);

  vt::Tensor* rel = vt::reshape_3d(ctx, vt::get_rows(ctx, w.rel_table, vt::reshape_1d(ctx, dist, c * c)), dh, c, c);
  vt::Tensor* F = vt::mul_mat(ctx, rel, blocks(vt::cont(ctx, q)));      // [c_key, H, c_query, nb·B]
  F = vt::cont(ctx, vt::permute(ctx, F, 0, 2, 1, 3));                   // [c_key, c_query, H, nb·B]
  vt::Tensor* scores = vt::add(ctx, vt::mul_mat(ctx, kh, qh), F);
  scores = vt::scale(ctx, scores, 1.0f / std::sqrt(static_cast<float>(dh)));
  scores = vt::add(ctx, scores, vt::reshape_4d(ctx, block_mask, c, c, 1, nb * B));
  vt::Tensor* probs = vt::soft_max(ctx, scores);
  vt::Tensor* out = vt::mul_mat(ctx, vt::cont(ctx, vt::transpose(ctx, vh)), probs);  // [dh, c, H, nb·B]
  out = vt::reshape_3d(ctx, vt::cont(ctx, vt::permute(ctx, out, 0, 2, 1, 3)), hd, T_pad, B);
  if (t_enc < T_pad) out = vt::cont(ctx, vt::view_3d(ctx, out, hd, t_enc, B, out->nb[1], out->nb[2], 0));
  out = vt::mul_mat(ctx, w.out_w, out);
  return w.out_b ? vt::add(ctx, out, w.out_b) : out;
}

}  // namespace transcribe::granite_conformer
