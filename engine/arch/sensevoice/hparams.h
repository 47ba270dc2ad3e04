// The SenseVoice hyper-parameters: the keys of a sensevoice model file that shape its filterbank
// front end, its SAN-M encoder and the rows of its prefix embedding table, and the checks a
// file must pass.
#pragma once

#include <cstdint>
#include <string>

#include "gguf_kv.h"
#include "transcribe.h"

namespace transcribe::sensevoice {

struct SenseVoiceHParams {
  int32_t n_blocks = 0;   // main stack, the first block included
  int32_t tp_blocks = 0;  // the second ("tp") stack
  int32_t d_model = 0;
  int32_t d_input = 0;  // num_mels × lfr_m
  int32_t n_heads = 0;
  int32_t d_ff = 0;
  int32_t kernel_size = 0;  // memory block; positive and odd
  int32_t sanm_shift = 0;   // kept; the memory block always pads symmetrically
  std::string attention_type;
  bool normalize_before = true;  // kept; every block normalises first
  // Rows of "enc.embed.weight" for the language and text-normalisation queries.
  int32_t lang_auto = 0, lang_zh = 0, lang_en = 0, lang_yue = 0, lang_ja = 0, lang_ko = 0, lang_nospeech = 0;
  int32_t withitn = 0, woitn = 0;
  std::string frontend_type;
  int32_t num_mels = 0;
  int32_t sample_rate = 0;
  int32_t n_fft = 0;  // kept
  int32_t win_length = 0;
  int32_t hop_length = 0;
  std::string window, normalize, fbank_style;
  float dither = 0.0f;  // kept; the front end does not dither
  bool upscale_samples = true;
  bool snip_edges = true;  // kept
  int32_t lfr_m = 0;
  int32_t lfr_n = 0;
};

// Fills `hp` from the file's keys and checks it: 0; 1 for a null handle; 4 (logged) otherwise.
transcribe_status load_hparams(const GgufFile* g, SenseVoiceHParams& hp);

}  // namespace transcribe::sensevoice
