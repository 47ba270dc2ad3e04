// The family's own front end: frames windowed by the file's window at the start of an n_fft
// buffer, a mixed-radix transform, the power spectrum through the file's filterbank, and the
// natural logarithm clamped to [1e-9, 1e9].
#include <algorithm>
#include <cmath>

#include "gigaam.h"

namespace transcribe::gigaam {

void fft(float* frame, int32_t N, float* out) {
  if (N == 1) {
    out[0] = frame[0];
    out[1] = 0.0f;
    return;
  }
  if (N % 2 == 1) {
    for (int32_t k = 0; k < N; ++k) {
      double re = 0.0, im = 0.0;
      for (int32_t j = 0; j < N; ++j) {
        const double a = -2.0 * M_PI * static_cast<double>(k) * j / N;
        re += frame[j] * std::cos(a);
        im += frame[j] * std::sin(a);
      }
      out[2 * k] = static_cast<float>(re);
      out[2 * k + 1] = static_cast<float>(im);
    }
    return;
  }
  // Each half is copied into the scratch and transformed before the next: the half's own
  // transform uses the scratch beyond it, and its spectrum lands in `out` past the first N values.
  const int32_t half = N / 2;
  float* scratch = frame + N;
  float* E = out + 2 * N;      // complex values N … 3N/2
  float* O = out + 2 * N + N;  // complex values 3N/2 … 2N
  for (int32_t j = 0; j < half; ++j) scratch[j] = frame[2 * j];
  fft(scratch, half, E);
  for (int32_t j = 0; j < half; ++j) scratch[j] = frame[2 * j + 1];
  fft(scratch, half, O);
  for (int32_t k = 0; k < half; ++k) {
    const double a = -2.0 * M_PI * k / N, wr = std::cos(a), wi = std::sin(a);
    const double ore = O[2 * k], oim = O[2 * k + 1];
    const double tr = wr * ore - wi * oim, ti = wr * oim + wi * ore;
    const double er = E[2 * k], ei = E[2 * k + 1];
    out[2 * k] = static_cast<float>(er + tr);
    out[2 * k + 1] = static_cast<float>(ei + ti);
    out[2 * (k + half)] = static_cast<float>(er - tr);
    out[2 * (k + half) + 1] = static_cast<float>(ei - ti);
  }
}

transcribe_status compute_log_mel(const GigaamFrontend& fe, const float* samples, int32_t n_samples,
                                  std::vector<float>& out, int32_t& out_n_frames) {
  out_n_frames = 0;
  if (samples == nullptr || fe.win_length < 1 || n_samples < fe.win_length || fe.n_fft < fe.win_length ||
      fe.window.size() != static_cast<size_t>(fe.win_length) ||
      fe.filterbank.size() != static_cast<size_t>(fe.n_mels) * static_cast<size_t>(fe.n_bins))
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const int32_t n_frames = fe.hop_length > 0 ? (n_samples - fe.win_length) / fe.hop_length + 1 : 1;
  const size_t N = static_cast<size_t>(fe.n_fft), bins = static_cast<size_t>(fe.n_bins);
  out.assign(static_cast<size_t>(fe.n_mels) * static_cast<size_t>(n_frames), 0.0f);
  // The input and its N floats of scratch, and 4N complex values for the spectrum and its halves.
  std::vector<float> frame(2 * N), spectrum(8 * N), power(bins);
  for (int32_t i = 0; i < n_frames; ++i) {
    std::fill(frame.begin(), frame.end(), 0.0f);
    const float* x = samples + static_cast<size_t>(i) * static_cast<size_t>(std::max(fe.hop_length, 0));
    for (int32_t t = 0; t < fe.win_length; ++t) frame[static_cast<size_t>(t)] = x[t] * fe.window[static_cast<size_t>(t)];
    fft(frame.data(), fe.n_fft, spectrum.data());
    for (size_t k = 0; k < bins; ++k) power[k] = spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1];
    for (int32_t m = 0; m < fe.n_mels; ++m) {
      const float* fb = fe.filterbank.data() + static_cast<size_t>(m) * bins;
      float s = 0.0f;
      for (size_t k = 0; k < bins; ++k) s += fb[k] * power[k];
      out[static_cast<size_t>(m) * static_cast<size_t>(n_frames) + static_cast<size_t>(i)] =
          std::log(std::min(std::max(s, 1e-9f), 1e9f));
    }
  }
  out_n_frames = n_frames;
  return TRANSCRIBE_OK;
}

}  // namespace transcribe::gigaam
