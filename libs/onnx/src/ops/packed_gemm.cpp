// The packed single-precision product for processors with 512-bit vectors: B is packed into
// panels of kCols columns (zero-filled past the matrix), A is read in place in whole tiles of
// kRows rows (a last partial tile and a transposed A packed into panels of kRows rows), and a
// register tile of kRows x kCols sums one pass of products over the depth before it meets C. OpenBLAS as built here runs its 256-bit kernels on such
// processors, at half the arithmetic width.
#include <algorithm>
#include <iterator>

#include <immintrin.h>

#include "../fuse.h"
#include "conv_geometry.h"
#include "gemm.h"
#include "matvec.h"
#include "movement.h"
#include "util.h"

namespace vonnx::detail {
namespace {

constexpr int64_t kRows = kPackedTileRows;     // 12 rows: 24 of the 32 vector registers
constexpr int64_t kCols = kPackedTileColumns;  // 32 columns: two vectors
constexpr int64_t kDepth = 320;       // most products summed per pass: a B panel of 40 KiB in L1
constexpr int64_t kChunk = 16;        // products summed in registers before they join the tile's total

// Rows [i0, i0 + rows) and depth [p0, p0 + depth) of op(A) as panels of kRows: panel r holds
// depth groups of kRows values, rows past the end zero. Element (i, p) of op(A) is at
// a[i * lda + p], or at a[p * lda + i] when transposed.
void pack_a(bool trans, const float* a, int64_t lda, int64_t i0, int64_t rows, int64_t p0, int64_t depth, float* out) {
  for (int64_t r = 0; r < rows; r += kRows) {
    const int64_t valid = std::min(kRows, rows - r);
    float* panel = out + r * depth;
    if (trans) {
      for (int64_t p = 0; p < depth; ++p) {
        const float* src = a + (p0 + p) * lda + i0 + r;
        float* dst = panel + p * kRows;
        for (int64_t i = 0; i < valid; ++i) dst[i] = src[i];
        for (int64_t i = valid; i < kRows; ++i) dst[i] = 0.0f;
      }
    } else {
      for (int64_t i = 0; i < kRows; ++i) {
        float* dst = panel + i;
        if (i < valid) {
          const float* src = a + (i0 + r + i) * lda + p0;
          for (int64_t p = 0; p < depth; ++p) dst[p * kRows] = src[p];
        } else {
          for (int64_t p = 0; p < depth; ++p) dst[p * kRows] = 0.0f;
        }
      }
    }
  }
}

// Lanes [lo, hi) of a 16-lane mask (clipped to the vector).
__mmask16 lanes(int64_t lo, int64_t hi) {
  lo = std::clamp<int64_t>(lo, 0, 16);
  hi = std::clamp<int64_t>(hi, lo, 16);
  return static_cast<__mmask16>(((1u << hi) - 1) & ~((1u << lo) - 1));
}

// Columns [j0, j0 + cols) and depth [p0, p0 + depth) of op(B) as panels of kCols: panel c holds
// depth rows of kCols values, columns past the end zero.
__attribute__((target("avx512f"))) void pack_matrix(bool trans, const float* b, int64_t ldb, int64_t j0, int64_t cols,
                                                    int64_t p0, int64_t depth, float* out) {
  for (int64_t c = 0; c < cols; c += kCols) {
    const int64_t valid = std::min(kCols, cols - c);
    float* panel = out + c * depth;
    if (trans) {  // element (p, j) at b[j * ldb + p]
      for (int64_t j = 0; j < kCols; ++j) {
        if (j < valid) {
          const float* src = b + (j0 + c + j) * ldb + p0;
          for (int64_t p = 0; p < depth; ++p) panel[p * kCols + j] = src[p];
        } else {
          for (int64_t p = 0; p < depth; ++p) panel[p * kCols + j] = 0.0f;
        }
      }
    } else {
      const __mmask16 lo = lanes(0, valid), hi = lanes(0, valid - 16);
      // Rows of B lie far apart: the next panel's part of each row is fetched into L2 while the
      // tiles work on this one.
      const bool next = j0 + c + 2 * kCols <= ldb;
      for (int64_t p = 0; p < depth; ++p) {
        const float* src = b + (p0 + p) * ldb + j0 + c;
        if (next) {
          _mm_prefetch(reinterpret_cast<const char*>(src + kCols), _MM_HINT_T1);
          _mm_prefetch(reinterpret_cast<const char*>(src + kCols + 16), _MM_HINT_T1);
        }
        _mm512_storeu_ps(panel + p * kCols, _mm512_maskz_loadu_ps(lo, src));
        _mm512_storeu_ps(panel + p * kCols + 16, _mm512_maskz_loadu_ps(hi, src + 16));
      }
    }
  }
}

// The same panels for the unfolded columns of a 1-D convolution without writing them out: row p
// is (channel p / K, tap p % K), column j reads input position j * stride + tap * dilation - pad.
__attribute__((target("avx512f"))) void pack_unfolded(const float* image, const ConvGeometry& g, int64_t j0,
                                                      int64_t cols, int64_t p0, int64_t depth, float* out) {
  const int64_t taps = g.kernel[2], stride = g.stride[2], in = g.in[2];
  const __m512i evens = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
  const __m512i strided = _mm512_mullo_epi32(_mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
                                             _mm512_set1_epi32(static_cast<int>(stride)));
  int64_t channel = p0 / taps, tap = p0 % taps;
  for (int64_t p = 0; p < depth; ++p, tap = tap + 1 == taps ? 0 : tap + 1, channel += tap == 0) {
    const int64_t offset = tap * g.dilation[2] - g.pad_begin[2];
    const float* plane = image + channel * in;
    if (tap == 0 && stride <= 2) {
      // The next panel's input of this channel, fetched into L2 while the tiles work on this one
      // (channels lie far apart; the taps after the first read the same lines).
      const float* ahead = plane + (j0 + cols) * stride + offset;
      for (int64_t line = 0; line < 2 * stride + 1; ++line) {
        _mm_prefetch(reinterpret_cast<const char*>(ahead + 16 * line), _MM_HINT_T1);
      }
    }
    for (int64_t c = 0; c < cols; c += kCols) {
      float* dst = out + c * depth + p * kCols;
      const int64_t first = j0 + c, end = std::min(kCols, cols - c);  // panel columns [0, end) exist
      for (int64_t half = 0; half < kCols; half += 16) {
        const int64_t j = first + half;  // output column of lane 0
        const int64_t q = j * stride + offset;  // its input position
        // Lanes that exist and read inside the input: t < end - half and 0 <= q + t * stride < in.
        // Most vectors lie wholly inside and load without masks.
        const bool whole = half + 16 <= end && q >= 0;
        __m512 v;
        if (stride == 1) {
          v = whole && q + 16 <= in ? _mm512_loadu_ps(plane + q)
                                    : _mm512_maskz_loadu_ps(lanes(-q, std::min(end - half, in - q)), plane + q);
        } else if (stride == 2) {
          // Lane t reads q + 2t: the even elements of the 32 values from q, each loaded where it is inside.
          if (whole && q + 32 <= in) {
            v = _mm512_permutex2var_ps(_mm512_loadu_ps(plane + q), evens, _mm512_loadu_ps(plane + q + 16));
          } else {
            const __m512 a = _mm512_maskz_loadu_ps(lanes(-q, in - q), plane + q);
            const __m512 b = _mm512_maskz_loadu_ps(lanes(-q - 16, in - q - 16), plane + q + 16);
            v = _mm512_maskz_mov_ps(lanes(0, end - half), _mm512_permutex2var_ps(a, evens, b));
          }
        } else if (whole && q + 15 * stride < in) {
          v = _mm512_mask_i32gather_ps(_mm512_setzero_ps(), 0xffff, strided, plane + q, 4);
        } else {
          alignas(64) float lane[16];
          for (int64_t t = 0; t < 16; ++t) {
            const int64_t at = q + t * stride;
            lane[t] = t < end - half && at >= 0 && at < in ? plane[at] : 0.0f;
          }
          v = _mm512_load_ps(lane);
        }
        _mm512_store_ps(dst + half, v);
      }
    }
  }
}

// C tile (rows x cols of at most kRows x kCols) = alpha * A rows * B panel + (beta == 0 ? 0 :
// beta * C) (+ row_bias[i] on row i, + col_bias[j] on column j, when given). Row i of A starts
// at ap + i * row_step and moves depth_step per product: a panel of pack_a (row_step 1,
// depth_step kRows; rows past the end zero, their sums dropped) or kRows rows of a row-major
// matrix read in place (row_step lda, depth_step 1).
__attribute__((target("avx512f"))) void tile(int64_t depth, const float* ap, int64_t row_step, int64_t depth_step,
                                             const float* bp, float* c, int64_t ldc, int64_t rows, int64_t cols,
                                             float alpha, float beta, const float* row_bias, const float* col_bias) {
  // Four row pointers, each with the two rows after it at one and two row steps: the addresses
  // take the step as an index register, and the pointers and the step fit in registers beside
  // the tile's sums.
  const float* a[4] = {ap, ap + 3 * row_step, ap + 6 * row_step, ap + 9 * row_step};
  // The registers sum kChunk products at a time, and the chunks are summed in `total`: rounding
  // grows with the chunk length plus the number of chunks, not with the whole depth (a spectrum's
  // small bins are sums of large terms that cancel).
  alignas(64) float total[kRows * kCols];
  __m512 acc[kRows][2] = {};
  for (int64_t p0 = 0; p0 < depth; p0 += kChunk) {
#pragma GCC unroll 12
    for (int64_t i = 0; i < kRows; ++i) acc[i][0] = acc[i][1] = _mm512_setzero_ps();
    for (int64_t p = p0, end = std::min(depth, p0 + kChunk); p < end; ++p) {
      const __m512 b0 = _mm512_loadu_ps(bp);
      const __m512 b1 = _mm512_loadu_ps(bp + 16);
#pragma GCC unroll 12
      for (int64_t i = 0; i < kRows; ++i) {
        const __m512 av = _mm512_set1_ps(a[i / 3][(i % 3) * row_step]);
        acc[i][0] = _mm512_fmadd_ps(av, b0, acc[i][0]);
        acc[i][1] = _mm512_fmadd_ps(av, b1, acc[i][1]);
      }
      for (int r = 0; r < 4; ++r) a[r] += depth_step;
      bp += kCols;
    }
    if (p0 + kChunk >= depth) {  // the last chunk: the sum goes on from the registers
      if (p0 > 0) {
#pragma GCC unroll 12
        for (int64_t i = 0; i < kRows; ++i) {
          acc[i][0] = _mm512_add_ps(_mm512_load_ps(total + i * kCols), acc[i][0]);
          acc[i][1] = _mm512_add_ps(_mm512_load_ps(total + i * kCols + 16), acc[i][1]);
        }
      }
      break;
    }
#pragma GCC unroll 12
    for (int64_t i = 0; i < kRows; ++i) {
      float* t = total + i * kCols;
      if (p0 == 0) {
        _mm512_store_ps(t, acc[i][0]);
        _mm512_store_ps(t + 16, acc[i][1]);
      } else {
        _mm512_store_ps(t, _mm512_add_ps(_mm512_load_ps(t), acc[i][0]));
        _mm512_store_ps(t + 16, _mm512_add_ps(_mm512_load_ps(t + 16), acc[i][1]));
      }
    }
  }
  const __mmask16 lo = lanes(0, cols), hi = lanes(0, cols - 16);
  const __m512 va = _mm512_set1_ps(alpha);
  const __m512 vb = _mm512_set1_ps(beta);
  const __m512 bias0 = col_bias ? _mm512_maskz_loadu_ps(lo, col_bias) : _mm512_setzero_ps();
  const __m512 bias1 = col_bias ? _mm512_maskz_loadu_ps(hi, col_bias + 16) : _mm512_setzero_ps();
#pragma GCC unroll 12
  for (int64_t i = 0; i < kRows; ++i) {
    if (i >= rows) break;
    float* out = c + i * ldc;
    __m512 r0 = _mm512_mul_ps(va, acc[i][0]);
    __m512 r1 = _mm512_mul_ps(va, acc[i][1]);
    if (beta != 0.0f) {
      r0 = _mm512_fmadd_ps(vb, _mm512_maskz_loadu_ps(lo, out), r0);
      r1 = _mm512_fmadd_ps(vb, _mm512_maskz_loadu_ps(hi, out + 16), r1);
    }
    if (row_bias) {
      r0 = _mm512_add_ps(r0, _mm512_set1_ps(row_bias[i]));
      r1 = _mm512_add_ps(r1, _mm512_set1_ps(row_bias[i]));
    }
    if (col_bias) {
      r0 = _mm512_add_ps(r0, bias0);
      r1 = _mm512_add_ps(r1, bias1);
    }
    _mm512_mask_storeu_ps(out, lo, r0);
    _mm512_mask_storeu_ps(out + 16, hi, r1);
  }
}

}  // namespace

bool packed_sgemm_available() { return avx512_kernels(); }

namespace {

// C = alpha * op(A) * B + beta * C (+ row_bias[i] on row i, col_bias[j] on column j, when given),
// B given a panel at a time by panel(j0, cols, p0, depth, scratch): the panel's address, packed
// into scratch or already packed elsewhere.
// finish(j0, cols) is called once a panel's columns of C are complete, while they are in cache.
template <class PanelB, class Finish>
void packed_product(bool trans_a, int64_t m, int64_t n, int64_t k, float alpha, const float* a, int64_t lda,
                    const PanelB& panel, float beta, const float* row_bias, const float* col_bias, float* c,
                    int64_t ldc, const Finish& finish) {
  thread_local ScratchBuffer a_buffer, b_buffer;
  // The depth is cut into equal passes of at most kDepth: 400 products are two passes of 200, not
  // 320 and 80.
  const int64_t passes = (k + kDepth - 1) / kDepth;
  const int64_t pass_depth = (k + passes - 1) / passes;
  const int64_t row_tiles = (m + kRows - 1) / kRows;
  float* bp = b_buffer.floats(static_cast<size_t>(pass_depth * kCols));
  // A row-major A is read in place in whole tiles of kRows rows; the rows of a last partial tile
  // and a transposed A are packed once, pass after pass, each pass a panel of kRows rows after
  // another.
  const int64_t whole = trans_a ? 0 : m / kRows * kRows;  // rows read in place
  const int64_t packed_tiles = row_tiles - whole / kRows;
  float* ap = nullptr;
  if (packed_tiles > 0) {
    ap = a_buffer.floats(static_cast<size_t>(packed_tiles * kRows * k));
    for (int64_t p0 = 0; p0 < k; p0 += pass_depth) {
      pack_a(trans_a, a, lda, whole, m - whole, p0, std::min(pass_depth, k - p0), ap + p0 * packed_tiles * kRows);
    }
  }
  // One panel of B at a time, in L1, meets every row of A (in L2) pass after pass, so that each
  // tile of C is still in cache when the next pass adds onto it.
  for (int64_t j0 = 0; j0 < n; j0 += kCols) {
    const int64_t cols = std::min(kCols, n - j0);
    for (int64_t p0 = 0; p0 < k; p0 += pass_depth) {
      const int64_t depth = std::min(pass_depth, k - p0);
      const bool first = p0 == 0;  // later passes add onto the earlier ones
      const float* b = panel(j0, cols, p0, depth, bp);
      for (int64_t i0 = 0; i0 < m; i0 += kRows) {
        const bool in_place = i0 < whole;
        const float* rows = in_place ? a + i0 * lda + p0 : ap + p0 * packed_tiles * kRows + (i0 - whole) * depth;
        tile(depth, rows, in_place ? lda : 1, in_place ? 1 : kRows, b, c + i0 * ldc + j0, ldc, std::min(kRows, m - i0),
             cols, alpha, first ? beta : 1.0f, first && row_bias ? row_bias + i0 : nullptr,
             first && col_bias ? col_bias + j0 : nullptr);
      }
    }
    finish(j0, cols);
  }
}

constexpr auto kUnfinished = [](int64_t, int64_t) {};

// y[i] = x[i] Phi(x[i]) (the erf form of GELU) for n floats, within 2.7e-7 of max(1, |result|):
// Phi(-|x|) = erfc(|x| / sqrt 2) / 2 as 1 / (2 p(|x|)^16), p of degree 8 fitted to erfc^(-1/16)
// over [0, 5] (the error weighted by its effect on erfc), and Phi 1 or 0 from |x| = 9 on (so that
// -infinity gives NaN, as x Phi(x) does). A third of the work of the erf formula with its two
// ranges and exponential, which would otherwise take a good part of a convolution's time.
__attribute__((target("avx512f"))) void gelu_erf(const float* x, float* y, int64_t n) {
  constexpr float kP[] = {1.859948511e-07f, -1.445479329e-06f, 8.913853251e-06f, 4.742257676e-05f, 3.214678630e-05f,
                          3.285914816e-03f, 2.113733098e-02f, 4.986781354e-02f, 1.0f};
  const __m512 one = _mm512_set1_ps(1.0f), half = _mm512_set1_ps(0.5f), cap = _mm512_set1_ps(9.0f);
  for (int64_t i = 0; i < n; i += 16) {
    const __mmask16 m = n - i >= 16 ? static_cast<__mmask16>(0xffff) : static_cast<__mmask16>((1u << (n - i)) - 1);
    const __m512 v = _mm512_maskz_loadu_ps(m, x + i);
    // (The masked forms with every lane set are the plain instructions, without the compiler's
    // false warning about the plain ones' undefined source.)
    const __m512 a = _mm512_maskz_min_ps(0xffff, _mm512_abs_ps(v), cap);
    __m512 p = _mm512_set1_ps(kP[0]);
    for (size_t k = 1; k < std::size(kP); ++k) p = _mm512_fmadd_ps(p, a, _mm512_set1_ps(kP[k]));
    p = _mm512_mul_ps(p, p);
    p = _mm512_mul_ps(p, p);
    p = _mm512_mul_ps(p, p);
    p = _mm512_mul_ps(p, p);
    __m512 r = _mm512_maskz_rcp14_ps(0xffff, p);
    r = _mm512_fmadd_ps(r, _mm512_fnmadd_ps(p, r, one), r);  // one Newton step: 1 / p^16
    const __m512 tail = _mm512_maskz_mul_ps(_mm512_cmp_ps_mask(_mm512_abs_ps(v), cap, _CMP_LT_OQ), half, r);  // Phi(-|x|)
    const __m512 phi = _mm512_mask_sub_ps(tail, _mm512_cmp_ps_mask(v, _mm512_setzero_ps(), _CMP_GE_OQ), one, tail);
    _mm512_mask_storeu_ps(y + i, m, _mm512_mul_ps(v, phi));
  }
}

// Rows [0, filters) and columns [0, cols) of a panel (kCols floats a row) written transposed at
// output positions j0 onwards, plus the addend: whole 16 x 16 blocks in registers, the rest one
// by one.
__attribute__((target("avx512f"))) void write_transposed(const float* block, int64_t filters, int64_t cols, int64_t j0,
                                                         const TransposedSum& sum) {
  int64_t m0 = 0;
  for (; m0 + 16 <= filters; m0 += 16) {
    int64_t c0 = 0;
    for (; c0 + 16 <= cols; c0 += 16) {
      float* dst = sum.out + (j0 + c0) * sum.row + m0;
      transpose16(reinterpret_cast<const uint32_t*>(block + m0 * kCols + c0), kCols, reinterpret_cast<uint32_t*>(dst),
                  sum.row);
      const float* add = sum.addend + (j0 + c0) * sum.addend_row + m0 * sum.addend_column;
      for (int64_t i = 0; i < 16; ++i, dst += sum.row, add += sum.addend_row) {
        const __m512 a = sum.addend_column == 1 ? _mm512_loadu_ps(add) : _mm512_set1_ps(*add);
        _mm512_storeu_ps(dst, _mm512_add_ps(_mm512_loadu_ps(dst), a));
      }
    }
    for (; c0 < cols; ++c0) {
      for (int64_t m = m0; m < m0 + 16; ++m) {
        sum.out[(j0 + c0) * sum.row + m] =
            block[m * kCols + c0] + sum.addend[(j0 + c0) * sum.addend_row + m * sum.addend_column];
      }
    }
  }
  for (; m0 < filters; ++m0) {
    for (int64_t c = 0; c < cols; ++c) {
      sum.out[(j0 + c) * sum.row + m0] = block[m0 * kCols + c] + sum.addend[(j0 + c) * sum.addend_row + m0 * sum.addend_column];
    }
  }
}

}  // namespace

void packed_sgemm(bool trans_a, bool trans_b, int64_t m, int64_t n, int64_t k, float alpha, const float* a,
                  int64_t lda, const float* b, int64_t ldb, float beta, float* c, int64_t ldc) {
  packed_product(trans_a, m, n, k, alpha, a, lda,
                 [&](int64_t j0, int64_t cols, int64_t p0, int64_t depth, float* out) {
                   pack_matrix(trans_b, b, ldb, j0, cols, p0, depth, out);
                   return out;
                 },
                 beta, nullptr, nullptr, c, ldc, kUnfinished);
}

int64_t packed_panels_size(int64_t k, int64_t n) { return (n + kCols - 1) / kCols * kCols * k; }

void pack_panels(const float* b, int64_t k, int64_t n, float* panels) {
  for (int64_t j0 = 0; j0 < n; j0 += kCols) pack_matrix(false, b, n, j0, std::min(kCols, n - j0), 0, k, panels + j0 * k);
}

void packed_sgemm_panels(int64_t m, int64_t n, int64_t k, const float* a, int64_t lda, const float* panels,
                         const float* col_bias, float* c, int64_t ldc) {
  // A panel holds every depth row of its 32 columns in order, so each pass is a part of it.
  packed_product(false, m, n, k, 1.0f, a, lda,
                 [&](int64_t j0, int64_t, int64_t p0, int64_t, float*) { return panels + j0 * k + p0 * kCols; }, 0.0f,
                 nullptr, col_bias, c, ldc, kUnfinished);
}

void packed_conv1d(const ConvGeometry& g, const float* image, const float* weights, int64_t filters, const float* bias,
                   Activation act, int64_t first, int64_t last, float* out, const TransposedSum* sum) {
  const int64_t k = g.channels / g.group * g.kernel[2];
  const int64_t osize = g.out[2];
  note_product({filters, last - first, k, false, false});
  if (!sum && act != Activation::GeluErf) {
    // The tiles write the output in place, and each panel's columns are activated once complete.
    packed_product(false, filters, last - first, k, 1.0f, weights, k,
                   [&](int64_t j0, int64_t cols, int64_t p0, int64_t depth, float* panels) {
                     pack_unfolded(image, g, first + j0, cols, p0, depth, panels);
                     return panels;
                   },
                   0.0f, bias, nullptr, out + first, osize, [&](int64_t j0, int64_t cols) {
                     if (act == Activation::None) return;
                     for (int64_t m = 0; m < filters; ++m) activate(act, out + m * osize + first + j0, cols);
                   });
    return;
  }
  // Otherwise one panel of every filter at a time in a buffer of the thread, its tiles meeting C
  // there instead of in rows of the output far apart: GELU writes its rows to the output, or the
  // whole panel is activated in one call and written transposed with the sum.
  thread_local ScratchBuffer block_buffer;
  float* block = block_buffer.floats(static_cast<size_t>(filters * kCols));
  for (int64_t j0 = first; j0 < last; j0 += kCols) {
    const int64_t cols = std::min(kCols, last - j0);
    packed_product(false, filters, cols, k, 1.0f, weights, k,
                   [&](int64_t, int64_t n, int64_t p0, int64_t depth, float* panels) {
                     pack_unfolded(image, g, j0, n, p0, depth, panels);
                     return panels;
                   },
                   0.0f, bias, nullptr, block, kCols, kUnfinished);
    if (!sum) {
      for (int64_t m = 0; m < filters; ++m) gelu_erf(block + m * kCols, out + m * osize + j0, cols);
      continue;
    }
    if (act != Activation::None) {
      for (int64_t m = 0; m < filters; m += cols == kCols ? filters : 1) {  // a full panel in one call
        const int64_t count = cols == kCols ? filters * kCols : cols;
        if (act == Activation::GeluErf) {
          gelu_erf(block + m * kCols, block + m * kCols, count);
        } else {
          activate(act, block + m * kCols, count);
        }
      }
    }
    write_transposed(block, filters, cols, j0, *sum);
  }
}

}  // namespace vonnx::detail
