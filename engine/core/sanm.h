// SAN-M encoder blocks: pre-norm transformer layers whose self-attention adds a memory block
// (FSMN: a depthwise convolution over the values) to its output. Builders only append nodes.
// Activations are F32 [width, T, B].
#pragma once

#include <string>
#include <vector>

#include "tensor/tensor.h"

namespace transcribe {

namespace weights {
class Binder;
}

struct SanmLayerWeights {
  vt::Tensor* norm_attn_w = nullptr;
  vt::Tensor* norm_attn_b = nullptr;  // optional
  vt::Tensor* qkv_w = nullptr;        // 3·d_att outputs
  vt::Tensor* qkv_b = nullptr;
  vt::Tensor* out_w = nullptr;
  vt::Tensor* out_b = nullptr;
  vt::Tensor* fsmn_w = nullptr;       // [kernel, 1, d_att]
  vt::Tensor* norm_ffn_w = nullptr;
  vt::Tensor* norm_ffn_b = nullptr;   // optional
  vt::Tensor* fc1_w = nullptr;
  vt::Tensor* fc1_b = nullptr;
  vt::Tensor* fc2_w = nullptr;
  vt::Tensor* fc2_b = nullptr;
};

struct SanmOptions {
  int n_heads = 4;
  int d_att = 256;
  int fsmn_kernel = 11;
  vt::Tensor* attn_pad_mask = nullptr;  // added to the scores ("batch.attn_pad_mask")
  vt::Tensor* conv_pad_mask = nullptr;  // multiplied into the values before the memory ("batch.conv_pad_mask")
  bool use_flash = false;
};

vt::Tensor* layer_norm_eps12(vt::Context* ctx, vt::Tensor* x, vt::Tensor* weight, vt::Tensor* bias);
vt::Tensor* fsmn_memory(vt::Context* ctx, vt::Tensor* v, vt::Tensor* weight, int kernel, vt::Tensor* mask);
vt::Tensor* sanm_self_attention(vt::Context* ctx, vt::Tensor* x, const SanmLayerWeights& w, const SanmOptions& o);
vt::Tensor* relu_ffn(vt::Context* ctx, vt::Tensor* x, const SanmLayerWeights& w);
// x + attention, then + feed-forward.
vt::Tensor* pre_norm_block(vt::Context* ctx, vt::Tensor* x, const SanmLayerWeights& w, const SanmOptions& o);
// For layers whose input width differs: attention without the residual, then + feed-forward.
vt::Tensor* pre_norm_block_ex(vt::Context* ctx, vt::Tensor* x, const SanmLayerWeights& w, const SanmOptions& o);

// The thirteen tensors of the block "<prefix>.…" of input width `in` (norms, the fused
// q/k/v projection, the output projection, the memory kernel, the feed-forward), in file order;
// false (logged by the binder) at the first that is missing or does not fit.
bool bind_sanm_block(const weights::Binder& bind, const std::string& prefix, int64_t in, int64_t d_model,
                     int64_t d_ff, int64_t kernel, SanmLayerWeights& b);

// count rows of dim values; row r holds position r + 1: sin in the first half, cos in the second.
void sinusoidal_table(std::vector<float>& out, int dim, int count);

}  // namespace transcribe
