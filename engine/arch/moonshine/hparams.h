// The moonshine hyper-parameters: the keys of a moonshine model file that shape the convolution
// stem, the encoder, the decoder and its special tokens, and the checks a file must pass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gguf_kv.h"
#include "transcribe.h"

namespace transcribe::moonshine {

struct MoonshineHParams {
  int32_t enc_n_layers = 0;
  int32_t enc_d_model = 0;
  int32_t enc_n_heads = 0;
  int32_t enc_n_kv_heads = 0;  // stored; the encoder uses enc_n_heads for keys and values
  int32_t enc_ffn_dim = 0;
  std::string enc_activation;
  int32_t dec_n_layers = 0;
  int32_t dec_d_model = 0;
  int32_t dec_n_heads = 0;
  int32_t dec_n_kv_heads = 0;  // stored; the decoder uses dec_n_heads
  int32_t dec_ffn_dim = 0;
  int32_t max_position_embeddings = 0;  // the most tokens a run decodes; self-cache rows
  int32_t vocab_size = 0;
  std::string dec_activation;
  bool tie_word_embeddings = false;
  int32_t bos_token_id = -1;
  int32_t eos_token_id = -1;
  int32_t pad_token_id = -1;
  int32_t decoder_start_token_id = -1;
  float partial_rotary_factor = 0.0f;
  float rope_theta = 0.0f;
  bool attention_bias = false;
  int32_t pad_head_dim_to_multiple_of = 0;
  std::vector<int32_t> conv_channels, conv_kernel_sizes, conv_strides;
  int32_t groupnorm_num_groups = 0;
  float groupnorm_eps = 0.0f;
  std::string frontend_type;
  int32_t sample_rate = 0;
  bool lang_detect = false;
  bool translate = false;
  bool timestamps = false;
};

// Fills `hp` from the file's keys and checks it: 0; 1 for a null handle; 4 (logged) otherwise.
transcribe_status load_hparams(const GgufFile* g, MoonshineHParams& hp);

// Rotated dimensions of a head of `head_dim`: floor(head_dim × factor) rounded down to even.
int32_t rotary_dims(int32_t head_dim, float factor);

// Head dimension padded up to a multiple of `multiple` (0: unpadded).
int32_t padded_head_dim(int32_t head_dim, int32_t multiple);

}  // namespace transcribe::moonshine
