// Benchmark helper: the rate of OpenBLAS single-precision products on given shapes, the bound
// against which the engine's own products are measured.
#pragma once

#include <cblas.h>

#include <chrono>
#include <initializer_list>
#include <vector>

extern "C" void openblas_set_num_threads(int);

namespace transcribe::fixtures {

struct BlasShape {
  int M, K;  // an M × K weight times K × N activations
};

// Flop per second of M × K by K × N products over `shapes` on `threads` threads; N = 1 measures
// matrix-vector products.
inline double blas_rate(int N, int threads, std::initializer_list<BlasShape> shapes) {
  using Clock = std::chrono::steady_clock;
  openblas_set_num_threads(threads);
  double flops = 0, secs = 0;
  for (const BlasShape& s : shapes) {
    std::vector<float> a(size_t(s.M) * s.K, 0.01f), b(size_t(s.K) * N, 0.02f), c(size_t(s.M) * N);
    const int reps = N > 1 ? 3 : 50;
    const auto run = [&] {
      if (N == 1) cblas_sgemv(CblasRowMajor, CblasNoTrans, s.M, s.K, 1, a.data(), s.K, b.data(), 1, 0, c.data(), 1);
      else cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, s.M, N, s.K, 1, a.data(), s.K, b.data(), N, 0, c.data(), N);
    };
    run();
    const auto t0 = Clock::now();
    for (int r = 0; r < reps; ++r) run();
    secs += std::chrono::duration<double>(Clock::now() - t0).count();
    flops += reps * 2.0 * s.M * double(N) * s.K;
  }
  openblas_set_num_threads(1);
  return flops / secs;
}

}  // namespace transcribe::fixtures
