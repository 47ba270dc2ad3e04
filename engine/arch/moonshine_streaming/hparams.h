// The streaming moonshine hyper-parameters: the keys of a moonshine_streaming model file that
// shape the raw-audio encoder with its sliding windows, the adapter, the decoder and its special
// tokens, and the checks a file must pass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gguf_kv.h"
#include "transcribe.h"

namespace transcribe::moonshine_streaming {

struct MoonshineStreamingHParams {
  int32_t enc_n_layers = 0;
  int32_t enc_d_model = 0;
  int32_t enc_n_heads = 0;
  int32_t enc_n_kv_heads = 0;  // kept; the encoder uses enc_n_heads for keys and values
  int32_t enc_head_dim = 0;
  int32_t enc_ffn_dim = 0;
  std::string enc_activation;
  float frame_ms = 0.0f;  // kept; not used by the network
  int32_t frame_len = 0;  // samples per input frame
  std::vector<int32_t> sliding_windows;  // per layer (left, right)
  int32_t dec_n_layers = 0;
  int32_t dec_d_model = 0;
  int32_t dec_n_heads = 0;
  int32_t dec_n_kv_heads = 0;  // kept; not used
  int32_t dec_head_dim = 0;
  int32_t dec_ffn_dim = 0;  // the first projection is twice as wide
  std::string dec_activation;
  int32_t vocab_size = 0;
  int32_t max_position_embeddings = 0;  // token positions and adapter positions
  bool tie_word_embeddings = false;
  int32_t bos_token_id = -1;
  int32_t eos_token_id = -1;
  int32_t pad_token_id = -1;
  int32_t decoder_start_token_id = -1;
  float partial_rotary_factor = 0.0f;
  float rope_theta = 0.0f;
  bool attention_bias = false;
  int32_t pad_head_dim_to_multiple_of = 0;
  float cmvn_eps = 0.0f;
  int32_t encoder_hidden_size = 0;
  bool adapter_has_proj = false;
  std::string frontend_type;
  int32_t sample_rate = 0;
  bool lang_detect = false;
  bool translate = false;
  bool timestamps = false;
  bool streaming = true;
};

// Fills `hp` from the file's keys and checks it: 0; 1 for a null handle; 4 (logged) otherwise.
transcribe_status load_hparams(const GgufFile* g, MoonshineStreamingHParams& hp);

}  // namespace transcribe::moonshine_streaming
