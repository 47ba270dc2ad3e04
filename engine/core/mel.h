// The log-mel front end: framing, padding, pre-emphasis, window, power spectrum, mel filterbank,
// logarithm and normalisation of one utterance. Built once per model and read-only afterwards;
// any number of sessions may call `compute` at the same time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mel_fft.h"
#include "transcribe.h"

namespace transcribe {

struct FrontendConfig {
  int sample_rate = 16000;
  int num_mels = 128;
  int n_fft = 512;       // at least 2
  int win_length = 400;  // 1 … n_fft
  int hop_length = 160;  // at least 1
  float pre_emphasis = 0.97f;
  float f_min = 0.0f;
  float f_max = 8000.0f;
  std::string pad_mode = "reflect";        // "none", "constant", anything else: reflect
  std::string window = "hann_symmetric";   // "hann_periodic", anything else: symmetric
  std::string normalize = "per_feature";   // "none", "per_utterance", "global", anything else: per feature
  float global_log_mel_max = 1.5f;
  std::vector<float> mel_filterbank;  // num_mels × (n_fft/2 + 1), or empty
  float log_clamp_min = 0.0f;
  std::vector<float> window_values;   // win_length values, or empty
};

// A front end's sizes and band from a family's hyper-parameters, which name them `sample_rate`,
// `num_mels`, `n_fft`, `win_length`, `hop_length`, `pre_emphasis`, `f_min` and `f_max`; the rest
// of the configuration keeps its defaults for the family to set.
template <typename HParams>
FrontendConfig mel_config_of(const HParams& hp) {
  FrontendConfig c;
  c.sample_rate = hp.sample_rate;
  c.num_mels = hp.num_mels;
  c.n_fft = hp.n_fft;
  c.win_length = hp.win_length;
  c.hop_length = hp.hop_length;
  c.pre_emphasis = hp.pre_emphasis;
  c.f_min = hp.f_min;
  c.f_max = hp.f_max;
  return c;
}

class MelFrontend {
 public:
  explicit MelFrontend(const FrontendConfig& config);
  MelFrontend(const MelFrontend&) = delete;
  MelFrontend& operator=(const MelFrontend&) = delete;

  // Features of `n_samples` samples, channel-major (channel c, frame t at c × frames + t).
  // 0 on success; 1 when the input cannot be framed (outputs untouched). `n_threads` < 1: the
  // front end chooses.
  transcribe_status compute(const float* samples, size_t n_samples, std::vector<float>& out, int& out_num_mels,
                            int& out_frames, int n_threads) const;

  const FrontendConfig& config() const { return config_; }
  bool power_of_two_path() const { return pow2_; }
  const std::vector<double>& window_table() const { return window_table_; }
  const std::vector<float>& filterbank() const { return filterbank_; }

 private:
  struct Framing;
  bool frame(const float* samples, size_t n, Framing& f) const;
  void power_rows(const Framing& f, std::vector<float>& power, int threads) const;

  FrontendConfig config_;
  int n_bins_;
  bool pow2_;
  std::vector<double> window_table_;
  std::vector<float> filterbank_;
  std::unique_ptr<RealFft> fft_;
};

}  // namespace transcribe
