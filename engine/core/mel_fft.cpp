// The mel front end's FFTs.
#include "mel_fft.h"

#include <fftw3.h>

#include <mutex>
#include <new>

namespace transcribe {
namespace {

// The FFT planner is not thread-safe; plans are made and destroyed under one lock.
std::mutex& planner_mutex() {
  static std::mutex mu;
  return mu;
}

// Transform of length m of x[0], x[stride], …: writes m outputs.
void fft_rec(const float* x, int stride, int m, int n, const std::vector<float>& ct, const std::vector<float>& st,
             float* re, float* im) {
  if (m == 1) {
    re[0] = x[0];
    im[0] = 0.0f;
    return;
  }
  const int step = n / m;
  if (m % 2 != 0) {
    for (int k = 0; k < m; ++k) {
      float sr = 0.0f, si = 0.0f;
      for (int j = 0; j < m; ++j) {
        const int r = static_cast<int>((static_cast<long long>(j) * k * step) % n);
        const float v = x[j * stride];
        sr += v * ct[r];
        si -= v * st[r];
      }
      re[k] = sr;
      im[k] = si;
    }
    return;
  }
  const int h = m / 2;
  fft_rec(x, stride * 2, h, n, ct, st, re, im);
  fft_rec(x + stride, stride * 2, h, n, ct, st, re + h, im + h);
  for (int k = 0; k < h; ++k) {
    const float wr = ct[k * step], wi = -st[k * step];
    const float orr = re[k + h], oi = im[k + h];
    const float tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
    const float er = re[k], ei = im[k];
    re[k] = er + tr;
    im[k] = ei + ti;
    re[k + h] = er - tr;
    im[k + h] = ei - ti;
  }
}

}  // namespace

RealFftPow2::RealFftPow2(int n) : n_(n) {
  double* in = fftw_alloc_real(static_cast<size_t>(n));
  fftw_complex* out = fftw_alloc_complex(static_cast<size_t>(n / 2 + 1));
  {
    std::lock_guard<std::mutex> lock(planner_mutex());
    plan_ = (in && out) ? fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE | FFTW_UNALIGNED) : nullptr;
  }
  fftw_free(in);
  fftw_free(out);
  if (plan_ == nullptr) throw std::bad_alloc();
}

RealFftPow2::~RealFftPow2() {
  std::lock_guard<std::mutex> lock(planner_mutex());
  fftw_destroy_plan(static_cast<fftw_plan>(plan_));
}

void RealFftPow2::power(double* frame, double* scratch, float* power) const {
  auto* out = reinterpret_cast<fftw_complex*>(scratch);
  fftw_execute_dft_r2c(static_cast<fftw_plan>(plan_), frame, out);
  for (int k = 0; k <= n_ / 2; ++k) power[k] = static_cast<float>(out[k][0] * out[k][0] + out[k][1] * out[k][1]);
}

void fft_general(const float* x, int n, const std::vector<float>& cos_table, const std::vector<float>& sin_table,
                 float* re, float* im) {
  fft_rec(x, 1, n, n, cos_table, sin_table, re, im);
}

}  // namespace transcribe
