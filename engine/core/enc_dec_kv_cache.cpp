// Making and freeing the storage of an encoder-decoder key/value cache.
#include "enc_dec_kv_cache.h"

#include <string>

#include "backend.h"
#include "log.h"

namespace transcribe {

bool kv_cache_alloc(EncDecKvCache& kv, const KvTensors& t, vt::Backend* backend, vt::Type type, int64_t self_n,
                    int64_t cross_n, const char* suffix, const char* who) {
  kv.ctx = vt::init({4 * vt::tensor_overhead() + 256, nullptr, true});
  if (kv.ctx == nullptr) {
    if (who != nullptr) log(TRANSCRIBE_LOG_ERROR, "%s: ggml_init failed", who);
    return false;
  }
  const std::string s = suffix;
  t.self_k = vt::set_name(vt::new_tensor_1d(kv.ctx, type, self_n), "kv_self_k" + s);
  t.self_v = vt::set_name(vt::new_tensor_1d(kv.ctx, type, self_n), "kv_self_v" + s);
  t.cross_k = vt::set_name(vt::new_tensor_1d(kv.ctx, type, cross_n), "kv_cross_k" + s);
  t.cross_v = vt::set_name(vt::new_tensor_1d(kv.ctx, type, cross_n), "kv_cross_v" + s);
  kv.buffer = vt::backend_alloc_ctx_tensors(kv.ctx, backend);
  if (kv.buffer == nullptr) {
    if (who != nullptr) log(TRANSCRIBE_LOG_ERROR, "%s: buffer alloc failed", who);
    free_context_and_buffer(kv.ctx, kv.buffer);
    t.self_k = t.self_v = t.cross_k = t.cross_v = nullptr;
    return false;
  }
  vt::backend_buffer_clear(kv.buffer, 0);
  return true;
}

}  // namespace transcribe
