// The log-mel front-end keys of a model file as the families that read them all ("stt.frontend.*")
// take them: required sizes, window and band, optional padding, norm and centring, and optional
// chunk sizes; and the check of the front-end sizes every family that reads them makes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "gguf_kv.h"

namespace transcribe {

// The front-end sizes of a model file, as read from "stt.frontend.sample_rate", "num_mels",
// "n_fft", "win_length" and "hop_length".
struct FrontendSizes {
  int sample_rate, num_mels, n_fft, win_length, hop_length;
};

// 0 when the sizes can frame audio and size the front end's tables: a sample rate of 1 to 384,000
// Hz, an FFT of 2 to 16,384 points, a window of 1 to n_fft samples, a hop of 1 to 16,384 samples,
// and 1 to n_fft / 2 + 1 mel bands. Otherwise logs "<family>: "<key>" is <value>, out of range
// [<low>, <high>]" for the first key that is not and gives 4.
transcribe_status check_frontend_sizes(const char* family, const FrontendSizes& s);

// The same for hyper-parameters that name the fields as the keys do.
template <typename HParams>
transcribe_status check_frontend_sizes_of(const char* family, const HParams& hp) {
  return check_frontend_sizes(family, {hp.sample_rate, hp.num_mels, hp.n_fft, hp.win_length, hp.hop_length});
}

// Reads into hyper-parameters that name the fields as the keys do: `frontend_type`, `num_mels`,
// `sample_rate`, `n_fft`, `win_length`, `hop_length`, `window`, `normalize`, `dither`,
// `pre_emphasis`, `f_min`, `f_max` (all required) and `pad_mode` ("reflect"). The keys a
// family's front end takes when it has no norm, centring or chunk settings.
template <typename HParams>
transcribe_status read_mel_frontend_keys(const GgufFile& g, const char* family, HParams& hp) {
  if (const auto st = kv_require_str(g, family, "stt.frontend.type", hp.frontend_type)) return st;
  const std::pair<const char*, int32_t*> sizes[] = {{"stt.frontend.num_mels", &hp.num_mels},
                                                    {"stt.frontend.sample_rate", &hp.sample_rate},
                                                    {"stt.frontend.n_fft", &hp.n_fft},
                                                    {"stt.frontend.win_length", &hp.win_length},
                                                    {"stt.frontend.hop_length", &hp.hop_length}};
  for (const auto& [key, field] : sizes)
    if (const auto st = kv_require_u32(g, family, key, *field)) return st;
  if (const auto st = check_frontend_sizes_of(family, hp)) return st;
  if (const auto st = kv_require_str(g, family, "stt.frontend.window", hp.window)) return st;
  if (const auto st = kv_require_str(g, family, "stt.frontend.normalize", hp.normalize)) return st;
  const std::pair<const char*, float*> floats[] = {{"stt.frontend.dither", &hp.dither},
                                                   {"stt.frontend.pre_emphasis", &hp.pre_emphasis},
                                                   {"stt.frontend.f_min", &hp.f_min},
                                                   {"stt.frontend.f_max", &hp.f_max}};
  for (const auto& [key, field] : floats)
    if (const auto st = kv_require_f32(g, family, key, *field)) return st;
  return kv_opt_str(g, family, "stt.frontend.pad_mode", "reflect", hp.pad_mode);
}

// Those keys, then `mel_norm` ("slaney"), `center` (true), and `chunk_length`, `n_samples`,
// `nb_max_frames` (kept when absent).
template <typename HParams>
transcribe_status read_frontend_keys(const GgufFile& g, const char* family, HParams& hp) {
  if (const auto st = read_mel_frontend_keys(g, family, hp)) return st;
  if (const auto st = kv_opt_str(g, family, "stt.frontend.mel_norm", "slaney", hp.mel_norm)) return st;
  if (const auto st = kv_opt_bool(g, family, "stt.frontend.center", true, hp.center)) return st;
  const std::pair<const char*, int32_t*> optional[] = {{"stt.frontend.chunk_length", &hp.chunk_length},
                                                       {"stt.frontend.n_samples", &hp.n_samples},
                                                       {"stt.frontend.nb_max_frames", &hp.nb_max_frames}};
  for (const auto& [key, field] : optional)
    if (const auto st = kv_opt_u32_keep(g, family, key, *field)) return st;
  return TRANSCRIBE_OK;
}

}  // namespace transcribe
