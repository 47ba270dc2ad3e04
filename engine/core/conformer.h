// Conformer encoder blocks: the convolutional subsampling front, relative-position multi-head
// self-attention, the macaron conformer layer with its feed-forward halves and convolution
// module. Builders only append nodes to a caller-owned context and return the output (null on a
// shape error). Activations between blocks are F32 [d_model, T, B].
#pragma once

#include <cstdint>
#include <vector>

#include "tensor/backend.h"
#include "tensor/graph.h"
#include "tensor/tensor.h"
#include "transcribe.h"

namespace transcribe {

struct ConformerLayerWeights {
  vt::Tensor *ff1_norm_w = nullptr, *ff1_norm_b = nullptr, *ff1_l1_w = nullptr, *ff1_l1_b = nullptr,
             *ff1_l2_w = nullptr, *ff1_l2_b = nullptr;
  vt::Tensor *att_norm_w = nullptr, *att_norm_b = nullptr;
  vt::Tensor *linear_q_w = nullptr, *linear_q_b = nullptr, *linear_k_w = nullptr, *linear_k_b = nullptr,
             *linear_v_w = nullptr, *linear_v_b = nullptr, *linear_out_w = nullptr, *linear_out_b = nullptr,
             *linear_pos_w = nullptr, *pos_bias_u = nullptr, *pos_bias_v = nullptr;
  vt::Tensor *conv_norm_w = nullptr, *conv_norm_b = nullptr;
  vt::Tensor *pointwise1_w = nullptr, *pointwise1_b = nullptr, *depthwise_w = nullptr, *depthwise_b = nullptr,
             *pointwise2_w = nullptr, *pointwise2_b = nullptr, *bn_scale = nullptr, *bn_shift = nullptr,
             *conv_ln_w = nullptr, *conv_ln_b = nullptr;
  vt::Tensor *ff2_norm_w = nullptr, *ff2_norm_b = nullptr, *ff2_l1_w = nullptr, *ff2_l1_b = nullptr,
             *ff2_l2_w = nullptr, *ff2_l2_b = nullptr;
  vt::Tensor *out_norm_w = nullptr, *out_norm_b = nullptr;
};

struct ConvPathFlags {
  bool direct_pointwise = true;
  bool direct_depthwise = true;
  bool pre_encode_direct_depthwise = true;
  bool causal_downsampling = false;
};

inline constexpr int32_t kFlashKvChoose = 42;

struct ConformerBlockOptions {
  int32_t d_model = 0;
  int32_t n_heads = 1;
  int32_t conv_kernel = 9;
  int32_t flash_kv_type = kFlashKvChoose;  // F16 unless the key weight is F32; 0 (F32) = no cast
  bool use_flash = false;
  ConvPathFlags conv;
  int32_t att_context_left = -1, att_context_right = -1;  // negative: unlimited
  int32_t att_mask_mode = 0;                              // 1: `chunked_mask` is applied
  vt::Tensor* chunked_mask = nullptr;
  vt::Tensor* pad_mask = nullptr;
  int32_t conv_context_left = -1, conv_context_right = -1;
  vt::Tensor* conv_pad_mask = nullptr;
  bool conv_norm_is_layer_norm = false;
  // Streaming caches of the current layer (all optional) and the graph the cache writes join.
  vt::Tensor *channel_in = nullptr, *channel_out = nullptr, *time_in = nullptr, *time_out = nullptr;
  vt::Tensor *k_in = nullptr, *v_in = nullptr, *k_out = nullptr, *v_out = nullptr, *pos_proj = nullptr;
  vt::Graph* graph = nullptr;
  // Queries per block of the relative-position attention; 0 chooses blocks whose scores stay
  // within a fixed budget, so that memory grows linearly with the length (see rel_pos_mhsa).
  int32_t att_query_block = 0;
};

struct PreEncodeWeights {
  vt::Tensor *conv0_w = nullptr, *conv0_b = nullptr;  // full 2-D, 1 → n_ch channels
  vt::Tensor *conv2_w = nullptr, *conv2_b = nullptr;  // depthwise
  vt::Tensor *conv3_w = nullptr, *conv3_b = nullptr;  // pointwise
  vt::Tensor *conv5_w = nullptr, *conv5_b = nullptr;  // depthwise
  vt::Tensor *conv6_w = nullptr, *conv6_b = nullptr;  // pointwise
  vt::Tensor *out_w = nullptr, *out_b = nullptr;      // F'·n_ch → d_model
};

// Input tensors the front creates when asked: "pre_encode.valid_mask.s1" … ".s3".
struct PreEncodeMasks {
  vt::Tensor *s1 = nullptr, *s2 = nullptr, *s3 = nullptr;
};

// Subsampling by 8 in time and frequency: mel [T, n_mels, 1, B] → [d_model, T', B], or null when
// the output weight does not fit the flattened features.
vt::Tensor* conformer_pre_encode(vt::Context* ctx, const PreEncodeWeights& w, vt::Tensor* mel, const ConvPathFlags& flags,
                                 const char* prefix, const char* family, PreEncodeMasks* masks);

struct ShawAttnWeights {
  vt::Tensor *norm_w = nullptr, *norm_b = nullptr;  // norm bias optional
  vt::Tensor* query_w = nullptr;
  vt::Tensor* kv_w = nullptr;         // 2·n_heads·d_head outputs: keys, then values
  vt::Tensor* rel_table = nullptr;    // [d_head, distance rows]
  vt::Tensor *out_w = nullptr, *out_b = nullptr;  // out bias optional
};

namespace granite_conformer {

// Block attention with Shaw relative positions over blocks of `block` frames: x [d, t_enc, B],
// `zero_pad` [d, T_pad − t_enc, B] (required when the blocks are longer than t_enc), `dist` I32
// [block, block] (key innermost) selecting rows of the table, `block_mask` [block, block, n_blocks·B].
vt::Tensor* shaw_block_attn(vt::Context* ctx, vt::Tensor* x, vt::Tensor* zero_pad, vt::Tensor* dist,
                            vt::Tensor* block_mask, const ShawAttnWeights& w, int n_heads, int d_head, float eps,
                            int block, int n_blocks, int t_enc);

}  // namespace granite_conformer

// Called while the graph is built with the stage name ("after_ff1", …, "out") and its tensor.
struct BlockTap {
  void (*fn)(void* user, const char* stage, vt::Tensor* t) = nullptr;
  void* user = nullptr;
};

vt::Tensor* conformer_ffn_half(vt::Context* ctx, vt::Tensor* x, vt::Tensor* norm_w, vt::Tensor* norm_b,
                               vt::Tensor* l1_w, vt::Tensor* l1_b, vt::Tensor* l2_w, vt::Tensor* l2_b);

// [L, T_q, H, B]: element (j, i) of the result is element (j + T_q − 1 − i, i) of the input.
vt::Tensor* rel_shift(vt::Context* ctx, vt::Tensor* scores);

vt::Tensor* rel_pos_mhsa(vt::Context* ctx, vt::Tensor* kv_in, vt::Tensor* pos_emb, const ConformerLayerWeights& w,
                         const ConformerBlockOptions& o, vt::Tensor* q_in, vt::Tensor* k_pre, vt::Tensor* v_pre);

vt::Tensor* conformer_conv_module(vt::Context* ctx, vt::Tensor* x, const ConformerLayerWeights& w,
                                  const ConformerBlockOptions& o);

vt::Tensor* conformer_block(vt::Context* ctx, vt::Tensor* x, vt::Tensor* pos_emb, const ConformerLayerWeights& w,
                            const ConformerBlockOptions& o, const BlockTap* tap);

// Host-side preparation of a conformer encoder (conformer_host.cpp).

// Encoder frames of `mel_frames` after subsampling by `factor`: 0 for no frames or no factor;
// stride-2 stages of kernel 3 and padding 1 when the factor is a power of two; whole blocks otherwise.
int32_t subsampled_frame_count(int32_t mel_frames, int32_t factor);

// The relative-position input of the blocks: `rows` rows of `d` values, row i at relative position
// (rows + 1) / 2 − 1 − i, holding sin and cos of it at the frequencies exp(−ln 10000 · 2k / d)
// (kept in `inv_freq`) interleaved; all zeros when d < 2.
void relative_position_rows(int32_t d, int32_t rows, std::vector<float>& table, std::vector<float>& inv_freq);

// One block's batch-norm tensors as the file stores them and the layer weights whose bn_scale and
// bn_shift receive the folded form.
struct BatchNormFold {
  vt::Tensor *weight = nullptr, *bias = nullptr, *mean = nullptr, *var = nullptr;
  ConformerLayerWeights* layer = nullptr;
};

// Folds every block's batch norm into a per-channel scale w / sqrt(var + 1e-5) and shift
// b − mean · scale of `d` F32 values, made in a context and buffer of their own on `backend`
// (freed by the caller). TRANSCRIBE_ERR_BACKEND when either cannot be made; nothing to do for no blocks.
transcribe_status fold_batch_norms(const std::vector<BatchNormFold>& blocks, int64_t d, vt::Backend* backend,
                                   vt::Context*& ctx, vt::Buffer*& buffer);
// The same for encoder blocks that keep their batch-norm tensors as `bn_weight`, `bn_bias`,
// `bn_mean` and `bn_var` and their layer weights as `w`.
template <typename Block>
transcribe_status fold_block_batch_norms(std::vector<Block>& blocks, int64_t d, vt::Backend* backend,
                                         vt::Context*& ctx, vt::Buffer*& buffer) {
  std::vector<BatchNormFold> folds;
  folds.reserve(blocks.size());
  for (Block& b : blocks) folds.push_back({b.bn_weight, b.bn_bias, b.bn_mean, b.bn_var, &b.w});
  return fold_batch_norms(folds, d, backend, ctx, buffer);
}

}  // namespace transcribe
