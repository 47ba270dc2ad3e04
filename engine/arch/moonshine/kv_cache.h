// The moonshine key/value cache on the device: self-attention rows per position and
// cross-attention rows per encoder frame, for every decoder block, for one utterance or a batch.
//
// Layout (D = width, L = decoder blocks, B = utterances): each row is D values (all heads of one
// position). Self part: L blocks of B·n_ctx rows, utterance b's rows starting at b·n_ctx within
// its layer's block. Cross part: L blocks of B·n_cross rows, laid out the same way.
#pragma once

#include <cstdint>

#include "enc_dec_kv_cache.h"

namespace transcribe::moonshine {

struct MoonshineKvCache : EncDecKvCache {
  vt::Tensor *k_self = nullptr, *v_self = nullptr, *k_cross = nullptr, *v_cross = nullptr;
  int32_t n_batch = 1;
  bool cross_ready = false;
};

// One utterance's cache of type 0 (F32) or 1 (F16), zeroed; false (logged) on failure.
bool kv_cache_init(MoonshineKvCache& kv, vt::Backend* backend, int32_t n_ctx, int32_t n_cross, int32_t D, int32_t L,
                   int32_t type);

// The same for B utterances (B ≤ 1 is kv_cache_init).
bool kv_cache_init_batched(MoonshineKvCache& kv, vt::Backend* backend, int32_t n_ctx, int32_t n_cross, int32_t D,
                           int32_t L, int32_t type, int32_t B);

// Frees the buffer and the context and clears the record (n_batch back to 1).
void kv_cache_free(MoonshineKvCache& kv);

// The cache type of a session's compute type: 2 gives F16 (1), everything else F32 (0).
inline int32_t cache_type_for(int32_t compute_type) { return compute_type == 2 ? 1 : 0; }

}  // namespace transcribe::moonshine
