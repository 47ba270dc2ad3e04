// Tiled attention with an online softmax: per (query tile, head, sequence) the scores of one key
// tile are computed as a small matrix product, masked, exponentiated against the running maximum
// and folded into the output, so the full score matrix never exists.
#include <algorithm>
#include <cmath>

#include "tensor/context_impl.h"
#include "tensor/cpu_ops.h"
#include "tensor/op_params.h"
#include "tensor/vec.h"

namespace vt {
namespace {

constexpr int64_t kTileQ = 64;
constexpr int64_t kTileK = 128;

struct Dims {
  int64_t d, dv, nq, nkv, h, hkv, b, bk;
};

Dims dims_of(const Tensor* dst) {
  const Tensor* q = dst->src[0];
  const Tensor* k = dst->src[1];
  const Tensor* v = dst->src[2];
  return {q->ne[0], v->ne[0], q->ne[1], k->ne[1], q->ne[2], k->ne[2], q->ne[3], k->ne[3]};
}

size_t per_thread_floats(const Dims& d) {
  return static_cast<size_t>(d.d * d.nkv + d.nkv * d.dv + kTileQ * d.d + kTileQ * kTileK + kTileQ * d.dv +
                             2 * kTileQ + kTileK) + 16;
}

// Row j of k or v (any of F32/F16) as F32.
void load_row(const Tensor* t, int64_t j, int64_t h, int64_t b, float* out) {
  row_to_f32(t->type, row_ptr(t, j, h, b), out, t->ne[0]);
}

}  // namespace

size_t flash_attn_work_size(const Tensor* dst, int nth) {
  return align_up(per_thread_floats(dims_of(dst)) * sizeof(float), 64) * static_cast<size_t>(nth);
}

void forward_flash_attn(const ComputeParams& p, Tensor* dst) {
  const Tensor* q = dst->src[0];
  const Tensor* k = dst->src[1];
  const Tensor* v = dst->src[2];
  const Tensor* mask = dst->src[3];
  const float max_bias = param_f32(dst, 1), softcap = param_f32(dst, 2);
  const float scale = softcap != 0.0f ? param_f32(dst, 0) / softcap : param_f32(dst, 0);
  const Dims d = dims_of(dst);

  float* w = reinterpret_cast<float*>(p.wdata + align_up(per_thread_floats(d) * sizeof(float), 64) * p.ith);
  float* kt = w;                   // [d x nkv]: keys transposed
  float* vv = kt + d.d * d.nkv;    // [nkv x dv]
  float* qs = vv + d.nkv * d.dv;   // [kTileQ x d]: scaled queries
  float* s = qs + kTileQ * d.d;    // [kTileQ x kTileK]: scores, then probabilities
  float* o = s + kTileQ * kTileK;  // [kTileQ x dv]
  float* mx = o + kTileQ * d.dv;
  float* sum = mx + kTileQ;
  float* mrow = sum + kTileQ;      // [kTileK] one mask row as F32
  std::vector<float> krow(static_cast<size_t>(d.d));

  const int64_t q_tiles = (d.nq + kTileQ - 1) / kTileQ;
  int64_t lo, hi;
  split_range(q_tiles * d.h * d.b, p.ith, p.nth, &lo, &hi);
  int64_t loaded_h = -1, loaded_b = -1;
  for (int64_t job = lo; job < hi; ++job) {
    const int64_t qt = job % q_tiles, h = (job / q_tiles) % d.h, b = job / (q_tiles * d.h);
    const int64_t hk = h / (d.h / d.hkv), bk = b / (d.b / d.bk);
    if (hk != loaded_h || bk != loaded_b) {
      for (int64_t j = 0; j < d.nkv; ++j) {
        load_row(k, j, hk, bk, krow.data());
        for (int64_t c = 0; c < d.d; ++c) kt[c * d.nkv + j] = krow[c];
        load_row(v, j, hk, bk, vv + j * d.dv);
      }
      loaded_h = hk;
      loaded_b = bk;
    }
    const int64_t iq0 = qt * kTileQ, nq = std::min(kTileQ, d.nq - iq0);
    const float slope = alibi_slope(max_bias, d.h, h);
    for (int64_t i = 0; i < nq; ++i) {
      const float* qr = reinterpret_cast<const float*>(row_ptr(q, iq0 + i, h, b));
      for (int64_t c = 0; c < d.d; ++c) qs[i * d.d + c] = *reinterpret_cast<const float*>(
          reinterpret_cast<const char*>(qr) + c * q->nb[0]) * scale;
      mx[i] = -INFINITY;
      sum[i] = 0.0f;
    }
    std::fill(o, o + nq * d.dv, 0.0f);
    for (int64_t j0 = 0; j0 < d.nkv; j0 += kTileK) {
      const int64_t nk = std::min(kTileK, d.nkv - j0);
      tile_gemm(nq, nk, d.d, qs, d.d, kt + j0, d.nkv, s, kTileK, false);
      for (int64_t i = 0; i < nq; ++i) {
        float* si = s + i * kTileK;
        if (softcap != 0.0f)
          for (int64_t j = 0; j < nk; ++j) si[j] = softcap * std::tanh(si[j]);
        if (mask) {
          const char* mr = row_ptr(mask, iq0 + i, h % mask->ne[2], b % mask->ne[3]) + j0 * mask->nb[0];
          row_to_f32(mask->type, mr, mrow, nk);
          for (int64_t j = 0; j < nk; ++j) si[j] += slope * mrow[j];
        }
        float tile_max = -INFINITY;
        for (int64_t j = 0; j < nk; ++j) tile_max = std::max(tile_max, si[j]);
        const float new_max = std::max(mx[i], tile_max);
        if (new_max == -INFINITY) {  // everything so far is masked
          std::fill(si, si + nk, 0.0f);
          continue;
        }
        const float corr = mx[i] == -INFINITY ? 0.0f : std::exp(mx[i] - new_max);
        const float tile_sum = exp_shifted_sum(si, nk, new_max);
        if (corr != 1.0f)
          for (int64_t c = 0; c < d.dv; ++c) o[i * d.dv + c] *= corr;
        sum[i] = sum[i] * corr + tile_sum;
        mx[i] = new_max;
      }
      tile_gemm(nq, d.dv, nk, s, kTileK, vv + j0 * d.dv, d.dv, o, d.dv, true);
    }
    for (int64_t i = 0; i < nq; ++i) {
      float* out = reinterpret_cast<float*>(row_ptr(dst, h, iq0 + i, b));
      const float inv = sum[i] > 0.0f ? 1.0f / sum[i] : 0.0f;
      for (int64_t c = 0; c < d.dv; ++c) out[c] = o[i * d.dv + c] * inv;
    }
  }
}

}  // namespace vt
