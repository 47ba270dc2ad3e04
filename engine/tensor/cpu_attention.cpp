// Tiled attention with an online softmax: per (query tile, head, sequence) the scores of one key
// tile are computed as a small matrix product, masked, exponentiated against the running maximum
// and folded into the output, so the full score matrix never exists. The keys past the last one
// that the mask shows to some query of the tile are left out (they would add exact zeros), and a
// step of a few queries reads F16 keys and values where they are instead of converting the head's
// whole cache first.
#include <algorithm>
#include <cmath>

#include "tensor/context_impl.h"
#include "tensor/cpu_ops.h"
#include "tensor/op_params.h"
#include "tensor/vec.h"

namespace vt {
namespace {

constexpr int64_t kTileQ = 64;  // a multiple of 8
constexpr int64_t kTileK = 128;
constexpr int64_t kMinTileQueries = 8;  // fewer queries: scores by dot products

struct Dims {
  int64_t d, dv, nq, nkv, h, hkv, b, bk;
  bool direct;  // F16 keys and values read in place by a few-query step
};

bool f16_rows(const Tensor* t) { return t->type == Type::F16 && t->nb[0] == sizeof(uint16_t) && t->nb[1] % sizeof(uint16_t) == 0; }

Dims dims_of(const Tensor* dst) {
  const Tensor* q = dst->src[0];
  const Tensor* k = dst->src[1];
  const Tensor* v = dst->src[2];
  const bool direct = q->ne[1] < kMinTileQueries && f16_rows(k) && f16_rows(v);
  return {q->ne[0], v->ne[0], q->ne[1], k->ne[1], q->ne[2], k->ne[2], q->ne[3], k->ne[3], direct};
}

size_t per_thread_floats(const Dims& d) {
  const int64_t converted = d.direct ? 0 : d.nkv * d.d + d.nkv * d.dv;
  return static_cast<size_t>(converted + 2 * d.d * kTileQ + 2 * kTileK * kTileQ + 2 * kTileQ * d.dv + 3 * kTileQ +
                             kTileK) + 16;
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

  // Scores are kept transposed (keys as rows, queries as columns): the key rows multiply the
  // transposed query tile directly, and the softmax of each query runs down a column, which is
  // elementwise work across a key row.
  float* w = reinterpret_cast<float*>(p.wdata + align_up(per_thread_floats(d) * sizeof(float), 64) * p.ith);
  float* kr = w;                                  // [nkv x d]: keys of the loaded head as F32 (not direct)
  float* vr = kr + (d.direct ? 0 : d.nkv * d.d);  // [nkv x dv]
  float* qt = vr + (d.direct ? 0 : d.nkv * d.dv);  // [d x kTileQ]: scaled queries, transposed
  float* qrows = qt + d.d * kTileQ;  // [kTileQ x d]: the same queries as rows (few-query tiles)
  float* st = qrows + d.d * kTileQ;  // [kTileK x kTileQ]: scores, then probabilities
  float* o = st + kTileK * kTileQ;   // [kTileQ x dv]
  float* ot = o + kTileQ * d.dv;     // [kTileQ x dv]: the key tile's share of o
  float* mx = ot + kTileQ * d.dv;    // running maximum per query
  float* sum = mx + kTileQ;          // running sum per query
  float* corr = sum + kTileQ;        // per query: the factor of its output after a tile
  float* srow = corr + kTileQ;       // [kTileK]: one query's scores of the tile
  float* mtile = srow + kTileK;      // [kTileQ x kTileK]: the tile's mask rows as F32

  // F32 keys and values with contiguous elements are read where they are (rows ld floats apart);
  // other layouts and types are converted per head into kr and vr.
  const auto in_place = [](const Tensor* t) {
    return t->type == Type::F32 && t->nb[0] == sizeof(float) && t->nb[1] % sizeof(float) == 0;
  };
  const bool k_in_place = in_place(k), v_in_place = in_place(v);
  const int64_t k_ld = k_in_place ? static_cast<int64_t>(k->nb[1] / sizeof(float)) : d.d;
  const int64_t v_ld = v_in_place ? static_cast<int64_t>(v->nb[1] / sizeof(float)) : d.dv;
  const float* kh = kr;  // the keys and values of the loaded head
  const float* vh = vr;
  const uint16_t* kh16 = nullptr;  // the same, read in place (direct)
  const uint16_t* vh16 = nullptr;
  const int64_t k_ld16 = static_cast<int64_t>(k->nb[1] / sizeof(uint16_t));
  const int64_t v_ld16 = static_cast<int64_t>(v->nb[1] / sizeof(uint16_t));

  const int64_t q_tiles = (d.nq + kTileQ - 1) / kTileQ;
  int64_t lo, hi;
  int64_t loaded_h = -1, loaded_b = -1;
  // Jobs are taken one query tile at a time; with a single tile per head (a decoding step) the
  // heads that share keys and values are taken together, so that their keys are converted once.
  // Read in place, the keys are shared by nothing: one head a job, so that more threads have work.
  const int64_t chunk = q_tiles == 1 && !d.direct ? d.h / d.hkv : 1;
  while (p.next_chunk(q_tiles * d.h * d.b, chunk, &lo, &hi)) {
   for (int64_t job = lo; job < hi; ++job) {
    const int64_t qt_index = job % q_tiles, h = (job / q_tiles) % d.h, b = job / (q_tiles * d.h);
    const int64_t hk = h / (d.h / d.hkv), bk = b / (d.b / d.bk);
    if (d.direct) {
      kh16 = reinterpret_cast<const uint16_t*>(row_ptr(k, 0, hk, bk));
      vh16 = reinterpret_cast<const uint16_t*>(row_ptr(v, 0, hk, bk));
    } else if (hk != loaded_h || bk != loaded_b) {
      if (k_in_place) kh = reinterpret_cast<const float*>(row_ptr(k, 0, hk, bk));
      else
        for (int64_t j = 0; j < d.nkv; ++j) row_elems_to_f32(k, row_ptr(k, j, hk, bk), kr + j * d.d, d.d);
      if (v_in_place) vh = reinterpret_cast<const float*>(row_ptr(v, 0, hk, bk));
      else
        for (int64_t j = 0; j < d.nkv; ++j) row_elems_to_f32(v, row_ptr(v, j, hk, bk), vr + j * d.dv, d.dv);
      loaded_h = hk;
      loaded_b = bk;
    }
    const int64_t iq0 = qt_index * kTileQ, nq = std::min(kTileQ, d.nq - iq0);
    const float slope = alibi_slope(max_bias, d.h, h);
    for (int64_t i = 0; i < nq; ++i) {
      const char* qr = row_ptr(q, iq0 + i, h, b);
      for (int64_t c = 0; c < d.d; ++c) {
        const float v = *reinterpret_cast<const float*>(qr + c * q->nb[0]) * scale;
        qt[c * kTileQ + i] = v;
        qrows[i * d.d + c] = v;
      }
      mx[i] = -INFINITY;
      sum[i] = 0.0f;
    }
    // The score product takes whole vectors of 8 queries: the columns past the last query are
    // zero queries, whose scores nothing reads.
    const int64_t nq_padded = (nq + 7) / 8 * 8;
    for (int64_t c = 0; c < d.d; ++c) std::fill(qt + c * kTileQ + nq, qt + c * kTileQ + nq_padded, 0.0f);
    std::fill(o, o + nq * d.dv, 0.0f);
    for (int64_t j0 = 0; j0 < d.nkv; j0 += kTileK) {
      int64_t nk = std::min(kTileK, d.nkv - j0);
      if (mask) {
        // The keys after the last one some query sees add exact zeros to every sum: they are left
        // out, in whole groups of 8 so that the vector sums keep their grouping (a tile that no
        // query sees at all leaves the running sums as they are).
        int64_t seen = 0;
        for (int64_t i = 0; i < nq; ++i) {
          float* mi = mtile + i * kTileK;
          row_elems_to_f32(mask, row_ptr(mask, iq0 + i, h % mask->ne[2], b % mask->ne[3]) + j0 * mask->nb[0], mi, nk);
          int64_t last = nk;
          while (last > seen && mi[last - 1] == -INFINITY) --last;
          seen = std::max(seen, last);
        }
        if (slope > 0.0f) {
          if (seen == 0) continue;
          nk = std::min(nk, (seen + 7) / 8 * 8);
        }
      }
      if (nq >= kMinTileQueries) {
        tile_gemm(nk, nq_padded, d.d, kh + j0 * k_ld, k_ld, 1, qt, kTileQ, st, kTileQ, false);
      } else if (d.direct) {  // a step of one or a few tokens on F16 keys: dot products along the head dimension
        for (int64_t j = 0; j < nk; ++j)
          for (int64_t i = 0; i < nq; ++i) st[j * kTileQ + i] = dot_f16_f32(kh16 + (j0 + j) * k_ld16, qrows + i * d.d, d.d);
      } else {
        for (int64_t j = 0; j < nk; ++j)
          for (int64_t i = 0; i < nq; ++i) st[j * kTileQ + i] = dot_row(Type::F32, kh + (j0 + j) * k_ld, qrows + i * d.d, d.d);
      }
      // Capped and masked in place, the mask read one query row at a time.
      if (softcap != 0.0f)
        for (int64_t j = 0; j < nk; ++j)
          for (int64_t i = 0; i < nq; ++i) st[j * kTileQ + i] = softcap * std::tanh(st[j * kTileQ + i]);
      if (mask)
        for (int64_t i = 0; i < nq; ++i)
          for (int64_t j = 0; j < nk; ++j) st[j * kTileQ + i] += slope * mtile[i * kTileK + j];
      if (nq >= kMinTileQueries) {
        // The online softmax across the tile's queries (its columns), several at once.
        softmax_columns(st, nk, nq, kTileQ, mx, sum, corr);
      } else {
        // A few queries: each one's scores are gathered into a row, exponentiated along the keys
        // against the running maximum and written back as probabilities.
        for (int64_t i = 0; i < nq; ++i) {
          for (int64_t j = 0; j < nk; ++j) srow[j] = st[j * kTileQ + i];
          float top = mx[i];
          for (int64_t j = 0; j < nk; ++j) top = std::max(top, srow[j]);
          corr[i] = 1.0f;
          if (top == -INFINITY) {  // every key so far is hidden from this query
            for (int64_t j = 0; j < nk; ++j) st[j * kTileQ + i] = 0.0f;
            continue;
          }
          corr[i] = mx[i] == -INFINITY ? 0.0f : std::exp(mx[i] - top);
          sum[i] = sum[i] * corr[i] + exp_shifted_sum(srow, nk, top);
          mx[i] = top;
          for (int64_t j = 0; j < nk; ++j) st[j * kTileQ + i] = srow[j];
        }
      }
      // The tile's weighted values are summed apart and then added, as its weights were: a sum
      // carried through every key in one chain would round once per key, and over the 1500 keys
      // of a 30 s window that error shows in every block after it.
      if (d.direct)
        tile_gemm_f16b(nq, d.dv, nk, st, 1, kTileQ, vh16 + j0 * v_ld16, v_ld16, ot, d.dv);
      else
        tile_gemm(nq, d.dv, nk, st, 1, kTileQ, vh + j0 * v_ld, v_ld, ot, d.dv, false);
      for (int64_t i = 0; i < nq; ++i)
        for (int64_t c = 0; c < d.dv; ++c) o[i * d.dv + c] = o[i * d.dv + c] * corr[i] + ot[i * d.dv + c];
    }
    for (int64_t i = 0; i < nq; ++i) {
      float* out = reinterpret_cast<float*>(row_ptr(dst, h, iq0 + i, b));
      const float inv = sum[i] > 0.0f ? 1.0f / sum[i] : 0.0f;
      for (int64_t c = 0; c < d.dv; ++c) out[c] = o[i * d.dv + c] * inv;
    }
   }
  }
}

}  // namespace vt
