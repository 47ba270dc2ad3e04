// The key/value cache of an encoder-decoder family on the device: self-attention keys and values
// per decoded position and cross-attention keys and values per encoder frame, for every decoder
// block and sequence, in four 1-D tensors of a context and buffer of their own (freed with
// free_context_and_buffer(kv.ctx, kv.buffer), core/backend.h). EncDecKvCache is
// what every such cache holds; a family's record derives from it, names the four tensors as the
// family's graphs read them and adds what else it counts:
//
//   struct MyKvCache : EncDecKvCache {
//     vt::Tensor *k_self = nullptr, *v_self = nullptr, *k_cross = nullptr, *v_cross = nullptr;
//     int32_t n_batch = 1;
//   };
//   kv_cache_alloc(kv, {kv.k_self, kv.v_self, kv.k_cross, kv.v_cross}, backend, kv_element_type(kv_type),
//                  self_n, cross_n, "", "my kv_cache");
//
// How the rows are laid out in the tensors (blocks, sequences, positions) is the family's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tensor/backend.h"
#include "tensor/tensor.h"

namespace transcribe {

struct EncDecKvCache {
  vt::Context* ctx = nullptr;
  vt::Buffer* buffer = nullptr;
  int32_t n_ctx = 0;    // self rows per sequence
  int32_t n_past = 0;   // self rows filled
  int32_t n_cross = 0;  // encoder frames per sequence
};

// The four tensors of a cache record, in the order they are made.
struct KvTensors {
  vt::Tensor*& self_k;
  vt::Tensor*& self_v;
  vt::Tensor*& cross_k;
  vt::Tensor*& cross_v;
};

// Cache types: 0 (F32) and 1 (F16).
inline bool kv_type_supported(int32_t kv_type) { return kv_type == 0 || kv_type == 1; }
inline vt::Type kv_element_type(int32_t kv_type) { return kv_type == 0 ? vt::Type::F32 : vt::Type::F16; }

// Makes the cache's context and buffer on `backend` and in them the four tensors of `type`: self
// keys and values of `self_n` elements, cross keys and values of `cross_n`, named "kv_self_k",
// "kv_self_v", "kv_cross_k" and "kv_cross_v" followed by `suffix`, all zeroed. The record must hold
// no storage yet. On failure logs "<who>: ggml_init failed" or "<who>: buffer alloc failed" (nothing
// when `who` is null), frees what it made, leaves the four tensors null and returns false.
bool kv_cache_alloc(EncDecKvCache& kv, const KvTensors& t, vt::Backend* backend, vt::Type type, int64_t self_n,
                    int64_t cross_n, const char* suffix, const char* who);

// The cache of a decoder whose graphs read four tensors: self keys and values of n_ctx rows and
// cross keys and values of n_cross rows per block and sequence. Single layout (n_batch 1): block
// l, position p at row l·n_ctx + p, encoder step t at row l·n_cross + t. Batched layout: block l,
// sequence b, position p at row (l·B + b)·n_ctx + p, and the same nesting for the cross rows.
struct DecoderKvCache : EncDecKvCache {
  vt::Tensor *k_self = nullptr, *v_self = nullptr, *k_cross = nullptr, *v_cross = nullptr;
  int32_t n_filled = 0;  // kept equal to n_past
  int32_t n_batch = 1;
  bool cross_ready = false;
};

// Makes the storage of `kv` for B sequences of rows of D values over L blocks, of type
// kv_element_type(kv_type), zeroed, with the counts reset; the caller has checked the type. A
// single cache (B ≤ 1) logs its size as "<family> kv_cache: allocated …" and its failures as
// "<family> kv_cache: …"; a batched one logs nothing. False on failure (no storage left).
bool decoder_kv_cache_init(DecoderKvCache& kv, vt::Backend* backend, int32_t n_ctx, int32_t T, int32_t D, int32_t L,
                           int32_t B, int32_t kv_type, const char* family);

// Frees the storage, clears the tensors, the counts and the cross flag, and sets the batch size
// to 1 (n_ctx and n_cross keep their last values).
void decoder_kv_cache_free(DecoderKvCache& kv);

// The decoder's attention over such a cache, whose rows hold D = H · hd values.
struct AttentionHeads {
  int64_t D = 0, H = 0, hd = 0;
};
inline AttentionHeads attention_heads(int64_t D, int64_t H) { return {D, H, D / H}; }

// `rows` rows of a cache from row `first` on, as [hd, rows, H] (keys or values of one block).
vt::Tensor* cached_heads(vt::Context* ctx, vt::Tensor* cache, const AttentionHeads& a, int64_t rows, size_t first);

// Queries [D, n] as [hd, n, H].
vt::Tensor* split_heads(vt::Context* ctx, vt::Tensor* x, const AttentionHeads& a);

// Attention of q [hd, n, H, B] over k and v [hd, rows, H, B] with scale 1 / sqrt(hd) and an
// optional F16 mask → [D, n · B]: one fused flash-attention operation, or scores, masked soft-max
// and the weighted values.
vt::Tensor* scaled_attention(vt::Context* ctx, vt::Tensor* q, vt::Tensor* k, vt::Tensor* v, vt::Tensor* mask,
                             const AttentionHeads& a, bool flash);

}  // namespace transcribe
