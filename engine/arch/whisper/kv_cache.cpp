// Allocating and freeing the whisper key/value caches.
#include "kv_cache.h"

#include "backend.h"
#include "log.h"

namespace transcribe::whisper {
namespace {

// Makes the four tensors (named with `suffix`) on `backend`; messages start with `who`. The record
// is left empty on failure.
bool allocate(WhisperKvCache& kv, vt::Backend* backend, vt::Type type, int64_t self_n, int64_t cross_n, const char* who,
              const char* suffix) {
  if (kv_cache_alloc(kv, {kv.kv_self_k, kv.kv_self_v, kv.kv_cross_k, kv.kv_cross_v}, backend, type, self_n, cross_n,
                     suffix, who))
    return true;
  kv_cache_free(kv);
  return false;
}

}  // namespace

bool kv_cache_init(WhisperKvCache& kv, vt::Backend* backend, int32_t n_ctx, int32_t n_cross, int32_t d_model,
                   int32_t n_layers, int32_t kv_type) {
  if (!kv_type_supported(kv_type)) {
    log(TRANSCRIBE_LOG_ERROR, "whisper kv_cache: unsupported kv_type=%d (only F16/F32)", kv_type);
    return false;
  }
  const vt::Type type = kv_element_type(kv_type);
  const int32_t cross_alloc = (n_cross + 255) / 256 * 256;
  const int64_t self_n = int64_t{n_layers} * d_model * n_ctx, cross_n = int64_t{n_layers} * d_model * cross_alloc;
  if (!allocate(kv, backend, type, self_n, cross_n, "whisper kv_cache", "")) return false;
  kv.n_ctx = n_ctx;
  kv.n_seq = 1;
  kv.n_past = 0;
  kv.n_cross = n_cross;
  kv.n_cross_alloc = cross_alloc;
  kv.cross_valid = false;
  return true;
}

bool kv_cache_init_batched(WhisperKvCache& kv, vt::Backend* backend, int32_t n_ctx, int32_t n_cross, int32_t d_model,
                           int32_t n_layers, int32_t n_seq, int32_t kv_type) {
  if (n_seq <= 1) return kv_cache_init(kv, backend, n_ctx, n_cross, d_model, n_layers, kv_type);
  if (!kv_type_supported(kv_type)) {
    log(TRANSCRIBE_LOG_ERROR, "whisper kv_cache(batched): unsupported kv_type=%d", kv_type);
    return false;
  }
  kv_cache_free(kv);
  const vt::Type type = kv_element_type(kv_type);
  const int64_t per_seq = int64_t{n_layers} * d_model * n_seq;
  if (!allocate(kv, backend, type, per_seq * n_ctx, per_seq * n_cross, "whisper kv_cache(batched)", "_b")) return false;
  kv.n_ctx = n_ctx;
  kv.n_seq = n_seq;
  kv.n_past = 0;
  kv.n_cross = n_cross;
  kv.n_cross_alloc = n_cross;
  kv.cross_valid = false;
  return true;
}

void kv_cache_free(WhisperKvCache& kv) {
  free_context_and_buffer(kv.ctx, kv.buffer);
  kv = WhisperKvCache{};
}

}  // namespace transcribe::whisper
