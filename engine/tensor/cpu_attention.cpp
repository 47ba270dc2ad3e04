// Tiled attention with an online softmax: per (query tile, head, sequence) the scores of one key
// tile are computed as a small matrix product, masked, exponentiated against the running maximum
// and folded into the output, so the full score matrix never exists. The keys past the last one
// that the mask shows to some query of the tile are left out (they would add exact zeros); a step of
// a few queries works on spans of keys, converting only a span's rows, and leaves out the spans the
// mask hides from every query.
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
// Fewer queries than a tile (a decoding step): the keys are cut into spans of this many, each
// span's share of the output computed apart (by whichever thread takes it) and the spans' shares
// merged in their order afterwards. The cut does not depend on the thread count, so neither do
// the results.
constexpr int64_t kSpanKeys = 128;

struct Dims {
  int64_t d, dv, nq, nkv, h, hkv, b, bk;
};

Dims dims_of(const Tensor* dst) {
  const Tensor* q = dst->src[0];
  const Tensor* k = dst->src[1];
  const Tensor* v = dst->src[2];
  return {q->ne[0], v->ne[0], q->ne[1], k->ne[1], q->ne[2], k->ne[2], q->ne[3], k->ne[3]};
}

bool few_queries(const Dims& d);
int64_t span_floats(const Dims& d);

size_t per_thread_floats(const Dims& d) {
  if (few_queries(d))  // a span's keys and values, the queries, one head's scores and a share
    return static_cast<size_t>(kSpanKeys * d.hkv * (d.d + d.dv) + d.h * d.nq * d.d + kSpanKeys * kTileQ + 2 * kSpanKeys +
                               span_floats(d)) + 16;
  return static_cast<size_t>(d.nkv * d.d + d.nkv * d.dv + 2 * d.d * kTileQ + 2 * kTileK * kTileQ + 2 * kTileQ * d.dv +
                             3 * kTileQ + kTileK) + 16;
}

bool few_queries(const Dims& d) { return d.nq < kMinTileQueries; }
int64_t key_spans(const Dims& d) { return (d.nkv + kSpanKeys - 1) / kSpanKeys; }
// A span's share of the output: per query its maximum score and sum, then its unscaled values.
int64_t span_floats(const Dims& d) { return d.nq * (d.dv + 2); }
size_t per_thread_bytes(const Dims& d) { return align_up(per_thread_floats(d) * sizeof(float), 64); }
size_t span_bytes(const Dims& d) {
  const int64_t spans = key_spans(d);
  return few_queries(d) && spans > 1 ? static_cast<size_t>(spans * d.h * d.b * span_floats(d)) * sizeof(float) : 0;
}

}  // namespace

size_t flash_attn_work_size(const Tensor* dst, int nth) {
  const Dims d = dims_of(dst);
  return per_thread_bytes(d) * static_cast<size_t>(nth) + span_bytes(d);
}

namespace {

// Whether the mask hides keys [j0, j0 + nk) from every query of sequence b, in every head's row.
bool hidden_span(const Tensor* mask, int64_t j0, int64_t nk, int64_t nq, int64_t b, float* mrow) {
  for (int64_t hm = 0; hm < mask->ne[2]; ++hm)
    for (int64_t i = 0; i < nq; ++i) {
      row_elems_to_f32(mask, row_ptr(mask, i, hm, b % mask->ne[3]) + j0 * mask->nb[0], mrow, nk);
      for (int64_t j = 0; j < nk; ++j)
        if (mrow[j] != -INFINITY) return false;
    }
  return true;
}

// A step of a few queries. Jobs are spans of kSpanKeys keys with every head: the span's keys and
// values are read once, whole rows at a time (converted to F32 into the thread's scratch unless
// they are F32 already), and each head's scores are dot products along the head dimension. With
// one span the result is written at once; otherwise each span's share (per head and query its
// maximum score, its sum and its unscaled values) goes to the scratch and, after a sync, the
// shares of every head are merged in the spans' order.
void flash_attn_few(const ComputeParams& p, Tensor* dst, const Dims& d, float scale, float max_bias, float softcap) {
  const Tensor* q = dst->src[0];
  const Tensor* k = dst->src[1];
  const Tensor* v = dst->src[2];
  const Tensor* mask = dst->src[3];
  const int64_t nq = d.nq, group = d.h / d.hkv, spans = key_spans(d);
  float* kr = reinterpret_cast<float*>(p.wdata + per_thread_bytes(d) * p.ith);  // [span x hkv x d]
  float* vr = kr + kSpanKeys * d.hkv * d.d;     // [span x hkv x dv]
  float* qrows = vr + kSpanKeys * d.hkv * d.dv;  // [h x nq x d]: the scaled queries
  float* st = qrows + d.h * nq * d.d;            // [span x kTileQ]: one head's scores, then weights
  float* srow = st + kSpanKeys * kTileQ;         // [span]: one query's scores
  float* mrow = srow + kSpanKeys;                // [span]: one mask row as F32
  float* share = mrow + kSpanKeys;               // one span's share when it is written out at once
  float* shares = reinterpret_cast<float*>(p.wdata + per_thread_bytes(d) * p.nth);
  // Keys and values are read in place when they are F32 with contiguous elements; otherwise a
  // span of them is converted, a key's heads in one go when they lie side by side.
  struct Side {
    const Tensor* t;
    int64_t width;  // elements per head
    float* scratch;
    bool in_place, rows_whole;
    int64_t rs, hs;  // floats between keys and between heads of what is read
  };
  const auto side = [&](const Tensor* t, int64_t width, float* scratch) {
    Side x{t, width, scratch, false, false, 0, 0};
    const size_t es = type_size(t->type);
    x.in_place = t->type == Type::F32 && t->nb[0] == sizeof(float) && t->nb[1] % sizeof(float) == 0 &&
                 t->nb[2] % sizeof(float) == 0;
    x.rows_whole = t->nb[0] == es && t->nb[2] == static_cast<size_t>(width) * es;
    x.rs = x.in_place ? static_cast<int64_t>(t->nb[1] / sizeof(float)) : d.hkv * width;
    x.hs = x.in_place ? static_cast<int64_t>(t->nb[2] / sizeof(float)) : width;
    return x;
  };
  const Side ks = side(k, d.d, kr), vs = side(v, d.dv, vr);
  // The span's keys (or values) from j0 on, nk of them, of sequence bk.
  const auto load = [&](const Side& x, int64_t j0, int64_t nk, int64_t bk) -> const float* {
    if (x.in_place) return reinterpret_cast<const float*>(row_ptr(x.t, j0, 0, bk));
    for (int64_t j = 0; j < nk; ++j) {
      if (x.rows_whole) {
        row_elems_to_f32(x.t, row_ptr(x.t, j0 + j, 0, bk), x.scratch + j * x.rs, d.hkv * x.width);
        continue;
      }
      for (int64_t hk = 0; hk < d.hkv; ++hk)
        row_elems_to_f32(x.t, row_ptr(x.t, j0 + j, hk, bk), x.scratch + j * x.rs + hk * x.hs, x.width);
    }
    return x.scratch;
  };
  int64_t lo, hi;
  while (p.next_chunk(spans * d.b, 1, &lo, &hi)) {
    const int64_t span = lo % spans, b = lo / spans, bk = b / (d.b / d.bk);
    const int64_t j0 = span * kSpanKeys, nk = std::min(kSpanKeys, d.nkv - j0);
    if (mask && max_bias == 0.0f && spans > 1 && hidden_span(mask, j0, nk, nq, b, mrow)) {
      // A span the mask hides from every query (the unwritten rows of a cache) adds nothing: its
      // share says so without its keys being read.
      for (int64_t h = 0; h < d.h; ++h) {
        float* sh = shares + ((b * spans + span) * d.h + h) * span_floats(d);
        std::fill(sh, sh + nq, -INFINITY);
      }
      continue;
    }
    const float* kt = load(ks, j0, nk, bk);
    const float* vt = load(vs, j0, nk, bk);
    for (int64_t h = 0; h < d.h; ++h) {
      const int64_t hk = h / group;
      const float slope = alibi_slope(max_bias, d.h, h);
      float* qh = qrows + h * nq * d.d;
      for (int64_t i = 0; i < nq; ++i) {
        const char* qr = row_ptr(q, i, h, b);
        for (int64_t c = 0; c < d.d; ++c) qh[i * d.d + c] = *reinterpret_cast<const float*>(qr + c * q->nb[0]) * scale;
      }
      for (int64_t j = 0; j < nk; ++j)
        for (int64_t i = 0; i < nq; ++i)
          st[j * kTileQ + i] = dot_row(Type::F32, kt + j * ks.rs + hk * ks.hs, qh + i * d.d, d.d);
      if (softcap != 0.0f)
        for (int64_t j = 0; j < nk; ++j)
          for (int64_t i = 0; i < nq; ++i) st[j * kTileQ + i] = softcap * std::tanh(st[j * kTileQ + i]);
      if (mask)
        for (int64_t i = 0; i < nq; ++i) {
          row_elems_to_f32(mask, row_ptr(mask, i, h % mask->ne[2], b % mask->ne[3]) + j0 * mask->nb[0], mrow, nk);
          for (int64_t j = 0; j < nk; ++j) st[j * kTileQ + i] += slope * mrow[j];
        }
      // This head's share: per query the span's maximum and sum, and its values weighted by
      // exp(score - maximum).
      float* out_share = spans > 1 ? shares + ((b * spans + span) * d.h + h) * span_floats(d) : share;
      float* mx = out_share;
      float* sum = out_share + nq;
      float* o = out_share + 2 * nq;
      for (int64_t i = 0; i < nq; ++i) {
        for (int64_t j = 0; j < nk; ++j) srow[j] = st[j * kTileQ + i];
        float top = -INFINITY;
        for (int64_t j = 0; j < nk; ++j) top = std::max(top, srow[j]);
        mx[i] = top;
        sum[i] = 0.0f;
        if (top == -INFINITY) {  // every key of the span is hidden from this query
          for (int64_t j = 0; j < nk; ++j) st[j * kTileQ + i] = 0.0f;
          continue;
        }
        sum[i] = exp_shifted_sum(srow, nk, top);
        for (int64_t j = 0; j < nk; ++j) st[j * kTileQ + i] = srow[j];
      }
      tile_gemm(nq, d.dv, nk, st, 1, kTileQ, vt + hk * vs.hs, vs.rs, o, d.dv, false);
      if (spans > 1) continue;
      for (int64_t i = 0; i < nq; ++i) {
        float* out = reinterpret_cast<float*>(row_ptr(dst, h, i, b));
        const float inv = sum[i] > 0.0f ? 1.0f / sum[i] : 0.0f;
        for (int64_t c = 0; c < d.dv; ++c) out[c] = o[i * d.dv + c] * inv;
      }
    }
  }
  if (spans == 1 || !p.sync()) return;
  // Per (head, sequence) the spans' shares, in their order, scaled to the largest maximum.
  while (p.next_chunk(d.h * d.b, 1, &lo, &hi, 1)) {
    const int64_t h = lo % d.h, b = lo / d.h;
    const auto share_of = [&](int64_t span) { return shares + ((b * spans + span) * d.h + h) * span_floats(d); };
    for (int64_t i = 0; i < nq; ++i) {
      float top = -INFINITY;
      for (int64_t span = 0; span < spans; ++span) top = std::max(top, share_of(span)[i]);
      float* out = reinterpret_cast<float*>(row_ptr(dst, h, i, b));
      std::fill(out, out + d.dv, 0.0f);
      if (top == -INFINITY) continue;  // every key is hidden from this query
      float total = 0.0f;
      for (int64_t span = 0; span < spans; ++span) {
        const float* sh = share_of(span);
        if (sh[i] == -INFINITY) continue;
        const float f = std::exp(sh[i] - top);
        total += sh[nq + i] * f;
        const float* os = sh + 2 * nq + i * d.dv;
        for (int64_t c = 0; c < d.dv; ++c) out[c] += os[c] * f;
      }
      const float inv = total > 0.0f ? 1.0f / total : 0.0f;
      for (int64_t c = 0; c < d.dv; ++c) out[c] *= inv;
    }
  }
}

}  // namespace

void forward_flash_attn(const ComputeParams& p, Tensor* dst) {
  const Tensor* q = dst->src[0];
  const Tensor* k = dst->src[1];
  const Tensor* v = dst->src[2];
  const Tensor* mask = dst->src[3];
  const float max_bias = param_f32(dst, 1), softcap = param_f32(dst, 2);
  const float scale = softcap != 0.0f ? param_f32(dst, 0) / softcap : param_f32(dst, 0);
  const Dims d = dims_of(dst);
  if (few_queries(d)) return flash_attn_few(p, dst, d, scale, max_bias, softcap);

  // Scores are kept transposed (keys as rows, queries as columns): the key rows multiply the
  // transposed query tile directly, and the softmax of each query runs down a column, which is
  // elementwise work across a key row.
  float* w = reinterpret_cast<float*>(p.wdata + per_thread_bytes(d) * p.ith);
  float* kr = w;                     // [nkv x d]: keys of the loaded head as F32
  float* vr = kr + d.nkv * d.d;      // [nkv x dv]
  float* qt = vr + d.nkv * d.dv;     // [d x kTileQ]: scaled queries, transposed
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

  const int64_t q_tiles = (d.nq + kTileQ - 1) / kTileQ;
  int64_t lo, hi;
  int64_t loaded_h = -1, loaded_b = -1;
  // Jobs are taken one query tile at a time; with a single tile per head (a decoding step) the
  // heads that share keys and values are taken together, so that their keys are converted once.
  const int64_t chunk = q_tiles == 1 ? d.h / d.hkv : 1;
  while (p.next_chunk(q_tiles * d.h * d.b, chunk, &lo, &hi)) {
   for (int64_t job = lo; job < hi; ++job) {
    const int64_t qt_index = job % q_tiles, h = (job / q_tiles) % d.h, b = job / (q_tiles * d.h);
    const int64_t hk = h / (d.h / d.hkv), bk = b / (d.b / d.bk);
    if (hk != loaded_h || bk != loaded_b) {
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
      } else {  // a step of one or a few tokens: dot products along the head dimension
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
