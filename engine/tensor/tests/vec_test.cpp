// The AVX2 elementwise functions against the portable ones (the standard library's functions).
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

std::vector<float> both(VecFn fn, const std::vector<float>& x, bool portable) {
  std::vector<float> y(x.size());
  const bool was = set_portable_kernels(portable);
  map_f32(fn, x.data(), y.data(), static_cast<int64_t>(x.size()));
  set_portable_kernels(was);
  return y;
}

TEST(VecFunctions, VectorFormsStayWithinAFewUlpsOfTheScalarOnes) {
  if (!cpu_has_avx2()) GTEST_SKIP() << "the CPU has no AVX2";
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
    x.push_back(0.5f);  // 20010 values: the last ones take the partial-vector tail
    const auto vec = both(c.fn, x, false), ref = both(c.fn, x, true);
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

}  // namespace
}  // namespace vt
