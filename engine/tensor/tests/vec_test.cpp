// The AVX2 and AVX-512 elementwise functions against the portable ones (the standard library's functions), and
// the AVX2 tile product against the portable loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tensor/vec.h"

namespace vt {
namespace {

// Distance in representable floats; 0 when both are NaN, the largest value when only one is.
int64_t ulps(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : INT64_MAX;
  auto ordered = [](float v) {
    const auto i = static_cast<int64_t>(std::bit_cast<int32_t>(v));
    return i < 0 ? INT64_C(-2147483648) - i : i;
  };
  const int64_t d = ordered(a) - ordered(b);
  return d < 0 ? -d : d;
}

using MapKernel = void (*)(VecFn, const float*, float*, int64_t);

// One vector form of the elementwise functions against the portable one over a table of ranges
// and special values.
void expect_close_to_portable(MapKernel kernel) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    VecFn fn;
    float lo, hi;
    int64_t max_ulps;
    float abs_tol;  // also accepted: results this close (where both sides cancel, as 1 + erf(x) for x << 0)
  };
  const Case cases[] = {
      {"exp", VecFn::Exp, -110.0f, 90.0f, 3, 0.0f},        // to overflow and into the subnormals
      {"exp near 0", VecFn::Exp, -1e-3f, 1e-3f, 2, 0.0f},
      {"tanh", VecFn::Tanh, -12.0f, 12.0f, 4, 0.0f},
      {"tanh near 0", VecFn::Tanh, -0.7f, 0.7f, 3, 0.0f},
      {"erf", VecFn::Erf, -5.0f, 5.0f, 4, 0.0f},
      {"erf near 0", VecFn::Erf, -1e-3f, 1e-3f, 3, 0.0f},
      {"sigmoid", VecFn::Sigmoid, -110.0f, 110.0f, 4, 0.0f},
      {"silu", VecFn::Silu, -100.0f, 100.0f, 4, 0.0f},
      {"gelu erf", VecFn::GeluErf, -12.0f, 12.0f, 4, 2e-7f},
      {"gelu tanh", VecFn::GeluTanh, -12.0f, 12.0f, 4, 2e-7f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> x;
    for (int i = 0; i <= 20000; ++i) x.push_back(c.lo + (c.hi - c.lo) * static_cast<float>(i) / 20000.0f);
    for (float v : {0.0f, -0.0f, kInf, -kInf, std::numeric_limits<float>::quiet_NaN(), 1e-30f, -1e-30f, 3e38f, -3e38f}) x.push_back(v);
    x.push_back(0.5f);  // the last ones take the partial-vector tail (of 8 and of 16 lanes)
    const std::vector<float> special(x.end() - 10, x.end() - 1);
    x.insert(x.begin(), special.begin(), special.end());  // and again at the start, in whole vectors
    std::vector<float> vec(x.size()), ref(x.size());
    kernel(c.fn, x.data(), vec.data(), static_cast<int64_t>(x.size()));
    portable::map_f32(c.fn, x.data(), ref.data(), static_cast<int64_t>(x.size()));
    for (size_t i = 0; i < x.size(); ++i) {
      const int64_t d = ulps(vec[i], ref[i]);
      // Near and below the smallest normal float, results carry fewer bits: a product with a
      // subnormal factor (silu far below 0) is compared at that precision.
      const float tol = std::max(c.abs_tol, std::numeric_limits<float>::min() / 4096);
      if (d <= c.max_ulps || std::abs(vec[i] - ref[i]) <= tol) continue;
      ADD_FAILURE() << "x=" << x[i] << ": " << vec[i] << " vs " << ref[i] << " (" << d << " ulps)";
      break;  // one report per function
    }
  }
}

TEST(VecFunctions, Avx2FormsStayWithinAFewUlpsOfTheScalarOnes) {
  if (!cpu_has_avx2()) GTEST_SKIP() << "the CPU has no AVX2";
  expect_close_to_portable(avx2::map_f32);
}

TEST(VecFunctions, Avx512FormsStayWithinAFewUlpsOfTheScalarOnes) {
  if (!cpu_has_avx512()) GTEST_SKIP() << "the CPU has no AVX-512F/DQ";
  expect_close_to_portable(avx512::map_f32);
}

TEST(VecFunctions, DispatchFollowsThePortableSwitch) {
  // With the portable kernels forced, map_f32 gives the standard library's values exactly.
  const std::vector<float> x = {-3.0f, -0.5f, 0.0f, 0.25f, 2.0f, 7.5f};
  std::vector<float> y(x.size()), ref(x.size());
  const bool was = set_portable_kernels(true);
  EXPECT_FALSE(cpu_has_avx512());
  map_f32(VecFn::GeluErf, x.data(), y.data(), static_cast<int64_t>(x.size()));
  set_portable_kernels(was);
  portable::map_f32(VecFn::GeluErf, x.data(), ref.data(), static_cast<int64_t>(x.size()));
  EXPECT_EQ(y, ref);
}

TEST(VecTileGemm, EveryShapeMatchesThePortableProduct) {
  if (!cpu_has_avx2()) GTEST_SKIP() << "the CPU has no AVX2";
  // Rows in blocks of 6, 4 and 1; columns in vectors of 16 and 8 and a last part of fewer than 8;
  // A as rows or transposed (as attention's probabilities are read); C written or accumulated.
  const int64_t ms[] = {1, 5, 6, 13}, ns[] = {1, 3, 8, 21, 52}, ks[] = {1, 9, 52};
  for (int64_t m : ms)
    for (int64_t n : ns)
      for (int64_t k : ks)
        for (bool transposed : {false, true})
          for (bool accumulate : {false, true}) {
            SCOPED_TRACE(std::to_string(m) + "x" + std::to_string(n) + "x" + std::to_string(k) +
                         (transposed ? " transposed" : "") + (accumulate ? " accumulated" : ""));
            const int64_t lda = k + 3, ldb = n + 5, ldc = n + 2;  // padded: nothing past a row is read
            std::vector<float> a(static_cast<size_t>(m * lda + k * (m + 3))), b(static_cast<size_t>(k * ldb)),
                c0(static_cast<size_t>(m * ldc));
            for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<float>((i * 37) % 23) / 11.0f - 1.0f;
            for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<float>((i * 29) % 19) / 9.0f - 1.0f;
            for (size_t i = 0; i < c0.size(); ++i) c0[i] = static_cast<float>(i % 7) - 3.0f;
            const int64_t a_rs = transposed ? 1 : lda, a_cs = transposed ? m + 3 : 1;
            std::vector<float> fast = c0, slow = c0;
            avx2::tile_gemm(m, n, k, a.data(), a_rs, a_cs, b.data(), ldb, fast.data(), ldc, accumulate);
            portable::tile_gemm(m, n, k, a.data(), a_rs, a_cs, b.data(), ldb, slow.data(), ldc, accumulate);
            for (int64_t r = 0; r < m; ++r)
              for (int64_t j = 0; j < ldc; ++j) {
                const size_t i = static_cast<size_t>(r * ldc + j);
                if (j >= n) ASSERT_EQ(fast[i], c0[i]) << "past the last column at " << r << "," << j;
                else ASSERT_NEAR(fast[i], slow[i], 1e-5f * (1 + k)) << "at " << r << "," << j;
              }
          }
}

}  // namespace
}  // namespace vt
