// The blocks of a pre-norm transformer decoder with self-attention over a key/value cache
// (DecoderKvCache) and cross-attention over an encoder's output: the graph pieces that an
// encoder-decoder family's decoder graphs are made of. Every piece only appends nodes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "enc_dec_kv_cache.h"
#include "nn.h"
#include "tensor/graph.h"

namespace transcribe {

// One block's weights: each sublayer's layer norm, then its projections (weight and bias each).
struct EncDecDecoderLayer {
  vt::Tensor *norm_self_w = nullptr, *norm_self_b = nullptr;
  vt::Tensor *self_q_w = nullptr, *self_q_b = nullptr, *self_k_w = nullptr, *self_k_b = nullptr;
  vt::Tensor *self_v_w = nullptr, *self_v_b = nullptr, *self_out_w = nullptr, *self_out_b = nullptr;
  vt::Tensor *norm_cross_w = nullptr, *norm_cross_b = nullptr;
  vt::Tensor *cross_q_w = nullptr, *cross_q_b = nullptr, *cross_k_w = nullptr, *cross_k_b = nullptr;
  vt::Tensor *cross_v_w = nullptr, *cross_v_b = nullptr, *cross_out_w = nullptr, *cross_out_b = nullptr;
  vt::Tensor *norm_ff_w = nullptr, *norm_ff_b = nullptr;
  vt::Tensor *ff_in_w = nullptr, *ff_in_b = nullptr, *ff_out_w = nullptr, *ff_out_b = nullptr;
};

// Width and heads of the decoder, and its feed-forward activation (ReLU, else SiLU).
struct EncDecDecoderShape {
  AttentionHeads heads;
  bool relu = true;
};

// The cross keys and values of every block from `enc` [D, rows]: block l's go to the rows of the
// cross tensors from row l · rows on (for a batch, rows = T_max · B in the batched layout).
void add_cross_rows(vt::Context* ctx, vt::Graph* graph, const std::vector<EncDecDecoderLayer>& layers,
                    const DecoderKvCache& kv, vt::Tensor* enc, int64_t D);

// The graph that fills every block's cross keys and values, and its input "dec.encoder_out".
struct CrossRowsGraph {
  vt::Tensor* encoder_out = nullptr;
  vt::Graph* graph = nullptr;  // null when it could not be made
};
// One utterance: the input [D, T_enc]. "<family> cross_kv: invalid arg (ctx=…, T_enc=…)" for no
// context or no rows, "<family> cross_kv: ggml_new_graph_custom failed" for no graph.
CrossRowsGraph cross_rows_graph(vt::Context* ctx, const std::vector<EncDecDecoderLayer>& layers,
                                const DecoderKvCache& kv, int64_t D, int32_t T_enc, const char* family);
// B utterances one after the other in the cache as in the input [D, T_max, B]: one product per
// block. Nothing logged; no graph for no context, rows or utterances.
CrossRowsGraph cross_rows_graph_batched(vt::Context* ctx, const std::vector<EncDecDecoderLayer>& layers,
                                        const DecoderKvCache& kv, int64_t D, int32_t T_max, int32_t B);

// Cross-attention of block `l` for the normalised state h [D, n] over its T_enc cached rows.
vt::Tensor* decoder_cross_attention(vt::Context* ctx, vt::Tensor* h, const DecoderKvCache& kv,
                                    const EncDecDecoderLayer& d, const AttentionHeads& a, int32_t l, int32_t T_enc,
                                    bool flash);

// Writes new keys or values `rows` [D, n] of a block whose rows start at row `first` of `cache`.
using CacheRowStore = std::function<vt::Tensor*(vt::Tensor* cache, vt::Tensor* rows, size_t first)>;

// What one block gives: its three sublayer results and the new state.
struct DecoderBlockOut {
  vt::Tensor *self = nullptr, *cross = nullptr, *ffn = nullptr, *x = nullptr;
};

// Block `l` over the single layout for the state x [D, n]: the new keys and values written with
// `store`, self-attention over the block's first n_kv rows with `mask`, cross-attention over its
// T_enc rows, the feed-forward, each with its residual.
DecoderBlockOut decoder_block(vt::Context* ctx, vt::Graph* graph, const EncDecDecoderLayer& d,
                              const EncDecDecoderShape& s, const DecoderKvCache& kv, vt::Tensor* x, int32_t l,
                              int64_t n_kv, vt::Tensor* mask, int32_t T_enc, bool flash, const CacheRowStore& store);

// Every block of a one-token step of B sequences over the batched layout, flash attention only:
// x [D, B]; each sequence's new row is scattered to the row `kv_idx` [1, B] names, it attends over
// its first n_kv self rows with `self_mask` [n_kv, 1, 1, B] and its T_max cross rows with
// `cross_mask` [T_max, 1, 1, B].
vt::Tensor* batched_step_blocks(vt::Context* ctx, vt::Graph* graph, const std::vector<EncDecDecoderLayer>& layers,
                                const EncDecDecoderShape& s, const DecoderKvCache& kv, vt::Tensor* x, int64_t n_kv,
                                int64_t T_max, int64_t B, vt::Tensor* kv_idx, vt::Tensor* self_mask,
                                vt::Tensor* cross_mask);

}  // namespace transcribe
