// The shared language-model graphs and greedy loops of the families that splice audio vectors into
// a chat prompt.
#include "audio_lm.h"

#include <algorithm>
#include <limits>

#include "backend.h"
#include "debug_dump.h"
#include "log.h"
#include "tensor/fp16.h"
#include "tensor/log.h"
#include "tensor/ops.h"

namespace transcribe::audio_lm {
namespace {

constexpr size_t kLmMiB = size_t{1} << 20;
const uint16_t kLmHalfZero = vt::fp32_to_fp16(0.0f);
const uint16_t kLmHalfNegInf = vt::fp32_to_fp16(-std::numeric_limits<float>::infinity());

causal_lm::LayerWeights layer_weights(const DecoderLayer& d) {
  causal_lm::LayerWeights w;
  w.attn_norm = d.norm_attn;
  w.ffn_norm = d.norm_ffn;
  w.wq = d.q;
  w.wk = d.k;
  w.wv = d.v;
  w.wo = d.o;
  w.q_norm = d.q_norm;
  w.k_norm = d.k_norm;
  w.gate_up = d.gate_up;
  w.down = d.down;
  return w;
}

// RMS norm and the output norm; the head is the token embedding.
vt::Tensor* normed(vt::Context* ctx, const Lm& lm, vt::Tensor* x) {
  return vt::mul(ctx, vt::rms_norm(ctx, x, lm.block.rms_eps), lm.output_norm);
}

vt::Tensor* named(vt::Tensor* t, const char* name, bool names) { return names ? vt::set_name(t, name) : t; }

template <typename T>
void upload(vt::Tensor* t, const T* data, size_t count) {
  vt::backend_tensor_set(t, data, 0, count * sizeof(T));
}

// T × T: row r sees columns 0 … r.
std::vector<uint16_t> causal_mask(size_t T) {
  std::vector<uint16_t> mask(T * T, kLmHalfNegInf);
  for (size_t r = 0; r < T; ++r) std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(r * T), r + 1, kLmHalfZero);
  return mask;
}

}  // namespace

LmSession::~LmSession() {
  causal_lm::kv_free(kv);
  causal_lm::kv_free(kv_batched);
}

int32_t kv_type_of(const LmSession& s) { return s.compute_type == 1 ? 0 : 1; }

int32_t context_limit(const LmSession& s, int32_t max_positions) {
  return s.n_ctx > 0 && s.n_ctx < max_positions ? s.n_ctx : max_positions;
}

int32_t kv_positions(int32_t need, int32_t limit) {
  int64_t p = 1024;
  while (p < need) p *= 2;
  return static_cast<int32_t>(std::min<int64_t>(p, limit));
}

bool ensure_sched(ArchSession& s) {
  if (s.sched != nullptr) return true;
  auto& list = static_cast<ArchModel*>(s.model)->backends.backends;
  s.sched = vt::sched_new(list.data(), static_cast<int>(list.size()), 16384, false, true);
  return s.sched != nullptr;
}

bool new_compute_ctx(ArchSession& s, size_t bytes) {
  if (s.compute_ctx != nullptr) vt::free(s.compute_ctx);
  s.compute_ctx = vt::init({bytes, nullptr, true});
  return s.compute_ctx != nullptr;
}

bool place(ArchSession& s, vt::Graph* graph) {
  vt::sched_reset(s.sched);
  return vt::sched_alloc_graph(s.sched, graph);
}

PrefillGraph build_prefill(vt::Context* ctx, vt::Graph* graph, const Lm& lm, const causal_lm::KvCache& kv, int32_t T_prompt,
                           int32_t T_audio, int32_t prefix, int32_t suffix, const char* audio_name, bool flash,
                           bool last_only) {
  PrefillGraph g;
  g.graph = graph;
  const int64_t H = lm.hidden;
  g.input_ids = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, T_prompt), "dec.input_ids");
  if (T_audio > 0) g.audio_in = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F32, H, T_audio), audio_name);
  g.positions = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, T_prompt), "dec.positions");
  g.attn_mask = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F16, T_prompt, T_prompt), "dec.attn_mask");
  vt::Tensor* emb = g.token_emb = vt::get_rows(ctx, lm.token_embd, g.input_ids);
  const auto rows = [&](int32_t first, int32_t n) {
    return vt::cont(ctx, vt::view_2d(ctx, emb, H, n, emb->nb[1], static_cast<size_t>(first) * emb->nb[1]));
  };
  vt::Tensor* x = emb;
  if (g.audio_in != nullptr) {
    x = g.audio_in;
    if (prefix > 0) x = vt::concat(ctx, rows(0, prefix), x, 1);
    if (suffix > 0) x = vt::concat(ctx, x, rows(prefix + T_audio, suffix), 1);
  } else {
    x = vt::cont(ctx, emb);  // a tensor of its own, so the splice's name stays off the embeddings
  }
  g.injected = x = debug_dump_tag(vt::set_name(x, "dec.audio_injected"));
  const int32_t L = static_cast<int32_t>(lm.layers->size());
  for (int32_t l = 0; l < L; ++l) {
    x = causal_lm::block_prefill(ctx, g.graph, x, layer_weights((*lm.layers)[static_cast<size_t>(l)]), lm.block, kv, l,
                                 T_prompt, g.attn_mask, g.positions, flash, last_only && l == L - 1, 0, 1);
    if (x == nullptr) return PrefillGraph{};
    g.layers.push_back(x);
  }
  vt::Tensor* n = normed(ctx, lm, x);
  g.before_head = debug_dump_tag(vt::set_name(n, "dec.out_before_head"));
  if (n->ne[1] > 1) n = vt::view_2d(ctx, n, H, 1, n->nb[1], static_cast<size_t>(n->ne[1] - 1) * n->nb[1]);
  g.logits = vt::mul_mat(ctx, lm.token_embd, n);
  if (g.logits == nullptr) return PrefillGraph{};
  vt::set_output(g.logits);
  vt::build_forward_expand(g.graph, g.logits);
  return g;
}

StepGraph build_step(vt::Context* ctx, vt::Graph* graph, const Lm& lm, const causal_lm::KvCache& kv, int32_t n_kv, bool flash) {
  StepGraph g;
  g.graph = graph;
  g.input_id = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, 1), "step.input_id");
  g.position = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, 1), "step.position");
  g.kv_idx = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I64, 1), "step.kv_idx");
  g.mask = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F16, n_kv, 1), "step.mask");
  vt::Tensor* x = vt::get_rows(ctx, lm.token_embd, g.input_id);
  for (size_t l = 0; l < lm.layers->size(); ++l) {
    x = causal_lm::block_step(ctx, g.graph, x, layer_weights((*lm.layers)[l]), lm.block, kv, static_cast<int32_t>(l),
                              n_kv, g.mask, g.position, g.kv_idx, flash);
    if (x == nullptr) return StepGraph{};
  }
  g.logits = vt::set_name(vt::mul_mat(ctx, lm.token_embd, normed(ctx, lm, x)), "step.logits");
  g.argmax = vt::set_name(vt::argmax(ctx, g.logits), "step.argmax");
  if (g.argmax == nullptr) return StepGraph{};
  vt::set_output(g.argmax);
  vt::build_forward_expand(g.graph, g.argmax);
  return g;
}

BatchedPrefillGraph build_prefill_batched(vt::Context* ctx, vt::Graph* graph, const Lm& lm, const causal_lm::KvCache& kv, int32_t T_max,
                                          int32_t B, bool flash, bool names, const char* layer_failed) {
  BatchedPrefillGraph g;
  g.graph = graph;
  const int64_t H = lm.hidden, rows = int64_t{T_max} * B;
  g.input_ids = named(vt::new_tensor_2d(ctx, vt::Type::I32, T_max, B), "prefill.input_ids", names);
  g.audio_dense = named(vt::new_tensor_2d(ctx, vt::Type::F32, H, rows), "prefill.audio_dense", names);
  g.keep_mask = named(vt::new_tensor_2d(ctx, vt::Type::F32, 1, rows), "prefill.keep_mask", names);
  g.positions = named(vt::new_tensor_1d(ctx, vt::Type::I32, rows), "prefill.positions", names);
  g.mask = named(vt::new_tensor_2d(ctx, vt::Type::F16, T_max, T_max), "prefill.mask", names);
  g.kv_idx = named(vt::new_tensor_2d(ctx, vt::Type::I64, T_max, B), "prefill.kv_idx", names);
  g.last_idx = named(vt::new_tensor_2d(ctx, vt::Type::I32, 1, B), "prefill.last_idx", names);
  vt::Tensor* emb = vt::get_rows(ctx, lm.token_embd, vt::reshape_1d(ctx, g.input_ids, rows));
  vt::Tensor* x = vt::add(ctx, vt::mul(ctx, emb, g.keep_mask), g.audio_dense);
  x = vt::reshape_3d(ctx, x, H, T_max, B);
  for (size_t l = 0; l < lm.layers->size(); ++l) {
    x = causal_lm::block_prefill_batched(ctx, g.graph, x, layer_weights((*lm.layers)[l]), lm.block, kv,
                                         static_cast<int32_t>(l), T_max, B, g.mask, g.positions, g.kv_idx, flash);
    if (x == nullptr) {
      if (layer_failed != nullptr) log(TRANSCRIBE_LOG_ERROR, layer_failed, static_cast<int>(l));
      return BatchedPrefillGraph{};
    }
  }
  x = vt::reshape_3d(ctx, x, H, T_max, B);
  vt::Tensor* last = vt::reshape_2d(ctx, vt::get_rows(ctx, x, g.last_idx), H, B);
  g.logits = named(vt::mul_mat(ctx, lm.token_embd, normed(ctx, lm, last)), "prefill.logits", names);
  g.argmax = named(vt::argmax(ctx, g.logits), "prefill.argmax", names);
  if (g.argmax == nullptr) return BatchedPrefillGraph{};
  vt::set_output(g.argmax);
  vt::build_forward_expand(g.graph, g.argmax);
  return g;
}

BatchedStepGraph build_step_batched(vt::Context* ctx, vt::Graph* graph, const Lm& lm, const causal_lm::KvCache& kv, int32_t n_kv,
                                    int32_t B, bool flash, bool names) {
  BatchedStepGraph g;
  g.graph = graph;
  const int64_t H = lm.hidden;
  g.input_ids = named(vt::new_tensor_1d(ctx, vt::Type::I32, B), "step.input_ids", names);
  g.position = named(vt::new_tensor_1d(ctx, vt::Type::I32, B), "step.position", names);
  g.kv_idx = named(vt::new_tensor_2d(ctx, vt::Type::I64, 1, B), "step.kv_idx", names);
  g.mask = named(vt::new_tensor_4d(ctx, vt::Type::F16, n_kv, 1, 1, B), "step.mask", names);
  vt::Tensor* x = vt::reshape_3d(ctx, vt::get_rows(ctx, lm.token_embd, g.input_ids), H, 1, B);
  for (size_t l = 0; l < lm.layers->size(); ++l) {
    x = causal_lm::block_step_batched(ctx, g.graph, x, layer_weights((*lm.layers)[l]), lm.block, kv,
                                      static_cast<int32_t>(l), n_kv, B, g.mask, g.position, g.kv_idx, flash);
    if (x == nullptr) return BatchedStepGraph{};
    x = vt::reshape_3d(ctx, x, H, 1, B);
  }
  x = vt::reshape_2d(ctx, x, H, B);
  g.logits = named(vt::mul_mat(ctx, lm.token_embd, normed(ctx, lm, x)), "step.logits", names);
  g.argmax = named(vt::argmax(ctx, g.logits), "step.argmax", names);
  if (g.argmax == nullptr) return BatchedStepGraph{};
  vt::set_output(g.argmax);
  vt::build_forward_expand(g.graph, g.argmax);
  return g;
}

void upload_prefill_inputs(const PrefillGraph& g, const std::vector<int32_t>& prompt, const std::vector<float>& audio) {
  const size_t T = prompt.size();
  upload(g.input_ids, prompt.data(), T);
  if (g.audio_in != nullptr) upload(g.audio_in, audio.data(), static_cast<size_t>(vt::nelements(g.audio_in)));
  std::vector<int32_t> pos(T);
  for (size_t i = 0; i < T; ++i) pos[i] = static_cast<int32_t>(i);
  upload(g.positions, pos.data(), pos.size());
  const std::vector<uint16_t> mask = causal_mask(T);
  upload(g.attn_mask, mask.data(), mask.size());
}

int32_t host_argmax(const vt::Tensor* logits, int32_t vocab) {
  std::vector<float> v(static_cast<size_t>(vocab));
  vt::backend_tensor_get(logits, v.data(), 0, v.size() * sizeof(float));
  return static_cast<int32_t>(std::max_element(v.begin(), v.end()) - v.begin());
}

transcribe_status ready_cache(LmSession& s, const Lm& lm, int32_t K) {
  if (s.kv.buffer != nullptr && s.kv.n_ctx >= K) {
    vt::backend_buffer_clear(s.kv.buffer, 0);
    s.kv.n_used = s.kv.write_pos = 0;
    return TRANSCRIBE_OK;
  }
  causal_lm::kv_free(s.kv);
  const int32_t L = static_cast<int32_t>(lm.layers->size());
  if (causal_lm::kv_init(s.kv, lm.backend, K, lm.n_kv_heads, lm.head_dim, L, kv_type_of(s))) return TRANSCRIBE_OK;
  log(TRANSCRIBE_LOG_ERROR,
      "%s run: KV cache allocation failed (n_ctx=%d, %d kv-heads x %d head-dim x %d layers) \xE2\x80\x94 out of "
      "memory. Lower transcribe_session_params.n_ctx or shorten the audio.",
      lm.family, K, lm.n_kv_heads, lm.head_dim, L);
  return TRANSCRIBE_ERR_OUT_OF_MEMORY;
}

transcribe_status step_loop(LmSession& s, const Lm& lm, const StepGraph& g, int32_t T_prompt, int32_t n_kv,
                            std::vector<int32_t>& tokens, const char* compute_failed, StepTimes& times,
                            const std::function<void(int32_t)>& after_step) {
  std::vector<uint16_t> mask(static_cast<size_t>(n_kv), kLmHalfNegInf);
  for (int32_t p = T_prompt;
       tokens.back() != lm.eos && static_cast<int32_t>(tokens.size()) < kMaxNewTokens && p < n_kv; ++p) {
    int64_t t = vt::time_us();
    const int32_t last = tokens.back();
    const int64_t row = p;
    upload(g.input_id, &last, 1);
    upload(g.position, &p, 1);
    upload(g.kv_idx, &row, 1);
    if (p == T_prompt) std::fill_n(mask.begin(), T_prompt + 1, kLmHalfZero);
    else mask[static_cast<size_t>(p)] = kLmHalfZero;
    upload(g.mask, mask.data(), mask.size());
    times.input_set += vt::time_us() - t;
    t = vt::time_us();
    const vt::Status st = vt::sched_graph_compute(s.sched, g.graph);
    const int64_t took = vt::time_us() - t;
    times.compute += took;
    if (times.per_step != nullptr) times.per_step->push_back(took);
    if (st != vt::Status::Success) {
      log(TRANSCRIBE_LOG_ERROR, compute_failed, static_cast<int>(st));
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
    t = vt::time_us();
    int32_t next = -1;
    vt::backend_tensor_get(g.argmax, &next, 0, sizeof next);
    times.argmax_get += vt::time_us() - t;
    tokens.push_back(next);
    s.kv.n_used = s.kv.write_pos = p + 1;
    ++times.steps;
    if (after_step) after_step(times.steps);
  }
  return TRANSCRIBE_OK;
}

transcribe_status ready_batched_cache(LmSession& s, const Lm& lm, int32_t n, int32_t n_kv) {
  if (s.kv_batched.buffer != nullptr && s.kv_batch == n && s.kv_batched.n_ctx == n_kv) {
    vt::backend_buffer_clear(s.kv_batched.buffer, 0);
    return TRANSCRIBE_OK;
  }
  causal_lm::kv_free(s.kv_batched);
  s.kv_batch = 0;
  if (!causal_lm::kv_init_batched(s.kv_batched, lm.backend, n_kv, lm.n_kv_heads, lm.head_dim,
                                  static_cast<int32_t>(lm.layers->size()), kv_type_of(s), n)) {
    log(TRANSCRIBE_LOG_ERROR,
        "%s run_batch: batched KV cache allocation failed (n_ctx=%d x %d utterances) \xE2\x80\x94 out of memory. "
        "Lower transcribe_session_params.n_ctx or the batch size.",
        lm.family, n_kv, n);
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  }
  s.kv_batch = n;
  return TRANSCRIBE_OK;
}

transcribe_status prefill_batched(LmSession& s, const Lm& lm, const std::vector<BatchItem>& items,
                                  const std::vector<std::vector<float>>& enc, const BatchedPrefillBuilder& build,
                                  std::vector<int32_t>& first) {
  const int32_t B = static_cast<int32_t>(items.size());
  int32_t T_max = 0, T_enc_max = 0;
  for (const BatchItem& it : items)
    if (it.valid) {
      T_max = std::max(T_max, static_cast<int32_t>(it.prompt.size()));
      T_enc_max = std::max(T_enc_max, it.t_enc);
    }
  first.assign(static_cast<size_t>(B), 0);
  if (T_max == 0) return TRANSCRIBE_OK;
  if (!new_compute_ctx(s, 32 * kLmMiB)) return TRANSCRIBE_ERR_GGUF_LOAD;
  const BatchedPrefillGraph g = build(s.compute_ctx, s.kv_batched, T_max, std::max(T_enc_max, 1), B);
  if (g.graph == nullptr || g.argmax == nullptr || !place(s, g.graph)) return TRANSCRIBE_ERR_GGUF_LOAD;
  const size_t T = static_cast<size_t>(T_max), H = static_cast<size_t>(lm.hidden), n = static_cast<size_t>(B);
  std::vector<int32_t> ids(T * n, 0), positions(T * n), last(n, 0);
  std::vector<float> dense(H * T * n, 0.0f), keep(T * n, 1.0f);
  std::vector<int64_t> rows(T * n);
  for (size_t b = 0; b < n; ++b) {
    for (size_t t = 0; t < T; ++t) {
      positions[b * T + t] = static_cast<int32_t>(t);
      rows[b * T + t] = static_cast<int64_t>(t);
    }
    const BatchItem& it = items[b];
    if (!it.valid) continue;
    std::copy(it.prompt.begin(), it.prompt.end(), ids.begin() + static_cast<std::ptrdiff_t>(b * T));
    for (int32_t j = 0; j < it.t_enc; ++j) {
      const size_t row = b * T + static_cast<size_t>(it.audio_at + j);
      keep[row] = 0.0f;
      std::copy_n(enc[b].begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(j) * H), H,
                  dense.begin() + static_cast<std::ptrdiff_t>(row * H));
    }
    last[b] = static_cast<int32_t>(it.prompt.size()) - 1;
  }
  const std::vector<uint16_t> mask = causal_mask(T);
  upload(g.input_ids, ids.data(), ids.size());
  upload(g.audio_dense, dense.data(), dense.size());
  upload(g.keep_mask, keep.data(), keep.size());
  upload(g.positions, positions.data(), positions.size());
  upload(g.mask, mask.data(), mask.size());
  upload(g.kv_idx, rows.data(), rows.size());
  upload(g.last_idx, last.data(), last.size());
  set_sched_threads(s.sched, s.n_threads);
  if (vt::sched_graph_compute(s.sched, g.graph) != vt::Status::Success) return TRANSCRIBE_ERR_GGUF_LOAD;
  vt::backend_tensor_get(g.argmax, first.data(), 0, first.size() * sizeof(int32_t));
  return TRANSCRIBE_OK;
}

transcribe_status decode_batched(LmSession& s, const Lm& lm, const std::vector<BatchItem>& items,
                                 const std::vector<int32_t>& first, int32_t n_kv, const BatchedStepBuilder& build,
                                 std::vector<std::vector<int32_t>>& outputs, std::vector<uint8_t>& cut,
                                 causal_lm::GenStats& stats) {
  const int32_t n = static_cast<int32_t>(items.size());
  causal_lm::GenState state;
  for (size_t b = 0; b < items.size(); ++b) {
    state.last_token.push_back(first[b]);
    state.position.push_back(static_cast<int32_t>(items[b].prompt.size()));
    state.active.push_back(items[b].valid ? 1 : 0);
  }
  if (!new_compute_ctx(s, 16 * kLmMiB)) return TRANSCRIBE_ERR_GGUF_LOAD;
  const BatchedStepGraph g = build(s.compute_ctx, s.kv_batched, n_kv, n);
  if (g.graph == nullptr || !place(s, g.graph)) return TRANSCRIBE_ERR_GGUF_LOAD;
  set_sched_threads(s.sched, s.n_threads);
  const causal_lm::StepIO io{g.input_ids, g.position, g.kv_idx, g.mask, g.argmax, g.graph};
  // The first token counts towards the budget, as in a single run.
  return causal_lm::generate(&s, s.sched, io, n, n_kv, lm.eos, kMaxNewTokens - 1, state, outputs, &stats, &cut);
}

}  // namespace transcribe::audio_lm
