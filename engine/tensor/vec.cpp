// Portable vector kernels and the run-time choice between them and the AVX2 and AVX-512 ones.
#include "tensor/vec.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "tensor/fp16.h"
#include "tensor/quant.h"

namespace vt {
namespace {

// The instruction sets the kernels use: AVX2/FMA/F16C, AVX-512F/DQ for the elementwise functions
// AVX-512BW/VL for the fifth bits of Q5_0 and Q5_1, and AVX-512 VNNI for the dots of the types
// with offsets, fifth bits or sub-block scales.
struct CpuFeatures {
  bool avx2 = false, avx512 = false, avx512_bytes = false, avx512_vnni = false;
};
CpuFeatures detect_features() {
  CpuFeatures f;
#if defined(__x86_64__)
  __builtin_cpu_init();
  f.avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
  f.avx512 = f.avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
  f.avx512_bytes = f.avx512 && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
  f.avx512_vnni = f.avx512_bytes && __builtin_cpu_supports("avx512vnni");
#endif
  return f;
}

const CpuFeatures kCpu = detect_features();
std::atomic<bool> g_portable{false};

bool use_avx2() { return kCpu.avx2 && !g_portable.load(std::memory_order_relaxed); }
bool use_avx512() { return kCpu.avx512 && !g_portable.load(std::memory_order_relaxed); }
bool use_avx512_bytes() { return kCpu.avx512_bytes && !g_portable.load(std::memory_order_relaxed); }
bool use_avx512_vnni() { return kCpu.avx512_vnni && !g_portable.load(std::memory_order_relaxed); }
bool fifth_bit_type(Type type) { return type == Type::Q5_0 || type == Type::Q5_1; }
bool vnni_type(Type type) {
  return type == Type::Q4_K || type == Type::Q6_K || type == Type::Q5_K || type == Type::Q5_1 || type == Type::Q5_0 ||
         type == Type::Q4_1 || type == Type::Q8_0;
}

constexpr float kExpCutoff = -87.0f;

}  // namespace

bool cpu_has_avx2() { return use_avx2(); }
bool cpu_has_avx512() { return use_avx512(); }
bool cpu_has_avx512_bytes() { return use_avx512_bytes(); }
bool cpu_has_avx512_vnni() { return use_avx512_vnni(); }
bool set_portable_kernels(bool portable) { return g_portable.exchange(portable); }

float dot_row(Type type, const void* row, const float* y, int64_t k) {
  if (type == Type::BF16 && use_avx512()) return avx512::dot_row_bf16(static_cast<const uint16_t*>(row), y, k);
  return use_avx2() ? avx2::dot_row(type, row, y, k) : portable::dot_row(type, row, y, k);
}
void row_to_f32(Type type, const void* src, float* dst, int64_t n) {
  use_avx2() ? avx2::row_to_f32(type, src, dst, n) : portable::row_to_f32(type, src, dst, n);
}
void f32_to_f16_row(const float* src, uint16_t* dst, int64_t n) {
  use_avx2() ? avx2::f32_to_f16_row(src, dst, n) : portable::f32_to_f16_row(src, dst, n);
}
void tile_gemm(int64_t m, int64_t n, int64_t k, const float* a, int64_t a_rs, int64_t a_cs, const float* b,
               int64_t ldb, float* c, int64_t ldc, bool accumulate) {
  use_avx2() ? avx2::tile_gemm(m, n, k, a, a_rs, a_cs, b, ldb, c, ldc, accumulate)
             : portable::tile_gemm(m, n, k, a, a_rs, a_cs, b, ldb, c, ldc, accumulate);
}
float dot_f16_f32(const uint16_t* x, const float* y, int64_t k) {
  return use_avx2() ? avx2::dot_f16_f32(x, y, k) : portable::dot_f16_f32(x, y, k);
}
void tile_gemm_f16b(int64_t m, int64_t n, int64_t k, const float* a, int64_t a_rs, int64_t a_cs, const uint16_t* b,
                    int64_t ldb, float* c, int64_t ldc) {
  use_avx2() ? avx2::tile_gemm_f16b(m, n, k, a, a_rs, a_cs, b, ldb, c, ldc)
             : portable::tile_gemm_f16b(m, n, k, a, a_rs, a_cs, b, ldb, c, ldc);
}
float exp_shifted_sum(float* x, int64_t n, float max) {
  return use_avx2() ? avx2::exp_shifted_sum(x, n, max) : portable::exp_shifted_sum(x, n, max);
}
void softmax_columns(float* s, int64_t rows, int64_t cols, int64_t ld, float* mx, float* sum, float* corr) {
  use_avx2() ? avx2::softmax_columns(s, rows, cols, ld, mx, sum, corr)
             : portable::softmax_columns(s, rows, cols, ld, mx, sum, corr);
}

size_t y8_used_bytes(int64_t k) {
  const size_t blocks = static_cast<size_t>(k / 32);
  return static_cast<size_t>(k) + blocks * (sizeof(float) + sizeof(int32_t) + 2 * sizeof(int16_t));
}
size_t y8_bytes(int64_t k) { return (y8_used_bytes(k) + 63) / 64 * 64; }

Y8Out y8_out(void* column, int64_t k) {
  char* p = static_cast<char*>(column);
  const size_t blocks = static_cast<size_t>(k / 32);
  return {reinterpret_cast<int8_t*>(p), reinterpret_cast<float*>(p + k),
          reinterpret_cast<int32_t*>(p + k + blocks * sizeof(float)),
          reinterpret_cast<int16_t*>(p + k + blocks * (sizeof(float) + sizeof(int32_t)))};
}
Y8 y8_view(const void* column, int64_t k) {
  const Y8Out v = y8_out(const_cast<void*>(column), k);
  return {v.qs, v.d, v.sum, v.sum16};
}

bool has_y8_dot(Type type) {
  switch (type) {
    case Type::Q4_0: case Type::Q4_1: case Type::Q5_0: case Type::Q5_1: case Type::Q8_0:
    case Type::Q4_K: case Type::Q5_K: case Type::Q6_K:
      return true;
    default:
      return false;
  }
}
void quantize_y8(const float* y, void* out, int64_t k) {
  use_avx2() ? avx2::quantize_y8(y, out, k) : portable::quantize_y8(y, out, k);
}
float dot_row_y8(Type type, const void* row, const Y8& y, int64_t k) {
  if (vnni_type(type) && type != Type::Q4_K && use_avx512_vnni()) return avx512::dot_row_y8_vnni(type, row, y, k);
  if (fifth_bit_type(type) && use_avx512_bytes()) return avx512::dot_row_y8_fifth(type, row, y, k);
  return use_avx2() ? avx2::dot_row_y8(type, row, y, k) : portable::dot_row_y8(type, row, y, k);
}
void y8_prepare_columns(Type type, void* column, int64_t k) {
  use_avx2() ? avx2::y8_prepare_columns(type, column, k) : portable::y8_prepare_columns(type, column, k);
}
void dot_row_y8_columns(Type type, const void* row, const void* columns, size_t column_bytes, int64_t n, int64_t k,
                        float* out) {
  if (vnni_type(type) && use_avx512_vnni())
    return avx512::dot_row_y8_columns_vnni(type, row, columns, column_bytes, n, k, out);
  if (fifth_bit_type(type) && use_avx512_bytes()) {
    for (int64_t j = 0; j < n; ++j)
      out[j] = avx512::dot_row_y8_fifth(type, row, y8_view(static_cast<const char*>(columns) + j * column_bytes, k), k);
    return;
  }
  use_avx2() ? avx2::dot_row_y8_columns(type, row, columns, column_bytes, n, k, out)
             : portable::dot_row_y8_columns(type, row, columns, column_bytes, n, k, out);
}
void dot_rows(Type type, const void* rows, size_t row_bytes, int64_t nrows, const float* y, int64_t k, float* out) {
  const char* row = static_cast<const char*>(rows);
  if (type == Type::BF16 && use_avx512()) {
    for (int64_t r = 0; r < nrows; ++r, row += row_bytes)
      out[r] = avx512::dot_row_bf16(reinterpret_cast<const uint16_t*>(row), y, k);
  } else if (use_avx2()) {
    for (int64_t r = 0; r < nrows; ++r, row += row_bytes) out[r] = avx2::dot_row(type, row, y, k);
  } else {
    for (int64_t r = 0; r < nrows; ++r, row += row_bytes) out[r] = portable::dot_row(type, row, y, k);
  }
}
void dot_rows_y8(Type type, const void* rows, size_t row_bytes, int64_t nrows, const void* column, int64_t k,
                 float* out) {
  const char* row = static_cast<const char*>(rows);
  if (vnni_type(type) && type != Type::Q4_K && use_avx512_vnni()) {
    const Y8 y = y8_view(column, k);
    for (int64_t r = 0; r < nrows; ++r, row += row_bytes) out[r] = avx512::dot_row_y8_vnni(type, row, y, k);
    return;
  }
  for (int64_t r = 0; r < nrows; ++r, row += row_bytes) dot_row_y8_columns(type, row, column, 0, 1, k, out + r);
}
void map_f32(VecFn fn, const float* x, float* y, int64_t n) {
  if (use_avx512()) return avx512::map_f32(fn, x, y, n);
  use_avx2() ? avx2::map_f32(fn, x, y, n) : portable::map_f32(fn, x, y, n);
}

namespace portable {

namespace {

// exp(v) / (1 + exp(v)) for negative v keeps the small results that 1 / (1 + exp(-v)) loses.
float sigmoid_of(float v) {
  if (v >= 0) return 1.0f / (1.0f + std::exp(-v));
  const float e = std::exp(v);
  return e / (1.0f + e);
}

}  // namespace

void map_f32(VecFn fn, const float* x, float* y, int64_t n) {
  constexpr float kGeluTanhScale = 0.7978845608028654f;  // sqrt(2 / pi)
  for (int64_t i = 0; i < n; ++i) {
    const float v = x[i];
    switch (fn) {
      case VecFn::Silu: y[i] = v * sigmoid_of(v); break;
      case VecFn::Sigmoid: y[i] = sigmoid_of(v); break;
      case VecFn::GeluErf: y[i] = 0.5f * v * (1.0f + std::erf(v * 0.70710678118654752f)); break;
      case VecFn::GeluTanh: y[i] = 0.5f * v * (1.0f + std::tanh(kGeluTanhScale * (v + 0.044715f * v * v * v))); break;
      case VecFn::Exp: y[i] = std::exp(v); break;
      case VecFn::Tanh: y[i] = std::tanh(v); break;
      case VecFn::Erf: y[i] = std::erf(v); break;
    }
  }
}

void quantize_y8(const float* y, void* out, int64_t k) {
  const Y8Out v = y8_out(out, k);
  int8_t* qs = v.qs;
  float* ds = v.d;
  int32_t* sums = v.sum;
  int16_t* sums16 = v.sum16;
  for (int64_t b = 0; b < k / 32; ++b) {
    float amax = 0;
    for (int i = 0; i < 32; ++i) amax = std::max(amax, std::fabs(y[b * 32 + i]));
    const float d = amax / 127.0f, id = d > 0 ? 1.0f / d : 0.0f;
    ds[b] = d;
    int half_sums[2] = {0, 0};
    for (int i = 0; i < 32; ++i) {
      qs[b * 32 + i] = static_cast<int8_t>(std::nearbyint(y[b * 32 + i] * id));
      half_sums[i / 16] += qs[b * 32 + i];
    }
    sums[b] = half_sums[0] + half_sums[1];
    for (int h = 0; h < 2; ++h) sums16[2 * b + h] = static_cast<int16_t>(half_sums[h]);
  }
}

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
void f32_to_f16_row(const float* src, uint16_t* dst, int64_t n) { from_float_f16(src, dst, n); }

void tile_gemm(int64_t m, int64_t n, int64_t k, const float* a, int64_t a_rs, int64_t a_cs, const float* b,
               int64_t ldb, float* c, int64_t ldc, bool accumulate) {
  for (int64_t i = 0; i < m; ++i) {
    float* ci = c + i * ldc;
    if (!accumulate)
      for (int64_t j = 0; j < n; ++j) ci[j] = 0;
    for (int64_t l = 0; l < k; ++l) {
      const float av = a[i * a_rs + l * a_cs];
      const float* bl = b + l * ldb;
      for (int64_t j = 0; j < n; ++j) ci[j] += av * bl[j];
    }
  }
}

// As dot_row and tile_gemm on the values widened (each F16 value is exactly an F32 one).
float dot_f16_f32(const uint16_t* x, const float* y, int64_t k) {
  double sum = 0;
  for (int64_t i = 0; i < k; ++i) sum += static_cast<double>(fp16_to_fp32(x[i])) * y[i];
  return static_cast<float>(sum);
}

void tile_gemm_f16b(int64_t m, int64_t n, int64_t k, const float* a, int64_t a_rs, int64_t a_cs, const uint16_t* b,
                    int64_t ldb, float* c, int64_t ldc) {
  for (int64_t i = 0; i < m; ++i) {
    float* ci = c + i * ldc;
    for (int64_t j = 0; j < n; ++j) ci[j] = 0;
    for (int64_t l = 0; l < k; ++l) {
      const float av = a[i * a_rs + l * a_cs];
      const uint16_t* bl = b + l * ldb;
      for (int64_t j = 0; j < n; ++j) ci[j] += av * fp16_to_fp32(bl[j]);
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

void softmax_columns(float* s, int64_t rows, int64_t cols, int64_t ld, float* mx, float* sum, float* corr) {
  for (int64_t c = 0; c < cols; ++c) {
    float top = mx[c];
    for (int64_t r = 0; r < rows; ++r) top = std::max(top, s[r * ld + c]);
    corr[c] = mx[c] == -INFINITY ? 0.0f : std::exp(mx[c] - top);
    mx[c] = top;
  }
  for (int64_t c = 0; c < cols; ++c) {
    // A column that has seen only -inf is shifted by 0, so that its entries give exp(-inf) = 0.
    const float shift = mx[c] == -INFINITY ? 0.0f : mx[c];
    float tile = 0.0f;  // the tile's own sum, added to the running one at the end
    for (int64_t r = 0; r < rows; ++r) {
      float& e = s[r * ld + c];
      const float d = e - shift;
      e = d < kExpCutoff ? 0.0f : std::exp(d);
      tile += e;
    }
    sum[c] = sum[c] * corr[c] + tile;
  }
}

}  // namespace portable
}  // namespace vt
