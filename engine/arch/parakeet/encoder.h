// The parakeet encoder graphs: the offline builder (a whole utterance, a padded batch, or one
// buffered-streaming window) and the chunk builder of cache-aware streaming, with the fillers of
// their positional tables and masks.
#pragma once

#include <cstdint>
#include <vector>

#include "hparams.h"
#include "tensor/graph.h"
#include "tensors.h"

namespace transcribe::parakeet {

struct ParakeetEncoderGraph {
  vt::Tensor* mel_in = nullptr;
  vt::Tensor* pos_emb_in = nullptr;
  vt::Tensor* chunked_mask_in = nullptr;
  vt::Tensor* conv_pad_mask_in = nullptr;
  vt::Tensor* attn_pad_mask_in = nullptr;
  vt::Tensor* prompt_one_hot_in = nullptr;
  vt::Tensor* stage_mask_in[3] = {nullptr, nullptr, nullptr};
  vt::Tensor* enc_out = nullptr;
  vt::Tensor* pre_encode_out = nullptr;
  vt::Tensor* layer0_taps[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  vt::Tensor *mid_out = nullptr, *last_out = nullptr;
  int32_t mid_layer = -1, last_layer = -1;
  vt::Tensor* enc_final = nullptr;
  std::vector<vt::Tensor*> layer_outputs;
  vt::Tensor* enc_prompted = nullptr;
  vt::Graph* graph = nullptr;
};

// One buffered window: its valid length in encoder frames.
struct BufferedWindowInfo {
  int32_t valid = 0;
};

struct ParakeetStreamCacheIO {
  std::vector<vt::Tensor*> channel_in, time_in, channel_out, time_out, k_in, v_in, k_out, v_out;
  std::vector<vt::Tensor*> pos_proj_memo;
  int32_t pos_proj_len = -1;
};

ParakeetEncoderGraph build_encoder_graph(vt::Context* ctx, const ParakeetTensors& t, const ParakeetHParams& hp,
                                         int32_t n_mel_frames, int32_t flash_kv_type, const char* backend_name,
                                         const BufferedWindowInfo* window, int32_t batch, bool needs_masks);

ParakeetEncoderGraph build_stream_encoder_graph(vt::Context* ctx, const ParakeetTensors& t, const ParakeetHParams& hp,
                                                int32_t n_mel_chunk_frames, int32_t n_drop, ParakeetStreamCacheIO& io,
                                                int32_t flash_kv_type, const char* backend_name);

// P rows of D values, row i at relative position first − i: (sin, cos) pairs over the
// inverse frequencies exp(2k · (−ln 10000 / D)).
void fill_position_rows(int32_t D, int32_t P, int32_t first, std::vector<float>& out);
// The offline table: centred on (P − 1)/2 for chunked styles or unlimited contexts, else on the left context.
void fill_relative_positions(const ParakeetHParams& hp, int32_t P, std::vector<float>& out);
void fill_chunked_mask(const ParakeetHParams& hp, int32_t T, std::vector<float>& out);
void fill_window_mask(std::vector<float>& out, int32_t T, int32_t left, int32_t chunk, int32_t right, int32_t valid);
// Writes stage 1, 2 or 3's valid-frame mask of every batch item into `t`.
void set_stage_valid_mask(int32_t batch, const std::vector<int>& mel_frames, vt::Tensor* t, int stage);

}  // namespace transcribe::parakeet
