// The log-mel front end.
#include "mel.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "threads.h"
#include "tensor/blas_threads.h"

namespace transcribe {
namespace {

bool is_pow2(int n) { return n > 0 && (n & (n - 1)) == 0; }

double hz_to_mel(double f) {
  const double logstep = std::log(6.4) / 27.0;
  return f < 1000.0 ? f / (200.0 / 3.0) : 15.0 + std::log(f / 1000.0) / logstep;
}

double mel_to_hz(double m) {
  const double logstep = std::log(6.4) / 27.0;
  return m < 15.0 ? (200.0 / 3.0) * m : 1000.0 * std::exp((m - 15.0) * logstep);
}

std::vector<float> slaney_filterbank(const FrontendConfig& c, int n_bins) {
  std::vector<float> fb(static_cast<size_t>(c.num_mels) * n_bins, 0.0f);
  const double lo = hz_to_mel(c.f_min), hi = hz_to_mel(c.f_max);
  std::vector<double> edge(static_cast<size_t>(c.num_mels) + 2);
  for (size_t i = 0; i < edge.size(); ++i) edge[i] = mel_to_hz(lo + (hi - lo) * double(i) / (c.num_mels + 1));
  for (int ch = 0; ch < c.num_mels; ++ch) {
    const double d0 = edge[ch + 1] - edge[ch], d1 = edge[ch + 2] - edge[ch + 1];
    const double norm = 2.0 / (edge[ch + 2] - edge[ch]);
    for (int k = 0; k < n_bins; ++k) {
      const double f = double(c.sample_rate) * k / c.n_fft;
      const double w = std::max(0.0, std::min((f - edge[ch]) / d0, (edge[ch + 2] - f) / d1));
      fb[static_cast<size_t>(ch) * n_bins + k] = static_cast<float>(norm * w);
    }
  }
  return fb;
}

}  // namespace

struct MelFrontend::Framing {
  int frames = 0;
  bool centred = false;
  std::vector<double> padded_d;  // power-of-two path
  std::vector<float> padded_f;   // general path
};

MelFrontend::MelFrontend(const FrontendConfig& config)
    : config_(config), n_bins_(config.n_fft / 2 + 1), pow2_(is_pow2(config.n_fft)) {
  const int n_fft = config_.n_fft, win = config_.win_length;
  window_table_.assign(static_cast<size_t>(n_fft), 0.0);
  if (config_.window_values.empty()) {
    const double N = config_.window == "hann_periodic" ? win : win - 1;
    const int off = (n_fft - win) / 2;
    for (int i = 0; i < win; ++i)
      window_table_[static_cast<size_t>(off + i)] = N > 0 ? 0.5 - 0.5 * std::cos(2.0 * M_PI * i / N) : 1.0;
  } else {
    const int off = config_.pad_mode == "none" ? 0 : (n_fft - win) / 2;
    const size_t n = std::min<size_t>(static_cast<size_t>(win), config_.window_values.size());
    for (size_t i = 0; i < n; ++i) window_table_[off + i] = config_.window_values[i];
  }
  filterbank_ = config_.mel_filterbank.empty() ? slaney_filterbank(config_, n_bins_) : config_.mel_filterbank;
  fft_ = std::make_unique<RealFft>(n_fft);
}

bool MelFrontend::frame(const float* x, size_t n, Framing& f) const {
  const FrontendConfig& c = config_;
  const size_t hop = static_cast<size_t>(c.hop_length), h = static_cast<size_t>(c.n_fft / 2);
  const bool none = c.pad_mode == "none", constant = c.pad_mode == "constant", reflect = !none && !constant;
  size_t frames = 0;
  if (none) {
    if (n < static_cast<size_t>(c.win_length)) return false;
    frames = (n - static_cast<size_t>(c.win_length)) / hop + 1;
  } else {
    if (n < hop) return false;
    if (reflect && n < h + 1) return false;
    frames = n / hop + 1;
  }
  if (frames - 1 >= (size_t(1) << 31) - 1) return false;
  f.frames = static_cast<int>(frames);
  f.centred = !none;

  // Pre-emphasis, then padding; the power-of-two path works in double, the general one in float.
  const double pe = c.pre_emphasis;
  const auto emph = [&](size_t i) -> double { return (pe == 0.0 || i == 0) ? x[i] : x[i] - pe * x[i - 1]; };
  const auto emph_f = [&](size_t i) -> float {
    return (c.pre_emphasis == 0.0f || i == 0) ? x[i] : x[i] - c.pre_emphasis * x[i - 1];
  };
  const size_t lead = (pow2_ && none) ? 0 : h;
  const size_t total = lead + n + h + static_cast<size_t>(c.n_fft);  // zero tail covers every frame
  if (pow2_) {
    f.padded_d.assign(total, 0.0);
    for (size_t i = 0; i < n; ++i) f.padded_d[lead + i] = emph(i);
    if (reflect)
      for (size_t i = 1; i <= h; ++i) {
        f.padded_d[h - i] = f.padded_d[h + i];
        f.padded_d[h + n - 1 + i] = f.padded_d[h + n - 1 - i];
      }
  } else {
    f.padded_f.assign(total, 0.0f);
    for (size_t i = 0; i < n; ++i) f.padded_f[lead + i] = emph_f(i);
    if (reflect)
      for (size_t i = 1; i <= h; ++i) {
        f.padded_f[h - i] = f.padded_f[h + i];
        f.padded_f[h + n - 1 + i] = f.padded_f[h + n - 1 - i];
      }
  }
  return true;
}

void MelFrontend::power_rows(const Framing& f, std::vector<float>& power, int threads) const {
  const int n_fft = config_.n_fft, hop = config_.hop_length, frames = f.frames;
  power.assign(static_cast<size_t>(frames) * n_bins_, 0.0f);
  parallel_for(threads, threads, [&](int32_t w) {
    std::vector<double> fd(static_cast<size_t>(n_fft)), scratch(static_cast<size_t>(n_fft) + 2);
    for (int t = w; t < frames; t += threads) {
      const size_t start = static_cast<size_t>(t) * hop;
      float* row = power.data() + static_cast<size_t>(t) * n_bins_;
      // Both paths transform in double; the general one keeps its frames' single-precision values.
      if (pow2_)
        for (int j = 0; j < n_fft; ++j) fd[j] = f.padded_d[start + j] * window_table_[j];
      else
        for (int j = 0; j < n_fft; ++j) fd[j] = static_cast<float>(f.padded_f[start + j] * window_table_[j]);
      fft_->power(fd.data(), scratch.data(), row);
    }
    return true;
  });
}

transcribe_status MelFrontend::compute(const float* samples, size_t n_samples, std::vector<float>& out,
                                       int& out_num_mels, int& out_frames, int n_threads) const {
  const FrontendConfig& c = config_;
  if (samples == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  Framing f;
  if (!frame(samples, n_samples, f)) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const bool log10_norm = c.normalize == "per_utterance" || c.normalize == "global";
  if (log10_norm && f.frames < 2) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const int frames = f.frames, mels = c.num_mels;
  int threads = n_threads < 1 ? resolve_threads(8) : n_threads;
  threads = std::max(1, std::min(threads, frames));

  std::vector<float> power;
  power_rows(f, power, threads);
  // OpenBLAS kept to one thread before its first product: a threaded product in flight when
  // another thread starts a program (fork) never ends, as OpenBLAS's fork handler waits for its
  // own threads while they serve the product.
  (void)vt::blas_single_threaded();

  // Log mel energies L[c][t], in double.
  // Mel energies M[c][t] = filterbank × power, then their logarithms L[c][t] in double.
  std::vector<float> M(static_cast<size_t>(mels) * frames);
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, mels, frames, n_bins_, 1.0f, filterbank_.data(), n_bins_,
              power.data(), n_bins_, 0.0f, M.data(), frames);
  std::vector<double> L(M.size());
  for (size_t i = 0; i < M.size(); ++i) {
    if (log10_norm) L[i] = std::log10(std::max<double>(M[i], 1e-10));
    else if (!pow2_) L[i] = std::log(double(M[i]) + 0x1p-24);
    else if (c.log_clamp_min > 0) L[i] = std::log(std::max(M[i], c.log_clamp_min));
    else L[i] = std::log(M[i] + 5.9604645e-08f);
  }

  std::vector<float> result;
  int out_t = frames;
  if (c.normalize == "none") {
    result.assign(L.begin(), L.end());
    if (f.centred) {
      const size_t first_zero = n_samples / static_cast<size_t>(c.hop_length);
      for (int ch = 0; ch < mels; ++ch)
        for (size_t t = first_zero; t < static_cast<size_t>(frames); ++t) result[static_cast<size_t>(ch) * frames + t] = 0.0f;
    }
  } else if (log10_norm) {
    out_t = frames - 1;
    double m = -std::numeric_limits<double>::infinity();
    if (c.normalize == "global") {
      m = c.global_log_mel_max;
    } else {
      for (int ch = 0; ch < mels; ++ch)
        for (int t = 0; t < out_t; ++t) m = std::max(m, L[static_cast<size_t>(ch) * frames + t]);
    }
    result.resize(static_cast<size_t>(mels) * out_t);
    for (int ch = 0; ch < mels; ++ch)
      for (int t = 0; t < out_t; ++t)
        result[static_cast<size_t>(ch) * out_t + t] =
            static_cast<float>((std::max(L[static_cast<size_t>(ch) * frames + t], m - 8.0) + 4.0) / 4.0);
  } else {
    // Per feature. With a single valid frame the variance is taken as 0, so the output is 0
    // rather than a division by zero.
    const bool constant = c.pad_mode == "constant";
    const int n_valid = constant ? frames - 1 : frames;
    const double eps = static_cast<double>(1e-5f);
    result.assign(static_cast<size_t>(mels) * frames, 0.0f);
    for (int ch = 0; ch < mels; ++ch) {
      const double* row = L.data() + static_cast<size_t>(ch) * frames;
      double sum = 0.0;
      for (int t = 0; t < n_valid; ++t) sum += row[t];
      const double mean = n_valid > 0 ? sum / n_valid : 0.0;
      double var = 0.0;
      for (int t = 0; t < n_valid; ++t) var += (row[t] - mean) * (row[t] - mean);
      var = n_valid > 1 ? var / (n_valid - 1) : 0.0;
      const double s = 1.0 / (std::sqrt(var) + eps);
      for (int t = 0; t < n_valid; ++t) result[static_cast<size_t>(ch) * frames + t] = static_cast<float>((row[t] - mean) * s);
    }
  }
  out = std::move(result);
  out_num_mels = mels;
  out_frames = out_t;
  return TRANSCRIBE_OK;
}

}  // namespace transcribe
