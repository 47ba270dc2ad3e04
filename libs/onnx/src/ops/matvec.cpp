// Matrix-vector products. Rows of a matrix meet the vector eight at a time, each row's products
// summed in one vector register and the eight reduced at the end; a row vector times a matrix sums
// a block of columns in registers down the whole depth. Both stream their matrix once.
#include "matvec.h"

#include <algorithm>
#include <atomic>

#include <immintrin.h>

#include "../parallel.h"
#include "gemm.h"

namespace vonnx::detail {
namespace {

enum class Isa { Portable, Avx2, Avx512 };

std::atomic<MatvecKernels> g_kernels{MatvecKernels::Widest};
std::atomic<int64_t> g_portable_calls{0};

Isa isa() {
  static const Isa widest = __builtin_cpu_supports("avx512f")                                     ? Isa::Avx512
                            : __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? Isa::Avx2
                                                                                                : Isa::Portable;
  switch (g_kernels.load(std::memory_order_relaxed)) {
    case MatvecKernels::Portable: return Isa::Portable;
    case MatvecKernels::Avx2: return widest == Isa::Portable ? Isa::Portable : Isa::Avx2;
    case MatvecKernels::Widest: break;
  }
  return widest;
}

// The least work worth a thread of its own: 512 KiB of matrix, some ten microseconds from cache
// (a small model's weights stay there), which a wake-up of the other threads would eat.
constexpr int64_t kFloatsPerThread = int64_t{1} << 17;
constexpr int64_t kRowBlock = 8;  // rows summed together
// Rows ahead of the block that are fetched into L1 while it is summed (the next block): the
// hardware's prefetch alone leaves a single thread well short of the memory's bandwidth.
constexpr int64_t kAhead = kRowBlock;
constexpr int64_t kColumnBlock = 64;  // columns of a row vector times a row-major matrix summed in registers
constexpr int64_t kPanel = kPackedTileColumns;

void rows_portable(int64_t i0, int64_t i1, std::span<const MatvecTerm> terms, const float* bias, float* y) {
  for (int64_t i = i0; i < i1; ++i) {
    float s = 0.0f;
    for (const MatvecTerm& t : terms) {
      const float* row = t.a + i * t.lda;
      for (int64_t p = 0; p < t.k; ++p) s += row[p] * t.x[p];
    }
    y[i] = bias ? s + bias[i] : s;
  }
}

__attribute__((target("avx512f"))) float sum16(__m512 v) {
  alignas(64) float lanes[16];
  _mm512_store_ps(lanes, v);
  float s = 0.0f;
  for (float x : lanes) s += x;
  return s;
}

__attribute__((target("avx512f"))) void rows_avx512(int64_t i0, int64_t i1, std::span<const MatvecTerm> terms,
                                                    const float* bias, float* y) {
  for (int64_t i = i0; i < i1; i += kRowBlock) {
    const int64_t count = std::min(kRowBlock, i1 - i);
    __m512 s[kRowBlock];
    for (int64_t r = 0; r < kRowBlock; ++r) s[r] = _mm512_setzero_ps();
    for (const MatvecTerm& t : terms) {
      const float* row[kRowBlock];
      for (int64_t r = 0; r < kRowBlock; ++r) row[r] = t.a + (i + std::min(r, count - 1)) * t.lda;  // past the end: the last row again
      int64_t p = 0;
      for (; p + 16 <= t.k; p += 16) {
        const __m512 xv = _mm512_loadu_ps(t.x + p);
#pragma GCC unroll 8
        for (int64_t r = 0; r < kRowBlock; ++r) {
          _mm_prefetch(reinterpret_cast<const char*>(row[r] + kAhead * t.lda + p), _MM_HINT_T0);
          s[r] = _mm512_fmadd_ps(_mm512_loadu_ps(row[r] + p), xv, s[r]);
        }
      }
      if (p < t.k) {
        const __mmask16 m = static_cast<__mmask16>((1u << (t.k - p)) - 1);
        const __m512 xv = _mm512_maskz_loadu_ps(m, t.x + p);
#pragma GCC unroll 8
        for (int64_t r = 0; r < kRowBlock; ++r) s[r] = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(m, row[r] + p), xv, s[r]);
      }
    }
    for (int64_t r = 0; r < count; ++r) {
      const float v = sum16(s[r]);
      y[i + r] = bias ? v + bias[i + r] : v;
    }
  }
}

// The lanes [0, n) of an 8-lane vector, n clipped to [0, 8], as a mask for maskload / maskstore.
__attribute__((target("avx2"))) __m256i lanes8(int64_t n) {
  const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(std::clamp<int64_t>(n, 0, 8))), index);
}

__attribute__((target("avx2,fma"))) float sum8(__m256 v) {
  const __m128 h = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  const __m128 q = _mm_add_ps(h, _mm_movehl_ps(h, h));
  return _mm_cvtss_f32(_mm_add_ss(q, _mm_movehdup_ps(q)));
}

__attribute__((target("avx2,fma"))) void rows_avx2(int64_t i0, int64_t i1, std::span<const MatvecTerm> terms,
                                                   const float* bias, float* y) {
  for (int64_t i = i0; i < i1; i += kRowBlock) {
    const int64_t count = std::min(kRowBlock, i1 - i);
    __m256 s[kRowBlock];
    for (int64_t r = 0; r < kRowBlock; ++r) s[r] = _mm256_setzero_ps();
    for (const MatvecTerm& t : terms) {
      const float* row[kRowBlock];
      for (int64_t r = 0; r < kRowBlock; ++r) row[r] = t.a + (i + std::min(r, count - 1)) * t.lda;
      int64_t p = 0;
      for (; p + 8 <= t.k; p += 8) {
        const __m256 xv = _mm256_loadu_ps(t.x + p);
#pragma GCC unroll 8
        for (int64_t r = 0; r < kRowBlock; ++r) {
          if (p % 16 == 0) _mm_prefetch(reinterpret_cast<const char*>(row[r] + kAhead * t.lda + p), _MM_HINT_T0);
          s[r] = _mm256_fmadd_ps(_mm256_loadu_ps(row[r] + p), xv, s[r]);
        }
      }
      if (p < t.k) {
        const __m256i m = lanes8(t.k - p);
        const __m256 xv = _mm256_maskload_ps(t.x + p, m);
#pragma GCC unroll 8
        for (int64_t r = 0; r < kRowBlock; ++r) s[r] = _mm256_fmadd_ps(_mm256_maskload_ps(row[r] + p, m), xv, s[r]);
      }
    }
    for (int64_t r = 0; r < count; ++r) {
      const float v = sum8(s[r]);
      y[i + r] = bias ? v + bias[i + r] : v;
    }
  }
}

// A packed matrix: each block of kPackedRowBlock rows is its depth, rounded up to whole runs of
// kRun columns, of runs of kPackedRowBlock * kRun floats.
constexpr int64_t kRun = 16;
constexpr int64_t kRunFloats = kPackedRowBlock * kRun;
// Runs fetched ahead of the one summed (8 KiB): a stream read from start to end still leaves a
// single thread short of the bandwidth with the hardware's prefetch alone.
constexpr int64_t kRunsAhead = 8;

int64_t run_count(int64_t depth) { return (depth + kRun - 1) / kRun; }
int64_t block_floats(int64_t depth) { return run_count(depth) * kRunFloats; }

void packed_portable(int64_t b0, int64_t b1, int64_t rows, int64_t depth, const float* packed, const float* x,
                     const float* bias, float* y) {
  for (int64_t b = b0; b < b1; ++b) {
    const float* block = packed + b * block_floats(depth);
    for (int64_t r = 0; r < kPackedRowBlock && b * kPackedRowBlock + r < rows; ++r) {
      float s = 0.0f;
      for (int64_t p = 0; p < depth; ++p) s += block[(p / kRun) * kRunFloats + r * kRun + p % kRun] * x[p];
      const int64_t i = b * kPackedRowBlock + r;
      y[i] = bias ? s + bias[i] : s;
    }
  }
}

__attribute__((target("avx512f"))) void packed_avx512(int64_t b0, int64_t b1, int64_t rows, int64_t depth,
                                                      const float* packed, const float* x, const float* bias, float* y) {
  const int64_t runs = run_count(depth);
  const __mmask16 tail = static_cast<__mmask16>((1u << (depth - (runs - 1) * kRun)) - 1);
  for (int64_t b = b0; b < b1; ++b) {
    const float* a = packed + b * block_floats(depth);
    __m512 s[kPackedRowBlock];
    for (int64_t r = 0; r < kPackedRowBlock; ++r) s[r] = _mm512_setzero_ps();
    for (int64_t c = 0; c < runs; ++c, a += kRunFloats) {
      const __m512 xv = _mm512_maskz_loadu_ps(c + 1 < runs ? __mmask16{0xffff} : tail, x + c * kRun);
#pragma GCC unroll 16
      for (int64_t r = 0; r < kPackedRowBlock; ++r) {
        if (r % 4 == 0) _mm_prefetch(reinterpret_cast<const char*>(a + kRunsAhead * kRunFloats + r * kRun), _MM_HINT_T0);
        s[r] = _mm512_fmadd_ps(_mm512_loadu_ps(a + r * kRun), xv, s[r]);
      }
    }
    // The sums leave the registers in one unrolled pass (an index chosen at run time would keep
    // them in memory through the loop above).
    alignas(64) float sums[kPackedRowBlock];
#pragma GCC unroll 16
    for (int64_t r = 0; r < kPackedRowBlock; ++r) sums[r] = sum16(s[r]);
    const int64_t i = b * kPackedRowBlock;
    for (int64_t r = 0; r < kPackedRowBlock && i + r < rows; ++r) y[i + r] = bias ? sums[r] + bias[i + r] : sums[r];
  }
}

__attribute__((target("avx2,fma"))) void packed_avx2(int64_t b0, int64_t b1, int64_t rows, int64_t depth,
                                                     const float* packed, const float* x, const float* bias, float* y) {
  const int64_t runs = run_count(depth);
  const int64_t last = depth - (runs - 1) * kRun;
  const __m256i lo = lanes8(last), hi = lanes8(last - 8);
  for (int64_t b = b0; b < b1; ++b) {
    const float* a = packed + b * block_floats(depth);
    __m256 s[kPackedRowBlock];
    for (int64_t r = 0; r < kPackedRowBlock; ++r) s[r] = _mm256_setzero_ps();
    for (int64_t c = 0; c < runs; ++c, a += kRunFloats) {
      const float* xc = x + c * kRun;
      const bool whole = c + 1 < runs;
      const __m256 x0 = whole ? _mm256_loadu_ps(xc) : _mm256_maskload_ps(xc, lo);
      const __m256 x1 = whole ? _mm256_loadu_ps(xc + 8) : _mm256_maskload_ps(xc + 8, hi);
#pragma GCC unroll 16
      for (int64_t r = 0; r < kPackedRowBlock; ++r) {
        if (r % 4 == 0) _mm_prefetch(reinterpret_cast<const char*>(a + kRunsAhead * kRunFloats + r * kRun), _MM_HINT_T0);
        s[r] = _mm256_fmadd_ps(_mm256_loadu_ps(a + r * kRun), x0, s[r]);
        s[r] = _mm256_fmadd_ps(_mm256_loadu_ps(a + r * kRun + 8), x1, s[r]);
      }
    }
    alignas(32) float sums[kPackedRowBlock];
#pragma GCC unroll 16
    for (int64_t r = 0; r < kPackedRowBlock; ++r) sums[r] = sum8(s[r]);
    const int64_t i = b * kPackedRowBlock;
    for (int64_t r = 0; r < kPackedRowBlock && i + r < rows; ++r) y[i + r] = bias ? sums[r] + bias[i + r] : sums[r];
  }
}

// Rows [i0, i1) of C = alpha * A * B + beta * C for B's n columns as rows of bt (see
// matmul_few_columns).
void few_portable(int64_t i0, int64_t i1, int64_t n, int64_t k, float alpha, const float* a, int64_t lda, const float* bt,
                  int64_t ldbt, float beta, float* c, int64_t ldc) {
  for (int64_t i = i0; i < i1; ++i) {
    for (int64_t j = 0; j < n; ++j) {
      float s = 0.0f;
      for (int64_t p = 0; p < k; ++p) s += a[i * lda + p] * bt[j * ldbt + p];
      float& out = c[i * ldc + j];
      out = beta == 0.0f ? alpha * s : alpha * s + beta * out;
    }
  }
}

// N columns, Rows rows at a time: Rows * N sums in registers, each row of A loaded once per 16
// floats for all the columns.
template <int64_t N>
__attribute__((target("avx512f"))) void few_avx512(int64_t i0, int64_t i1, int64_t k, float alpha, const float* a,
                                                   int64_t lda, const float* bt, int64_t ldbt, float beta, float* c,
                                                   int64_t ldc) {
  constexpr int64_t kRows = N == 1 ? 8 : 16 / N;
  for (int64_t i = i0; i < i1; i += kRows) {
    const int64_t count = std::min(kRows, i1 - i);
    const float* row[kRows];
    for (int64_t r = 0; r < kRows; ++r) row[r] = a + (i + std::min(r, count - 1)) * lda;  // past the end: the last row again
    __m512 s[kRows][N];
    for (int64_t r = 0; r < kRows; ++r) {
      for (int64_t j = 0; j < N; ++j) s[r][j] = _mm512_setzero_ps();
    }
    for (int64_t p = 0; p < k; p += 16) {
      const __mmask16 m = p + 16 <= k ? __mmask16{0xffff} : static_cast<__mmask16>((1u << (k - p)) - 1);
      __m512 xv[N];
#pragma GCC unroll 4
      for (int64_t j = 0; j < N; ++j) xv[j] = _mm512_maskz_loadu_ps(m, bt + j * ldbt + p);
#pragma GCC unroll 16
      for (int64_t r = 0; r < kRows; ++r) {
        const __m512 av = _mm512_maskz_loadu_ps(m, row[r] + p);
#pragma GCC unroll 4
        for (int64_t j = 0; j < N; ++j) s[r][j] = _mm512_fmadd_ps(av, xv[j], s[r][j]);
      }
    }
    alignas(64) float sums[kRows][N];
#pragma GCC unroll 16
    for (int64_t r = 0; r < kRows; ++r) {
#pragma GCC unroll 4
      for (int64_t j = 0; j < N; ++j) sums[r][j] = sum16(s[r][j]);
    }
    for (int64_t r = 0; r < count; ++r) {
      for (int64_t j = 0; j < N; ++j) {
        float& out = c[(i + r) * ldc + j];
        out = beta == 0.0f ? alpha * sums[r][j] : alpha * sums[r][j] + beta * out;
      }
    }
  }
}

// The same with 8-float vectors: fewer rows at a time, so that the Rows * N sums, the N columns'
// vectors and a row's vector fit the sixteen registers.
template <int64_t N>
__attribute__((target("avx2,fma"))) void few_avx2(int64_t i0, int64_t i1, int64_t k, float alpha, const float* a,
                                                  int64_t lda, const float* bt, int64_t ldbt, float beta, float* c,
                                                  int64_t ldc) {
  constexpr int64_t kRows = N == 1 ? 8 : N == 2 ? 4 : N == 3 ? 3 : 2;
  const int64_t whole = k / 8 * 8;
  const __m256i tail = lanes8(k - whole);
  for (int64_t i = i0; i < i1; i += kRows) {
    const int64_t count = std::min(kRows, i1 - i);
    const float* row[kRows];
    for (int64_t r = 0; r < kRows; ++r) row[r] = a + (i + std::min(r, count - 1)) * lda;  // past the end: the last row again
    __m256 s[kRows][N];
    for (int64_t r = 0; r < kRows; ++r) {
      for (int64_t j = 0; j < N; ++j) s[r][j] = _mm256_setzero_ps();
    }
    for (int64_t p = 0; p < k; p += 8) {
      const bool full = p < whole;
      __m256 xv[N];
#pragma GCC unroll 4
      for (int64_t j = 0; j < N; ++j) {
        xv[j] = full ? _mm256_loadu_ps(bt + j * ldbt + p) : _mm256_maskload_ps(bt + j * ldbt + p, tail);
      }
#pragma GCC unroll 8
      for (int64_t r = 0; r < kRows; ++r) {
        const __m256 av = full ? _mm256_loadu_ps(row[r] + p) : _mm256_maskload_ps(row[r] + p, tail);
#pragma GCC unroll 4
        for (int64_t j = 0; j < N; ++j) s[r][j] = _mm256_fmadd_ps(av, xv[j], s[r][j]);
      }
    }
    for (int64_t r = 0; r < count; ++r) {
      for (int64_t j = 0; j < N; ++j) {
        const float sum = sum8(s[r][j]);
        float& out = c[(i + r) * ldc + j];
        out = beta == 0.0f ? alpha * sum : alpha * sum + beta * out;
      }
    }
  }
}

// Columns [j0, j1) of x * b, b read as rows of ldb floats (row_step apart; a packed panel is
// k rows of kPanel columns).
void columns_portable(int64_t j0, int64_t j1, int64_t k, const float* x, const float* b, int64_t ldb, const float* bias,
                      float* y) {
  for (int64_t j = j0; j < j1; ++j) {
    float s = 0.0f;
    for (int64_t p = 0; p < k; ++p) s += x[p] * b[p * ldb + j];
    y[j] = bias ? s + bias[j] : s;
  }
}

// Columns [0, cols) (cols <= Width) of x * b, b's rows ldb apart.
template <int64_t Width>
__attribute__((target("avx512f"))) void column_block_avx512(int64_t cols, int64_t k, const float* x, const float* b,
                                                            int64_t ldb, const float* bias, float* y) {
  constexpr int64_t kVectors = Width / 16;
  __mmask16 m[kVectors];
  __m512 s[kVectors];
  for (int64_t v = 0; v < kVectors; ++v) {
    const int64_t lo = std::clamp<int64_t>(cols - 16 * v, 0, 16);
    m[v] = static_cast<__mmask16>((1u << lo) - 1);
    s[v] = _mm512_setzero_ps();
  }
  const int64_t vectors = (cols + 15) / 16;
  if (vectors == kVectors) {
    // Rows taken kUnroll at a time into sums of their own: eight chains of additions in flight.
    constexpr int64_t kUnroll = std::max<int64_t>(1, 8 / kVectors);
    __m512 u[kUnroll][kVectors];
    for (int64_t r = 0; r < kUnroll; ++r) {
      for (int64_t v = 0; v < kVectors; ++v) u[r][v] = _mm512_setzero_ps();
    }
    int64_t p = 0;
    for (; p + kUnroll <= k; p += kUnroll) {
#pragma GCC unroll 4
      for (int64_t r = 0; r < kUnroll; ++r) {
        const __m512 xv = _mm512_set1_ps(x[p + r]);
        const float* row = b + (p + r) * ldb;
#pragma GCC unroll 4
        for (int64_t v = 0; v < kVectors; ++v) u[r][v] = _mm512_fmadd_ps(xv, _mm512_loadu_ps(row + 16 * v), u[r][v]);
      }
    }
    for (; p < k; ++p) {
      const __m512 xv = _mm512_set1_ps(x[p]);
      const float* row = b + p * ldb;
#pragma GCC unroll 4
      for (int64_t v = 0; v < kVectors; ++v) s[v] = _mm512_fmadd_ps(xv, _mm512_loadu_ps(row + 16 * v), s[v]);
    }
    for (int64_t r = 0; r < kUnroll; ++r) {
      for (int64_t v = 0; v < kVectors; ++v) s[v] = _mm512_add_ps(s[v], u[r][v]);
    }
  } else {
    for (int64_t p = 0; p < k; ++p) {
      const __m512 xv = _mm512_set1_ps(x[p]);
      const float* row = b + p * ldb;
      for (int64_t v = 0; v < vectors; ++v) s[v] = _mm512_fmadd_ps(xv, _mm512_maskz_loadu_ps(m[v], row + 16 * v), s[v]);
    }
  }
  for (int64_t v = 0; v < vectors; ++v) {
    const __m512 r = bias ? _mm512_add_ps(s[v], _mm512_maskz_loadu_ps(m[v], bias + 16 * v)) : s[v];
    _mm512_mask_storeu_ps(y + 16 * v, m[v], r);
  }
}

template <int64_t Width>
__attribute__((target("avx2,fma"))) void column_block_avx2(int64_t cols, int64_t k, const float* x, const float* b,
                                                           int64_t ldb, const float* bias, float* y) {
  constexpr int64_t kVectors = Width / 8;
  __m256i m[kVectors];
  __m256 s[kVectors];
  for (int64_t v = 0; v < kVectors; ++v) {
    m[v] = lanes8(cols - 8 * v);
    s[v] = _mm256_setzero_ps();
  }
  const int64_t vectors = (cols + 7) / 8;
  if (vectors == kVectors) {
    constexpr int64_t kUnroll = std::max<int64_t>(1, 8 / kVectors);
    __m256 u[kUnroll][kVectors];
    for (int64_t r = 0; r < kUnroll; ++r) {
      for (int64_t v = 0; v < kVectors; ++v) u[r][v] = _mm256_setzero_ps();
    }
    int64_t p = 0;
    for (; p + kUnroll <= k; p += kUnroll) {
#pragma GCC unroll 4
      for (int64_t r = 0; r < kUnroll; ++r) {
        const __m256 xv = _mm256_set1_ps(x[p + r]);
        const float* row = b + (p + r) * ldb;
#pragma GCC unroll 8
        for (int64_t v = 0; v < kVectors; ++v) u[r][v] = _mm256_fmadd_ps(xv, _mm256_loadu_ps(row + 8 * v), u[r][v]);
      }
    }
    for (; p < k; ++p) {
      const __m256 xv = _mm256_set1_ps(x[p]);
      const float* row = b + p * ldb;
#pragma GCC unroll 8
      for (int64_t v = 0; v < kVectors; ++v) s[v] = _mm256_fmadd_ps(xv, _mm256_loadu_ps(row + 8 * v), s[v]);
    }
    for (int64_t r = 0; r < kUnroll; ++r) {
      for (int64_t v = 0; v < kVectors; ++v) s[v] = _mm256_add_ps(s[v], u[r][v]);
    }
  } else {
    for (int64_t p = 0; p < k; ++p) {
      const __m256 xv = _mm256_set1_ps(x[p]);
      const float* row = b + p * ldb;
      for (int64_t v = 0; v < vectors; ++v) s[v] = _mm256_fmadd_ps(xv, _mm256_maskload_ps(row + 8 * v, m[v]), s[v]);
    }
  }
  for (int64_t v = 0; v < vectors; ++v) {
    const __m256 r = bias ? _mm256_add_ps(s[v], _mm256_maskload_ps(bias + 8 * v, m[v])) : s[v];
    _mm256_maskstore_ps(y + 8 * v, m[v], r);
  }
}

// Columns [j0, j1) of x * b in blocks of `block` columns (a multiple of Width), block j's first
// row at at(j) and its rows ldb floats apart.
template <int64_t Width, class At>
void columns(int64_t j0, int64_t j1, int64_t block, int64_t k, const float* x, const At& at, int64_t ldb,
             const float* bias, float* y) {
  const Isa use = isa();
  if (use == Isa::Portable) count_portable_kernel_call();
  for (int64_t j = j0; j < j1; j += block) {
    const int64_t cols = std::min(block, j1 - j);
    const float* b = at(j);
    const float* bj = bias ? bias + j : nullptr;
    for (int64_t c = 0; c < cols; c += Width) {
      const int64_t w = std::min(Width, cols - c);
      if (use == Isa::Avx512) {
        column_block_avx512<Width>(w, k, x, b + c, ldb, bj ? bj + c : nullptr, y + j + c);
      } else if (use == Isa::Avx2) {
        column_block_avx2<Width>(w, k, x, b + c, ldb, bj ? bj + c : nullptr, y + j + c);
      } else {
        columns_portable(0, w, k, x, b + c, ldb, bj ? bj + c : nullptr, y + j + c);
      }
    }
  }
}

int64_t grain(int64_t floats_per_item) { return std::max<int64_t>(1, kFloatsPerThread / std::max<int64_t>(floats_per_item, 1)); }

}  // namespace

MatvecKernels set_matvec_kernels(MatvecKernels kernels) { return g_kernels.exchange(kernels); }

void matvec(int64_t rows, std::span<const MatvecTerm> terms, const float* bias, float* y) {
  if (rows <= 0) return;
  int64_t depth = 0;
  for (const MatvecTerm& t : terms) depth += t.k;
  note_product({rows, 1, depth, false, false});
  const Isa use = isa();
  if (use == Isa::Portable) count_portable_kernel_call();
  const int64_t blocks = (rows + kRowBlock - 1) / kRowBlock;
  parallel_for(blocks, grain(kRowBlock * depth), [&](int64_t b0, int64_t b1) {
    const int64_t i0 = b0 * kRowBlock, i1 = std::min(b1 * kRowBlock, rows);
    if (use == Isa::Avx512) {
      rows_avx512(i0, i1, terms, bias, y);
    } else if (use == Isa::Avx2) {
      rows_avx2(i0, i1, terms, bias, y);
    } else {
      rows_portable(i0, i1, terms, bias, y);
    }
  });
}

int64_t packed_rows_size(int64_t rows, int64_t depth) {
  return (rows + kPackedRowBlock - 1) / kPackedRowBlock * block_floats(depth);
}

void pack_rows(int64_t rows, std::span<const MatrixColumns> parts, float* packed) {
  int64_t depth = 0;
  for (const MatrixColumns& m : parts) depth += m.k;
  std::fill_n(packed, packed_rows_size(rows, depth), 0.0f);
  for (int64_t i = 0; i < rows; ++i) {
    float* block = packed + i / kPackedRowBlock * block_floats(depth) + i % kPackedRowBlock * kRun;
    int64_t p = 0;
    for (const MatrixColumns& m : parts) {
      for (int64_t q = 0; q < m.k; ++q, ++p) block[p / kRun * kRunFloats + p % kRun] = m.a[i * m.lda + q];
    }
  }
}

void unpack_rows(int64_t rows, int64_t depth, const float* packed, int64_t col, int64_t k, float* out) {
  for (int64_t i = 0; i < rows; ++i) {
    const float* block = packed + i / kPackedRowBlock * block_floats(depth) + i % kPackedRowBlock * kRun;
    for (int64_t q = 0; q < k; ++q) {
      const int64_t p = col + q;
      out[i * k + q] = block[p / kRun * kRunFloats + p % kRun];
    }
  }
}

void matvec_packed(int64_t rows, int64_t depth, const float* packed, const float* x, const float* bias, float* y) {
  if (rows <= 0) return;
  if (depth == 0) {
    for (int64_t i = 0; i < rows; ++i) y[i] = bias ? bias[i] : 0.0f;
    return;
  }
  note_product({rows, 1, depth, false, false});
  const Isa use = isa();
  if (use == Isa::Portable) count_portable_kernel_call();
  parallel_for((rows + kPackedRowBlock - 1) / kPackedRowBlock, grain(block_floats(depth)), [&](int64_t b0, int64_t b1) {
    if (use == Isa::Avx512) {
      packed_avx512(b0, b1, rows, depth, packed, x, bias, y);
    } else if (use == Isa::Avx2) {
      packed_avx2(b0, b1, rows, depth, packed, x, bias, y);
    } else {
      packed_portable(b0, b1, rows, depth, packed, x, bias, y);
    }
  });
}

bool avx512_kernels() { return isa() == Isa::Avx512; }

bool avx2_kernels() { return isa() != Isa::Portable; }

int64_t portable_kernel_calls() { return g_portable_calls.load(std::memory_order_relaxed); }

void count_portable_kernel_call() { g_portable_calls.fetch_add(1, std::memory_order_relaxed); }

void matmul_few_columns(int64_t m, int64_t n, int64_t k, float alpha, const float* a, int64_t lda, const float* bt,
                        int64_t ldbt, float beta, float* c, int64_t ldc) {
  if (m <= 0 || n <= 0) return;
  const Isa use = isa();
  if (use == Isa::Portable) count_portable_kernel_call();
  parallel_for(m, grain(k), [&](int64_t i0, int64_t i1) {
    if (use == Isa::Avx512) {
      switch (n) {
        case 1: few_avx512<1>(i0, i1, k, alpha, a, lda, bt, ldbt, beta, c, ldc); break;
        case 2: few_avx512<2>(i0, i1, k, alpha, a, lda, bt, ldbt, beta, c, ldc); break;
        case 3: few_avx512<3>(i0, i1, k, alpha, a, lda, bt, ldbt, beta, c, ldc); break;
        default: few_avx512<4>(i0, i1, k, alpha, a, lda, bt, ldbt, beta, c, ldc); break;
      }
    } else if (use == Isa::Avx2) {
      switch (n) {
        case 1: few_avx2<1>(i0, i1, k, alpha, a, lda, bt, ldbt, beta, c, ldc); break;
        case 2: few_avx2<2>(i0, i1, k, alpha, a, lda, bt, ldbt, beta, c, ldc); break;
        case 3: few_avx2<3>(i0, i1, k, alpha, a, lda, bt, ldbt, beta, c, ldc); break;
        default: few_avx2<4>(i0, i1, k, alpha, a, lda, bt, ldbt, beta, c, ldc); break;
      }
    } else {
      few_portable(i0, i1, n, k, alpha, a, lda, bt, ldbt, beta, c, ldc);
    }
  });
}

void vecmat(int64_t n, int64_t k, const float* x, const float* b, int64_t ldb, const float* bias, float* y) {
  if (n <= 0) return;
  if (k == 0) {
    for (int64_t j = 0; j < n; ++j) y[j] = bias ? bias[j] : 0.0f;
    return;
  }
  note_product({1, n, k, false, false});
  const int64_t blocks = (n + kColumnBlock - 1) / kColumnBlock;
  parallel_for(blocks, grain(kColumnBlock * k), [&](int64_t c0, int64_t c1) {
    columns<kColumnBlock>(c0 * kColumnBlock, std::min(c1 * kColumnBlock, n), kColumnBlock, k, x, [&](int64_t j) { return b + j; }, ldb,
            bias, y);
  });
}

void vecmat_panels(int64_t n, int64_t k, const float* x, const float* panels, const float* bias, float* y) {
  if (n <= 0) return;
  if (k == 0) {
    for (int64_t j = 0; j < n; ++j) y[j] = bias ? bias[j] : 0.0f;
    return;
  }
  note_product({1, n, k, false, false});
  const int64_t count = (n + kPanel - 1) / kPanel;
  parallel_for(count, grain(kPanel * k), [&](int64_t p0, int64_t p1) {
    columns<kPanel>(p0 * kPanel, std::min(p1 * kPanel, n), kPanel, k, x, [&](int64_t j) { return panels + j * k; }, kPanel, bias, y);
  });
}

}  // namespace vonnx::detail
