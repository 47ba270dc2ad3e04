// The whisper hyper-parameters: every key of a whisper model file that shapes the encoder, the
// decoder, the prompt tokens and the front end, and the checks a file must pass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gguf_kv.h"
#include "transcribe.h"

namespace transcribe::whisper {

struct WhisperHParams {
  int32_t enc_n_layers = 0;
  int32_t enc_d_model = 0;
  int32_t enc_n_heads = 0;
  int32_t enc_ffn_dim = 0;
  int32_t num_mel_bins = 0;
  int32_t max_source_positions = 0;
  std::string enc_activation;
  int32_t dec_n_layers = 0;
  int32_t dec_d_model = 0;
  int32_t dec_n_heads = 0;
  int32_t dec_ffn_dim = 0;
  int32_t max_target_positions = 0;
  int32_t vocab_size = 0;
  std::string dec_activation;
  bool tie_word_embeddings = true;
  bool scale_embedding = false;
  int32_t decoder_start_token_id = -1;
  int32_t no_timestamps_token_id = -1;
  int32_t sot_token_id = -1;
  int32_t transcribe_token_id = -1;
  int32_t translate_token_id = -1;
  int32_t prev_sot_token_id = -1;
  std::vector<int32_t> suppress_tokens;
  std::vector<int32_t> begin_suppress_tokens;
  std::string frontend_type;
  int32_t num_mels = 0;
  int32_t sample_rate = 0;
  int32_t n_fft = 0;
  int32_t win_length = 0;
  int32_t hop_length = 0;
  std::string window;
  std::string normalize;
  float dither = 0.0f;
  float pre_emphasis = 0.0f;
  float f_min = 0.0f;
  float f_max = 0.0f;
  std::string pad_mode;
  bool center = true;
  std::string mel_norm;
  int32_t chunk_length = 0;
  int32_t n_samples = 0;
  int32_t nb_max_frames = 0;
  bool cap_lang_detect = false;
  bool cap_translate = false;
  bool cap_timestamps = false;
};

// Fills `hp` from the file's keys and checks it: 0; 1 for a null handle; 4 (logged) otherwise.
transcribe_status read_hparams(const GgufFile* g, WhisperHParams& hp);

// The checks alone (shared with the legacy loader, which fills the record itself): 0 or 4.
transcribe_status check_hparams(const WhisperHParams& hp);

}  // namespace transcribe::whisper
