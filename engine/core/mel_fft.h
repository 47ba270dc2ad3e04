// The power-spectrum transform of the mel and filterbank front ends: a double-precision real FFT
// of any size, planned once per front end.
#pragma once

namespace transcribe {

// A real FFT of size `n` ≥ 1, planned once; `power` may run on many threads at once.
class RealFft {
 public:
  explicit RealFft(int n);
  ~RealFft();
  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;

  // power[k] = |X[k]|² for k = 0 … n/2 of the `n` values in `frame` (overwritten as scratch).
  // `scratch` must hold n + 2 doubles.
  void power(double* frame, double* scratch, float* power) const;
  int size() const { return n_; }

 private:
  int n_;
  void* plan_;
};

}  // namespace transcribe
