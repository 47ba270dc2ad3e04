// Allocating and freeing the whisper key/value caches.
#include "kv_cache.h"

#include "backend.h"
#include "log.h"

namespace transcribe::whisper {

bool kv_cache_init(WhisperKvCache& kv, vt::Backend* backend, int32_t n_ctx, int32_t n_cross, int32_t d_model,
                   int32_t n_layers, int32_t kv_type) {
  if (kv_type != 0 && kv_type != 1) {
    log(TRANSCRIBE_LOG_ERROR, "whisper kv_cache: unsupported kv_type=%d (only F16/F32)", kv_type);
    return false;
  }
  const vt::Type type = kv_type == 0 ? vt::Type::F32 : vt::Type::F16;
  kv.ctx = vt::init({4 * vt::tensor_overhead() + 256, nullptr, true});
  if (kv.ctx == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "whisper kv_cache: ggml_init failed");
    return false;
  }
  const int32_t cross_alloc = (n_cross + 255) / 256 * 256;
  const int64_t self_n = int64_t{n_layers} * d_model * n_ctx, cross_n = int64_t{n_layers} * d_model * cross_alloc;
  kv.kv_self_k = vt::new_tensor_1d(kv.ctx, type, self_n);
  kv.kv_self_v = vt::new_tensor_1d(kv.ctx, type, self_n);
  kv.kv_cross_k = vt::new_tensor_1d(kv.ctx, type, cross_n);
  kv.kv_cross_v = vt::new_tensor_1d(kv.ctx, type, cross_n);
  kv.buffer = vt::backend_alloc_ctx_tensors(kv.ctx, backend);
  if (kv.buffer == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "whisper kv_cache: buffer alloc failed");
    kv_cache_free(kv);
    return false;
  }
  vt::backend_buffer_clear(kv.buffer, 0);
  kv.n_ctx = n_ctx;
  kv.n_seq = 1;
  kv.n_past = 0;
  kv.n_cross = n_cross;
  kv.n_cross_alloc = cross_alloc;
  kv.cross_valid = false;
  return true;
}

void kv_cache_free(WhisperKvCache& kv) {
  safe_backend_buffer_free(kv.buffer);
  if (kv.ctx) vt::free(kv.ctx);
  kv = WhisperKvCache{};
}

}  // namespace transcribe::whisper
