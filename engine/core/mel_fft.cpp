// The front ends' real FFT on FFTW's double-precision plans.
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

}  // namespace

RealFft::RealFft(int n) : n_(n) {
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

RealFft::~RealFft() {
  std::lock_guard<std::mutex> lock(planner_mutex());
  fftw_destroy_plan(static_cast<fftw_plan>(plan_));
}

void RealFft::power(double* frame, double* scratch, float* power) const {
  auto* out = reinterpret_cast<fftw_complex*>(scratch);
  fftw_execute_dft_r2c(static_cast<fftw_plan>(plan_), frame, out);
  for (int k = 0; k <= n_ / 2; ++k) power[k] = static_cast<float>(out[k][0] * out[k][0] + out[k][1] * out[k][1]);
}

}  // namespace transcribe
