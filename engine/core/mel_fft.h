// The two power-spectrum transforms of the mel front end: a double-precision real FFT for
// power-of-two sizes and the front end's own recursive single-precision FFT for any size.
#pragma once

#include <vector>

namespace transcribe {

// A real FFT of a power-of-two size `n`, planned once; `power` may run on many threads at once.
class RealFftPow2 {
 public:
  explicit RealFftPow2(int n);
  ~RealFftPow2();
  RealFftPow2(const RealFftPow2&) = delete;
  RealFftPow2& operator=(const RealFftPow2&) = delete;

  // power[k] = |X[k]|² for k = 0 … n/2 of the `n` values in `frame` (overwritten as scratch).
  // `scratch` must hold n + 2 doubles.
  void power(double* frame, double* scratch, float* power) const;
  int size() const { return n_; }

 private:
  int n_;
  void* plan_;
};

// The recursive FFT of the general path, for any size `n` ≥ 1 with twiddle tables
// cos_table[i] = cos(2πi/n), sin_table[i] = sin(2πi/n): even lengths split into even and odd
// samples, odd lengths take a direct DFT. `re`/`im` receive the n outputs.
void fft_general(const float* x, int n, const std::vector<float>& cos_table, const std::vector<float>& sin_table,
                 float* re, float* im);

}  // namespace transcribe
