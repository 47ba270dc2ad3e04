// The whisper key/value caches on the device: self-attention keys and values per position and
// cross-attention keys and values per encoder frame, for every decoder block.
#pragma once

#include <cstdint>

#include "enc_dec_kv_cache.h"

namespace transcribe::whisper {

struct WhisperKvCache : EncDecKvCache {
  vt::Tensor *kv_self_k = nullptr, *kv_self_v = nullptr, *kv_cross_k = nullptr, *kv_cross_v = nullptr;
  int32_t n_seq = 1;
  int32_t n_cross_alloc = 0;  // frames allocated per sequence
  bool cross_valid = false;
};

// Self tensors of n_layers × d_model × n_ctx elements, cross tensors of n_layers × d_model ×
// n_cross rounded up to 256 frames, of type 0 (F32) or 1 (F16), zeroed; false (logged) on failure.
bool kv_cache_init(WhisperKvCache& kv, vt::Backend* backend, int32_t n_ctx, int32_t n_cross, int32_t d_model,
                   int32_t n_layers, int32_t kv_type);

// The same for n_seq sequences: self tensors of n_layers × d_model × n_ctx × n_seq elements,
// cross tensors of n_layers × d_model × n_cross × n_seq (no rounding). The old record is freed
// first; n_seq of 1 or less is kv_cache_init.
bool kv_cache_init_batched(WhisperKvCache& kv, vt::Backend* backend, int32_t n_ctx, int32_t n_cross, int32_t d_model,
                           int32_t n_layers, int32_t n_seq, int32_t kv_type);

// Frees the buffer and the context and clears the record (n_seq back to 1).
void kv_cache_free(WhisperKvCache& kv);

}  // namespace transcribe::whisper
