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

bool decoder_kv_cache_init(DecoderKvCache& kv, vt::Backend* backend, int32_t n_ctx, int32_t T, int32_t D, int32_t L,
                           int32_t B, int32_t kv_type, const char* family) {
  const int32_t b = B > 1 ? B : 1;
  const std::string who = std::string(family) + " kv_cache";
  if (!kv_cache_alloc(kv, {kv.k_self, kv.v_self, kv.k_cross, kv.v_cross}, backend, kv_element_type(kv_type),
                      int64_t{n_ctx} * D * L * b, int64_t{T} * D * L * b, "", b > 1 ? nullptr : who.c_str()))
    return false;
  kv.n_ctx = n_ctx;
  kv.n_cross = T;
  kv.n_past = kv.n_filled = 0;
  kv.n_batch = b;
  kv.cross_ready = false;
  if (b == 1) {
    const size_t bytes = vt::nbytes(kv.k_self) + vt::nbytes(kv.v_self) + vt::nbytes(kv.k_cross) + vt::nbytes(kv.v_cross);
    log(TRANSCRIBE_LOG_INFO, "%s: allocated %.1f MB (%s) (self: %d session x %d layers, cross: %d T_enc x %d layers)",
        who.c_str(), static_cast<double>(bytes) / 1048576.0, kv.k_self->type == vt::Type::F16 ? "f16" : "f32", n_ctx,
        L, T, L);
  }
  return true;
}

void decoder_kv_cache_free(DecoderKvCache& kv) {
  free_context_and_buffer(kv.ctx, kv.buffer);
  kv.k_self = kv.v_self = kv.k_cross = kv.v_cross = nullptr;
  kv.n_past = kv.n_filled = 0;
  kv.n_batch = 1;
  kv.cross_ready = false;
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
