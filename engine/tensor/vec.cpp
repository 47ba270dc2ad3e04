// Portable vector kernels and the run-time choice between them and the AVX2 ones.
#include "tensor/vec.h"

#include <atomic>
#include <cmath>

#include "tensor/quant.h"

namespace vt {
namespace {

bool detect_avx2() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
#else
  return false;
#endif
}

const bool kHasAvx2 = detect_avx2();
std::atomic<bool> g_portable{false};

bool use_avx2() { return kHasAvx2 && !g_portable.load(std::memory_order_relaxed); }

constexpr float kExpCutoff = -87.0f;

}  // namespace

bool cpu_has_avx2() { return use_avx2(); }
bool set_portable_kernels(bool portable) { return g_portable.exchange(portable); }

float dot_row(Type type, const void* row, const float* y, int64_t k) {
  return use_avx2() ? avx2::dot_row(type, row, y, k) : portable::dot_row(type, row, y, k);
}
void row_to_f32(Type type, const void* src, float* dst, int64_t n) {
  use_avx2() ? avx2::row_to_f32(type, src, dst, n) : portable::row_to_f32(type, src, dst, n);
}
void tile_gemm(int64_t m, int64_t n, int64_t k, const float* a, int64_t lda, const float* b, int64_t ldb, float* c,
               int64_t ldc, bool accumulate) {
  use_avx2() ? avx2::tile_gemm(m, n, k, a, lda, b, ldb, c, ldc, accumulate)
             : portable::tile_gemm(m, n, k, a, lda, b, ldb, c, ldc, accumulate);
}
float exp_shifted_sum(float* x, int64_t n, float max) {
  return use_avx2() ? avx2::exp_shifted_sum(x, n, max) : portable::exp_shifted_sum(x, n, max);
}

namespace portable {

float dot_row(Type type, const void* row, const float* y, int64_t k) {
  if (type == Type::F32) {
    const float* x = static_cast<const float*>(row);
    double sum = 0;
    for (int64_t i = 0; i < k; ++i) sum += static_cast<double>(x[i]) * y[i];
    return static_cast<float>(sum);
  }
  const TypeConversions* tc = get_type_traits(type);
  const int64_t bs = tc->traits->block_size;
  const int64_t step = bs < 256 ? 256 : bs;  // whole blocks per chunk
  float tmp[256];
  double sum = 0;
  const char* p = static_cast<const char*>(row);
  for (int64_t i = 0; i < k; i += step) {
    const int64_t n = k - i < step ? k - i : step;
    tc->to_float(p + (i / bs) * tc->traits->type_size, tmp, n);
    for (int64_t j = 0; j < n; ++j) sum += static_cast<double>(tmp[j]) * y[i + j];
  }
  return static_cast<float>(sum);
}

void row_to_f32(Type type, const void* src, float* dst, int64_t n) { get_type_traits(type)->to_float(src, dst, n); }

void tile_gemm(int64_t m, int64_t n, int64_t k, const float* a, int64_t lda, const float* b, int64_t ldb, float* c,
               int64_t ldc, bool accumulate) {
  for (int64_t i = 0; i < m; ++i) {
    float* ci = c + i * ldc;
    if (!accumulate)
      for (int64_t j = 0; j < n; ++j) ci[j] = 0;
    for (int64_t l = 0; l < k; ++l) {
      const float av = a[i * lda + l];
      const float* bl = b + l * ldb;
      for (int64_t j = 0; j < n; ++j) ci[j] += av * bl[j];
    }
  }
}

float exp_shifted_sum(float* x, int64_t n, float max) {
  float sum = 0;
  for (int64_t i = 0; i < n; ++i) {
    const float d = x[i] - max;
    x[i] = d < kExpCutoff ? 0.0f : std::exp(d);
    sum += x[i];
  }
  return sum;
}

}  // namespace portable
}  // namespace vt
