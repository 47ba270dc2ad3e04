// Allocating and freeing the moonshine key/value cache.
#include "kv_cache.h"

#include "backend.h"
#include "log.h"

namespace transcribe::moonshine {
namespace {

bool allocate(MoonshineKvCache& kv, vt::Backend* backend, int32_t n_ctx, int32_t n_cross, int32_t D, int32_t L,
              int32_t type, int32_t B, bool quiet) {
  kv_cache_free(kv);
  const int64_t self_n = int64_t{D} * L * n_ctx * B, cross_n = int64_t{D} * L * n_cross * B;
  if (!kv_cache_alloc(kv, {kv.k_self, kv.v_self, kv.k_cross, kv.v_cross}, backend, kv_element_type(type), self_n,
                      cross_n, "", quiet ? nullptr : "moonshine kv_cache"))
    return false;
  kv.n_ctx = n_ctx;
  kv.n_cross = n_cross;
  kv.n_past = 0;
  kv.n_batch = B;
  kv.cross_ready = false;
  return true;
}

}  // namespace

bool kv_cache_init(MoonshineKvCache& kv, vt::Backend* backend, int32_t n_ctx, int32_t n_cross, int32_t D, int32_t L,
                   int32_t type) {
  if (!kv_type_supported(type)) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine kv_cache: unsupported kv_type=%d (only F16/F32)", type);
    return false;
  }
  return allocate(kv, backend, n_ctx, n_cross, D, L, type, 1, false);
}

bool kv_cache_init_batched(MoonshineKvCache& kv, vt::Backend* backend, int32_t n_ctx, int32_t n_cross, int32_t D,
                           int32_t L, int32_t type, int32_t B) {
  if (B <= 1) return kv_cache_init(kv, backend, n_ctx, n_cross, D, L, type);
  if (!kv_type_supported(type)) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine kv_cache(batched): unsupported kv_type");
    return false;
  }
  return allocate(kv, backend, n_ctx, n_cross, D, L, type, B, true);
}

void kv_cache_free(MoonshineKvCache& kv) {
  free_context_and_buffer(kv.ctx, kv.buffer);
  kv = MoonshineKvCache{};
}

}  // namespace transcribe::moonshine
