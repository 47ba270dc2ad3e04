// Benchmark helper: the rate of OpenBLAS single-precision products on given shapes, the bound
// against which the engine's own products are measured.
#pragma once

#include <cblas.h>

#include <chrono>
#include <cstdio>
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

// The decoder of a benchmark's causal language model.
struct LmBenchDims {
  int layers, hidden, heads, kv_heads, head_dim, inter, vocab;
};

// One token's products through every decoder layer (the head excluded), two flops a multiply-add.
inline double lm_layer_flops_per_token(const LmBenchDims& d) {
  const double H = d.hidden, Q = double(d.heads) * d.head_dim, KV = double(d.kv_heads) * d.head_dim;
  return 2.0 * d.layers * (H * (Q + 2 * KV) + Q * H + 3.0 * H * d.inter);
}

// Prints a language-model family's figures as "<prefix>_<figure>_t<threads> <value>": the real-time
// factor of `wall` seconds over `seconds` of audio; the prefill bound, `encoder_flops` and `prompt`
// tokens through the decoder plus one head product at the OpenBLAS rate of `prefill_shapes` over
// `columns` columns; the measured step time and the step bound at the matrix-vector rate; and the
// real-time factor of the prefill bound plus `tokens` steps at the step bound.
inline void print_lm_figures(const char* prefix, int threads, double wall, double seconds, double encoder_flops,
                             double prompt, int columns, std::initializer_list<BlasShape> prefill_shapes,
                             double step_ms, const LmBenchDims& d, int tokens) {
  const double gemm = blas_rate(columns, threads, prefill_shapes);
  const double gemv = blas_rate(1, threads, {{d.heads * d.head_dim, d.hidden}, {d.inter, d.hidden}, {d.hidden, d.inter},
                                             {d.vocab, d.hidden}});
  const double head = 2.0 * d.hidden * d.vocab, layer = lm_layer_flops_per_token(d);
  const double prefill_bound = (encoder_flops + prompt * layer + head) / gemm, step_bound = (layer + head) / gemv;
  std::printf("%s_rtf_t%d %.4f\n", prefix, threads, wall / seconds);
  std::printf("%s_prefill_gemm_bound_ms_t%d %.1f\n", prefix, threads, prefill_bound * 1000.0);
  std::printf("%s_step_ms_t%d %.3f\n", prefix, threads, step_ms);
  std::printf("%s_step_gemv_bound_ms_t%d %.3f\n", prefix, threads, step_bound * 1000.0);
  std::printf("%s_bound_rtf_t%d %.4f (prefill bound + %d steps at the step bound)\n", prefix, threads,
              (prefill_bound + tokens * step_bound) / seconds, tokens);
}

}  // namespace transcribe::fixtures
