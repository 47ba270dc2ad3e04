// The causal language-model decoder: cache, layer graphs, packing and generation.
#include "causal_lm.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "log.h"
#include "model.h"
#include "nn.h"
#include "tensor/fp16.h"
#include "tensor/ops.h"

namespace causal_lm {
namespace {

using transcribe::log;

size_t row_elems(const HParams& hp) { return static_cast<size_t>(hp.n_kv_head) * hp.head_dim; }

float score_scale(const HParams& hp) {
  return hp.attn_scale != 0.0f ? hp.attn_scale : 1.0f / std::sqrt(static_cast<float>(hp.head_dim));
}

vt::Tensor* residual(vt::Context* ctx, vt::Tensor* y, const HParams& hp) {
  return hp.residual_scale == 1.0f ? y : vt::scale(ctx, y, hp.residual_scale);
}

// Everything of a layer before and after attention; `attend` writes the cache and returns the
// attention output [n_head·head_dim, T] for rotated Q [hd, nh, T], K and V [hd, nkv, T].
template <typename Attend>
vt::Tensor* layer(vt::Context* ctx, vt::Tensor* x, const LayerWeights& w, const HParams& hp, vt::Tensor* positions,
                  bool last_row_only, Attend attend) {
  const int64_t T = x->ne[1] * x->ne[2], seqs = x->ne[2];
  x = vt::reshape_2d(ctx, x, x->ne[0], T);
  vt::Tensor* h = vt::mul(ctx, vt::rms_norm(ctx, x, hp.rms_eps), w.attn_norm);
  vt::Tensor* q = vt::reshape_3d(ctx, transcribe::mul_mat_f32acc(ctx, w.wq, h), hp.head_dim, hp.n_head, T);
  vt::Tensor* k = vt::reshape_3d(ctx, transcribe::mul_mat_f32acc(ctx, w.wk, h), hp.head_dim, hp.n_kv_head, T);
  vt::Tensor* v = vt::reshape_3d(ctx, transcribe::mul_mat_f32acc(ctx, w.wv, h), hp.head_dim, hp.n_kv_head, T);
  if (w.q_norm) q = vt::mul(ctx, vt::rms_norm(ctx, q, hp.rms_eps), w.q_norm);
  if (w.k_norm) k = vt::mul(ctx, vt::rms_norm(ctx, k, hp.rms_eps), w.k_norm);
  const auto rope = [&](vt::Tensor* t) {
    return vt::rope_ext(ctx, t, positions, nullptr, hp.head_dim, hp.rope_mode, hp.rope_n_ctx_orig,
                        hp.rope_freq_base, 1.0f, 0.0f, 1.0f, 32.0f, 1.0f);
  };
  vt::Tensor* out = attend(rope(q), rope(k), v);
  if (out == nullptr) return nullptr;
  x = vt::add(ctx, x,
              residual(ctx, transcribe::mul_mat_f32acc(ctx, w.wo, vt::reshape_2d(ctx, out, hp.n_head * hp.head_dim, T)), hp));
  if (last_row_only) x = vt::cont(ctx, vt::view_2d(ctx, x, x->ne[0], 1, x->nb[1], static_cast<size_t>(T - 1) * x->nb[1]));
  vt::Tensor* f = vt::mul(ctx, vt::rms_norm(ctx, x, hp.rms_eps), w.ffn_norm);
  if (w.ffn_scale) f = vt::mul(ctx, f, w.ffn_scale);
  vt::Tensor* g = vt::swiglu(ctx, transcribe::mul_mat_f32acc(ctx, w.gate_up, f));
  vt::Tensor* y = vt::add(ctx, x, residual(ctx, transcribe::mul_mat_f32acc(ctx, w.down, g), hp));
  return (seqs > 1 && !last_row_only) ? vt::reshape_3d(ctx, y, y->ne[0], T / seqs, seqs) : y;
}

// [hd, len, nkv] views of the cache rows [first, first + len) of one layer block.
vt::Tensor* cache_view(vt::Context* ctx, vt::Tensor* c, const HParams& hp, size_t first_row, int64_t len) {
  const size_t es = vt::element_size(c), row = row_elems(hp) * es;
  vt::Tensor* v = vt::view_3d(ctx, c, hp.head_dim, hp.n_kv_head, len, static_cast<size_t>(hp.head_dim) * es, row,
                              first_row * row);
  return vt::permute(ctx, v, 0, 2, 1, 3);  // [hd, len, nkv]
}

// Attention of Q [hd, nh, T] over K, V [hd, len, nkv] (cache views) → [hd, nh, T].
vt::Tensor* attention(vt::Context* ctx, vt::Tensor* q, vt::Tensor* k, vt::Tensor* v, vt::Tensor* mask,
                      const HParams& hp, bool flash) {
  const float s = score_scale(hp);
  const int64_t T = q->ne[2], len = k->ne[1], rep = hp.n_head / hp.n_kv_head;
  vt::Tensor* qp = vt::permute(ctx, q, 0, 2, 1, 3);  // [hd, T, nh]
  if (flash) return vt::flash_attn_ext(ctx, qp, k, v, mask, s, 0.0f, 0.0f);
  const auto expand = [&](vt::Tensor* t) {
    vt::Tensor* c = vt::reshape_4d(ctx, vt::cast(ctx, t, vt::Type::F32), hp.head_dim, len, 1, hp.n_kv_head);
    vt::Tensor* shape = vt::new_tensor_4d(ctx, vt::Type::F32, hp.head_dim, len, rep, hp.n_kv_head);
    return vt::reshape_3d(ctx, vt::repeat(ctx, c, shape), hp.head_dim, len, hp.n_head);
  };
  vt::Tensor* kk = expand(k);
  vt::Tensor* vv = expand(v);
  vt::Tensor* scores = vt::mul_mat(ctx, kk, vt::cont(ctx, qp));  // [len, T, nh]
  vt::Tensor* probs = vt::soft_max_ext(ctx, scores, mask, s, 0.0f);
  vt::Tensor* out = vt::mul_mat(ctx, vt::cont(ctx, vt::transpose(ctx, vv)), probs);  // [hd, T, nh]
  (void)T;
  return vt::cont(ctx, vt::permute(ctx, out, 0, 2, 1, 3));
}

}  // namespace

bool kv_init_batched(KvCache& cache, vt::Backend* backend, int32_t n_ctx, int32_t n_kv_head, int32_t head_dim,
                     int32_t n_layer, int32_t kv_type, int32_t n_seq) {
  const bool batched = n_seq > 1;
  const char* fn = batched ? "causal_lm kv_init_batched" : "causal_lm kv_init";
  if (kv_type != 0 && kv_type != 1) {
    log(TRANSCRIBE_LOG_ERROR, "%s: unsupported kv_type=%d", fn, kv_type);
    return false;
  }
  const int32_t seqs = batched ? n_seq : 1;
  cache.ctx = vt::init({2 * vt::tensor_overhead() + 256, nullptr, true});
  if (cache.ctx == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "%s: context init failed", fn);
    return false;
  }
  const int64_t n = int64_t(n_ctx) * n_kv_head * head_dim * n_layer * seqs;
  const vt::Type type = kv_type == 0 ? vt::Type::F32 : vt::Type::F16;
  cache.k = vt::set_name(vt::new_tensor_1d(cache.ctx, type, n), batched ? "kv_self_k_batched" : "kv_self_k");
  cache.v = vt::set_name(vt::new_tensor_1d(cache.ctx, type, n), batched ? "kv_self_v_batched" : "kv_self_v");
  // Zeros (rows a step reads but no token wrote weigh nothing, and must be finite), which take
  // memory only as the rows are written.
  cache.buffer = vt::backend_alloc_ctx_tensors_zeroed(cache.ctx, backend);
  if (cache.buffer == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "%s: buffer alloc failed", fn);
    vt::free(cache.ctx);
    cache = KvCache{};
    return false;
  }
  cache.n_ctx = n_ctx;
  cache.n_used = cache.write_pos = 0;
  cache.n_seq = seqs;
  return true;
}

bool kv_init(KvCache& cache, vt::Backend* backend, int32_t n_ctx, int32_t n_kv_head, int32_t head_dim,
             int32_t n_layer, int32_t kv_type) {
  return kv_init_batched(cache, backend, n_ctx, n_kv_head, head_dim, n_layer, kv_type, 1);
}

void kv_free(KvCache& cache) {
  vt::backend_buffer_free(cache.buffer);
  vt::free(cache.ctx);
  cache = KvCache{};
}

vt::Tensor* block_prefill(vt::Context* ctx, vt::Graph* graph, vt::Tensor* x, const LayerWeights& w, const HParams& hp,
                          const KvCache& cache, int32_t layer_idx, int32_t T, vt::Tensor* mask, vt::Tensor* positions,
                          bool flash, bool last_row_only, int32_t seq, int32_t n_seq) {
  const size_t first = (static_cast<size_t>(layer_idx) * n_seq + seq) * cache.n_ctx;
  return layer(ctx, x, w, hp, positions, last_row_only, [&](vt::Tensor* q, vt::Tensor* k, vt::Tensor* v) {
    const size_t es = vt::element_size(cache.k), row = row_elems(hp);
    for (auto [src, dst] : {std::pair{k, cache.k}, std::pair{v, cache.v}})
      vt::build_forward_expand(graph, vt::cpy(ctx, src, vt::view_1d(ctx, dst, T * static_cast<int64_t>(row), first * row * es)));
    return attention(ctx, q, cache_view(ctx, cache.k, hp, first, T), cache_view(ctx, cache.v, hp, first, T), mask, hp,
                     flash);
  });
}

vt::Tensor* block_step_multi(vt::Context* ctx, vt::Graph* graph, vt::Tensor* x, const LayerWeights& w,
                             const HParams& hp, const KvCache& cache, int32_t layer_idx, int32_t n_new, int32_t n_kv,
                             vt::Tensor* mask, vt::Tensor* positions, vt::Tensor* row_idx, bool flash) {
  const size_t first = static_cast<size_t>(layer_idx) * cache.n_ctx;
  return layer(ctx, x, w, hp, positions, false, [&](vt::Tensor* q, vt::Tensor* k, vt::Tensor* v) {
    const size_t es = vt::element_size(cache.k), row = row_elems(hp);
    for (auto [src, dst] : {std::pair{k, cache.k}, std::pair{v, cache.v}}) {
      vt::Tensor* block = vt::view_2d(ctx, dst, static_cast<int64_t>(row), cache.n_ctx, row * es, first * row * es);
      vt::build_forward_expand(graph, vt::set_rows(ctx, block, vt::reshape_2d(ctx, src, static_cast<int64_t>(row), n_new), row_idx));
    }
    return attention(ctx, q, cache_view(ctx, cache.k, hp, first, n_kv), cache_view(ctx, cache.v, hp, first, n_kv),
                     mask, hp, flash);
  });
}

vt::Tensor* block_step(vt::Context* ctx, vt::Graph* graph, vt::Tensor* x, const LayerWeights& w, const HParams& hp,
                       const KvCache& cache, int32_t layer_idx, int32_t n_kv, vt::Tensor* mask, vt::Tensor* positions,
                       vt::Tensor* row_idx, bool flash) {
  return block_step_multi(ctx, graph, x, w, hp, cache, layer_idx, 1, n_kv, mask, positions, row_idx, flash);
}

// Batched cache writes at `row_idx` and flash attention over rows 0 … n_kv − 1 of every sequence;
// q is [hd, nh, n_q, B].
static vt::Tensor* batched_attention(vt::Context* ctx, vt::Graph* graph, vt::Tensor* q, vt::Tensor* k, vt::Tensor* v,
                              const HParams& hp, const KvCache& cache, int32_t layer_idx, int32_t n_q, int32_t n_kv,
                              int32_t n_batch, vt::Tensor* mask, vt::Tensor* row_idx) {
  const size_t es = vt::element_size(cache.k), row = row_elems(hp);
  const size_t first = static_cast<size_t>(layer_idx) * n_batch * cache.n_ctx;
  vt::Tensor* views[2] = {};
  int i = 0;
  for (auto [src, dst] : {std::pair{k, cache.k}, std::pair{v, cache.v}}) {
    vt::Tensor* block = vt::view_3d(ctx, dst, static_cast<int64_t>(row), cache.n_ctx, n_batch, row * es,
                                    row * es * cache.n_ctx, first * row * es);
    vt::build_forward_expand(graph, vt::set_rows(ctx, block, vt::reshape_3d(ctx, src, static_cast<int64_t>(row), n_q, n_batch),
                                                 vt::reshape_2d(ctx, row_idx, n_q, n_batch)));
    vt::Tensor* vw = vt::view_4d(ctx, dst, hp.head_dim, hp.n_kv_head, n_kv, n_batch, static_cast<size_t>(hp.head_dim) * es,
                                 row * es, row * es * cache.n_ctx, first * row * es);
    views[i++] = vt::permute(ctx, vw, 0, 2, 1, 3);  // [hd, n_kv, nkv, B]
  }
  vt::Tensor* qb = vt::permute(ctx, vt::reshape_4d(ctx, q, hp.head_dim, hp.n_head, n_q, n_batch), 0, 2, 1, 3);
  const float s = score_scale(hp);
  return vt::flash_attn_ext(ctx, qb, views[0], views[1], mask, s, 0.0f, 0.0f);  // [hd, nh, n_q, B]
}

vt::Tensor* block_step_batched(vt::Context* ctx, vt::Graph* graph, vt::Tensor* x, const LayerWeights& w,
                               const HParams& hp, const KvCache& cache, int32_t layer_idx, int32_t n_kv,
                               int32_t n_batch, vt::Tensor* mask, vt::Tensor* positions, vt::Tensor* row_idx,
                               bool flash) {
  if (!flash) {
    log(TRANSCRIBE_LOG_ERROR, "causal_lm block_step_batched: non-flash path unsupported");
    return nullptr;
  }
  return layer(ctx, x, w, hp, positions, false, [&](vt::Tensor* q, vt::Tensor* k, vt::Tensor* v) {
    return batched_attention(ctx, graph, q, k, v, hp, cache, layer_idx, 1, n_kv, n_batch, mask, row_idx);
  });
}

vt::Tensor* block_prefill_batched(vt::Context* ctx, vt::Graph* graph, vt::Tensor* x, const LayerWeights& w,
                                  const HParams& hp, const KvCache& cache, int32_t layer_idx, int32_t T, int32_t n_batch,
                                  vt::Tensor* mask, vt::Tensor* positions, vt::Tensor* row_idx, bool flash) {
  if (!flash) {
    log(TRANSCRIBE_LOG_ERROR, "causal_lm block_prefill_batched: non-flash unsupported");
    return nullptr;
  }
  return layer(ctx, x, w, hp, positions, false, [&](vt::Tensor* q, vt::Tensor* k, vt::Tensor* v) {
    return batched_attention(ctx, graph, q, k, v, hp, cache, layer_idx, T, T, n_batch, mask, row_idx);
  });
}

std::vector<uint16_t> causal_mask(int32_t T) {
  const uint16_t zero = vt::fp32_to_fp16(0.0f), neg_inf = vt::fp32_to_fp16(-std::numeric_limits<float>::infinity());
  std::vector<uint16_t> mask(static_cast<size_t>(T) * static_cast<size_t>(T), neg_inf);
  for (int32_t r = 0; r < T; ++r) std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(r) * T, r + 1, zero);
  return mask;
}

BatchedPrefillInputs batched_prefill_inputs(const std::vector<PrefillSequence>& seqs, int32_t T_max, int32_t width) {
  const size_t T = static_cast<size_t>(T_max), D = static_cast<size_t>(width), N = seqs.size();
  BatchedPrefillInputs in;
  in.ids.assign(T * N, 0);
  in.positions.resize(T * N);
  in.rows.resize(T * N);
  in.last.assign(N, 0);
  in.spliced.assign(D * T * N, 0.0f);
  in.text_weight.assign(T * N, 1.0f);
  for (size_t b = 0; b < N; ++b) {
    for (size_t t = 0; t < T; ++t) {
      in.positions[b * T + t] = static_cast<int32_t>(t);
      in.rows[b * T + t] = static_cast<int64_t>(t);
    }
    const PrefillSequence& q = seqs[b];
    if (q.tokens == nullptr || q.tokens->empty()) continue;
    std::copy(q.tokens->begin(), q.tokens->end(), in.ids.begin() + static_cast<std::ptrdiff_t>(b * T));
    for (int32_t j = 0; j < q.n_spliced; ++j) {
      const size_t row = b * T + static_cast<size_t>(q.splice_at + j);
      in.text_weight[row] = 0.0f;
      std::copy_n(q.spliced + static_cast<size_t>(j) * D, D, in.spliced.begin() + static_cast<std::ptrdiff_t>(row * D));
    }
    in.last[b] = static_cast<int32_t>(q.tokens->size()) - 1;
  }
  in.mask = causal_mask(T_max);
  return in;
}

bool pack_gate_up(vt::Backend* backend, int32_t hidden, int32_t intermediate, const std::vector<PackEntry>& entries,
                  PackedGateUp& out, const char* name) {
  if (backend == nullptr || hidden < 1 || intermediate < 1 || entries.empty()) {
    log(TRANSCRIBE_LOG_ERROR, "%s: pack_gate_up invalid args (hidden=%d intermediate=%d n=%zu)", name, hidden,
        intermediate, entries.size());
    return false;
  }
  out.ctx = vt::init({1024 + entries.size() * vt::tensor_overhead(), nullptr, true});
  if (out.ctx == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "%s: pack_gate_up context init failed", name);
    return false;
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const PackEntry& e = entries[i];
    if (e.gate == nullptr || e.up == nullptr || e.packed == nullptr) {
      log(TRANSCRIBE_LOG_ERROR, "%s: pack_gate_up entry %zu has null member", name, i);
      return false;
    }
    if (e.gate->type != e.up->type) {
      log(TRANSCRIBE_LOG_ERROR, "%s: pack_gate_up entry %zu gate/up type mismatch (%d vs %d)", name, i,
          static_cast<int>(e.gate->type), static_cast<int>(e.up->type));
      return false;
    }
    *e.packed = vt::new_tensor_2d(out.ctx, e.gate->type, hidden, 2 * int64_t(intermediate));
    if (*e.packed == nullptr) {
      log(TRANSCRIBE_LOG_ERROR, "%s: pack_gate_up new_tensor_2d failed at %zu", name, i);
      return false;
    }
  }
  // A layer whose up rows follow its gate rows in the weights' memory (the order the files keep
  // them in) is packed already: the packed tensor is that memory, not a copy of it.
  size_t copied = 0;
  for (const PackEntry& e : entries) {
    vt::Tensor* p = *e.packed;
    if (e.gate->buffer != nullptr && e.gate->buffer == e.up->buffer && vt::is_contiguous(e.gate) &&
        vt::is_contiguous(e.up) && e.gate->ne[0] == hidden && e.up->ne[0] == hidden && e.gate->ne[1] == intermediate &&
        e.up->ne[1] == intermediate &&
        static_cast<const char*>(e.up->data) == static_cast<const char*>(e.gate->data) + vt::nbytes(e.gate)) {
      p->data = e.gate->data;
      p->buffer = e.gate->buffer;
    } else {
      ++copied;
    }
  }
  if (copied > 0) {
    out.buffer = vt::backend_alloc_ctx_tensors(out.ctx, backend);
    if (out.buffer == nullptr) {
      log(TRANSCRIBE_LOG_ERROR, "%s: pack_gate_up backend buffer alloc failed", name);
      return false;
    }
    vt::backend_buffer_set_usage(out.buffer, vt::BufferUsage::Weights);
  }
  std::vector<uint8_t> host;
  for (const PackEntry& e : entries) {
    if ((*e.packed)->data == e.gate->data) continue;
    const size_t g = vt::nbytes(e.gate), u = vt::nbytes(e.up), p = vt::nbytes(*e.packed);
    if (g + u != p) {
      log(TRANSCRIBE_LOG_ERROR, "%s: pack_gate_up size mismatch (%zu vs %zu + %zu)", name, p, g, u);
      return false;
    }
    host.resize(std::max(g, u));
    vt::backend_tensor_get(e.gate, host.data(), 0, g);
    vt::backend_tensor_set(*e.packed, host.data(), 0, g);
    vt::backend_tensor_get(e.up, host.data(), 0, u);
    vt::backend_tensor_set(*e.packed, host.data(), g, u);
  }
  return true;
}

void pack_free(PackedGateUp& packed) {
  vt::backend_buffer_free(packed.buffer);
  vt::free(packed.ctx);
  packed = PackedGateUp{};
}

transcribe_status generate(transcribe_session* session, vt::Sched* sched, const StepIO& io, int32_t n_seq,
                           int32_t n_ctx, int32_t eos, int32_t max_new, GenState& state,
                           std::vector<std::vector<int32_t>>& outputs, GenStats* stats, std::vector<uint8_t>* hit_cap) {
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<int32_t> last = state.last_token, pos = state.position;
  std::vector<uint8_t> finished(static_cast<size_t>(n_seq));
  for (int32_t i = 0; i < n_seq; ++i) finished[i] = !state.active[i] || last[i] == eos;
  outputs.resize(static_cast<size_t>(n_seq));
  constexpr uint16_t ninf = 0xFC00, zero = 0x0000;  // half-precision −∞ and 0
  std::vector<uint16_t> mask(static_cast<size_t>(n_seq) * n_ctx, ninf);
  for (int32_t i = 0; i < n_seq; ++i)
    if (state.active[i] && pos[i] >= 0)
      for (int32_t j = 0; j <= std::min(pos[i], n_ctx - 1); ++j) mask[static_cast<size_t>(i) * n_ctx + j] = zero;
  std::vector<int64_t> rows(static_cast<size_t>(n_seq));
  std::vector<int32_t> next(static_cast<size_t>(n_seq));
  int32_t steps = 0;
  const auto all_done = [&] {
    for (uint8_t f : finished)
      if (!f) return false;
    return true;
  };
  while (!all_done()) {
    if (session != nullptr && session->abort_callback != nullptr && session->abort_callback(session->abort_user_data)) {
      session->aborted = 1;
      return TRANSCRIBE_ERR_ABORTED;
    }
    for (int32_t i = 0; i < n_seq; ++i) rows[i] = pos[i];
    vt::backend_tensor_set(io.token_ids, last.data(), 0, last.size() * 4);
    vt::backend_tensor_set(io.positions, pos.data(), 0, pos.size() * 4);
    vt::backend_tensor_set(io.row_idx, rows.data(), 0, rows.size() * 8);
    vt::backend_tensor_set(io.mask, mask.data(), 0, mask.size() * 2);
    if (vt::sched_graph_compute(sched, io.graph) != vt::Status::Success) return TRANSCRIBE_ERR_GGUF_LOAD;
    vt::backend_tensor_get(io.argmax, next.data(), 0, next.size() * 4);
    ++steps;
    for (int32_t i = 0; i < n_seq; ++i) {
      if (finished[i] || !state.active[i]) continue;
      const int32_t v = next[i];
      last[i] = v;
      outputs[i].push_back(v);
      pos[i] += 1;
      if (pos[i] < n_ctx) mask[static_cast<size_t>(i) * n_ctx + pos[i]] = zero;
      finished[i] = !(v != eos && pos[i] < n_ctx && static_cast<int32_t>(outputs[i].size()) < max_new);
    }
  }
  if (stats != nullptr)
    *stats = {steps, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count()};
  if (hit_cap != nullptr) {
    hit_cap->assign(static_cast<size_t>(n_seq), 0);
    for (int32_t i = 0; i < n_seq; ++i) (*hit_cap)[i] = state.active[i] && last[i] != eos;
  }
  return TRANSCRIBE_OK;
}

}  // namespace causal_lm
