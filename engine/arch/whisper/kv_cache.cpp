// Allocating and freeing the whisper key/value caches.
#include "kv_cache.h"

#include "backend.h"
#include "log.h"

namespace transcribe::whisper {
namespace {

// Makes the four tensors (named with `suffix`) in a context of their own on `backend`, zeroed;
// messages start with `who`. The record is left empty on failure.
bool allocate(WhisperKvCache& kv, vt::Backend* backend, vt::Type type, int64_t self_n, int64_t cross_n, const char* who,
              const char* suffix) {
  kv.ctx = vt::init({4 * vt::tensor_overhead() + 256, nullptr, true});
  if (kv.ctx == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "%s: ggml_init failed", who);
    return false;
  }
  const std::string s = suffix;
  kv.kv_self_k = vt::set_name(vt::new_tensor_1d(kv.ctx, type, self_n), "kv_self_k" + s);
  kv.kv_self_v = vt::set_name(vt::new_tensor_1d(kv.ctx, type, self_n), "kv_self_v" + s);
  kv.kv_cross_k = vt::set_name(vt::new_tensor_1d(kv.ctx, type, cross_n), "kv_cross_k" + s);
  kv.kv_cross_v = vt::set_name(vt::new_tensor_1d(kv.ctx, type, cross_n), "kv_cross_v" + s);
  kv.buffer = vt::backend_alloc_ctx_tensors(kv.ctx, backend);
  if (kv.buffer == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "%s: buffer alloc failed", who);
    kv_cache_free(kv);
    return false;
  }
  vt::backend_buffer_clear(kv.buffer, 0);
  return true;
}

}  // namespace

bool kv_cache_init(WhisperKvCache& kv, vt::Backend* backend, int32_t n_ctx, int32_t n_cross, int32_t d_model,
                   int32_t n_layers, int32_t kv_type) {
  if (kv_type != 0 && kv_type != 1) {
    log(TRANSCRIBE_LOG_ERROR, "whisper kv_cache: unsupported kv_type=%d (only F16/F32)", kv_type);
    return false;
  }
  const vt::Type type = kv_type == 0 ? vt::Type::F32 : vt::Type::F16;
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
  if (kv_type != 0 && kv_type != 1) {
    log(TRANSCRIBE_LOG_ERROR, "whisper kv_cache(batched): unsupported kv_type=%d", kv_type);
    return false;
  }
  kv_cache_free(kv);
  const vt::Type type = kv_type == 0 ? vt::Type::F32 : vt::Type::F16;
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
  safe_backend_buffer_free(kv.buffer);
  if (kv.ctx) vt::free(kv.ctx);
  kv = WhisperKvCache{};
}

}  // namespace transcribe::whisper
