// Making and freeing the storage of an encoder-decoder key/value cache.
#include "enc_dec_kv_cache.h"

#include <cmath>
#include <string>

#include "backend.h"
#include "log.h"
#include "tensor/ops.h"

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

vt::Tensor* cached_heads(vt::Context* ctx, vt::Tensor* cache, const AttentionHeads& a, int64_t rows, size_t first) {
  const size_t es = vt::element_size(cache), row = static_cast<size_t>(a.D) * es;
  return vt::view_3d(ctx, cache, a.hd, rows, a.H, row, static_cast<size_t>(a.hd) * es, first * row);
}

vt::Tensor* split_heads(vt::Context* ctx, vt::Tensor* x, const AttentionHeads& a) {
  return vt::permute(ctx, vt::reshape_3d(ctx, x, a.hd, a.H, x->ne[1]), 0, 2, 1, 3);
}

vt::Tensor* scaled_attention(vt::Context* ctx, vt::Tensor* q, vt::Tensor* k, vt::Tensor* v, vt::Tensor* mask,
                             const AttentionHeads& a, bool flash) {
  const float scale = 1.0f / std::sqrt(static_cast<float>(a.hd));
  const int64_t cols = q->ne[1] * q->ne[3];
  if (flash) return vt::reshape_2d(ctx, vt::flash_attn_ext(ctx, q, k, v, mask, scale, 0.0f, 0.0f), a.D, cols);
  vt::Tensor* probs = vt::soft_max_ext(ctx, vt::mul_mat(ctx, k, vt::cont(ctx, q)), mask, scale, 0.0f);
  vt::Tensor* v_t = vt::cont(ctx, vt::permute(ctx, v, 1, 0, 2, 3));
  vt::Tensor* o = vt::permute(ctx, vt::mul_mat(ctx, v_t, probs), 0, 2, 1, 3);
  return vt::reshape_2d(ctx, vt::cont(ctx, o), a.D, cols);
}

}  // namespace transcribe
