// Allocating and freeing the moonshine key/value cache.
#include "kv_cache.h"

#include "backend.h"
#include "log.h"

namespace transcribe::moonshine {
namespace {

bool allocate(MoonshineKvCache& kv, vt::Backend* backend, int32_t n_ctx, int32_t n_cross, int32_t D, int32_t L,
              int32_t type, int32_t B, bool quiet) {
  kv_cache_free(kv);
  const vt::Type t = type == 0 ? vt::Type::F32 : vt::Type::F16;
  kv.ctx = vt::init({4 * vt::tensor_overhead() + 256, nullptr, true});
  if (kv.ctx == nullptr) {
    if (!quiet) log(TRANSCRIBE_LOG_ERROR, "moonshine kv_cache: ggml_init failed");
    return false;
  }
  const int64_t self_n = int64_t{D} * L * n_ctx * B, cross_n = int64_t{D} * L * n_cross * B;
  kv.k_self = vt::new_tensor_1d(kv.ctx, t, self_n);
  kv.v_self = vt::new_tensor_1d(kv.ctx, t, self_n);
  kv.k_cross = vt::new_tensor_1d(kv.ctx, t, cross_n);
  kv.v_cross = vt::new_tensor_1d(kv.ctx, t, cross_n);
  vt::set_name(kv.k_self, "kv_self_k");
  vt::set_name(kv.v_self, "kv_self_v");
  vt::set_name(kv.k_cross, "kv_cross_k");
  vt::set_name(kv.v_cross, "kv_cross_v");
  kv.buffer = vt::backend_alloc_ctx_tensors(kv.ctx, backend);
  if (kv.buffer == nullptr) {
    if (!quiet) log(TRANSCRIBE_LOG_ERROR, "moonshine kv_cache: buffer alloc failed");
    kv_cache_free(kv);
    return false;
  }
  vt::backend_buffer_clear(kv.buffer, 0);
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
  if (type != 0 && type != 1) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine kv_cache: unsupported kv_type=%d (only F16/F32)", type);
    return false;
  }
  return allocate(kv, backend, n_ctx, n_cross, D, L, type, 1, false);
}

bool kv_cache_init_batched(MoonshineKvCache& kv, vt::Backend* backend, int32_t n_ctx, int32_t n_cross, int32_t D,
                           int32_t L, int32_t type, int32_t B) {
  if (B <= 1) return kv_cache_init(kv, backend, n_ctx, n_cross, D, L, type);
  if (type != 0 && type != 1) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine kv_cache(batched): unsupported kv_type");
    return false;
  }
  return allocate(kv, backend, n_ctx, n_cross, D, L, type, B, true);
}

void kv_cache_free(MoonshineKvCache& kv) {
  safe_backend_buffer_free(kv.buffer);
  if (kv.ctx) vt::free(kv.ctx);
  kv = MoonshineKvCache{};
}

}  // namespace transcribe::moonshine
