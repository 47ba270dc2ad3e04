// The funasr_nano batched run: front ends in parallel, encoder and adaptor per utterance, one
// batched prefill over every prompt (audio rows added where a text mask zeroes the placeholder
// embeddings), then the core's batched greedy generation over a shared cache.
#include <algorithm>
#include <limits>

#include "backend.h"
#include "batch.h"
#include "debug_dump.h"
#include "funasr_nano.h"
#include "log.h"
#include "tensor/log.h"
#include "tensor/ops.h"
#include "threads.h"

namespace transcribe::funasr_nano {
namespace {

constexpr int kBatchedPrefillNodes = 16384;
constexpr int kBatchedStepNodes = 8192;

struct Utterance {
  bool ok = false;
  int32_t status = TRANSCRIBE_ERR_INVALID_ARGUMENT;
  std::vector<float> features, audio;
  int32_t T_lfr = 0, n_audio = 0, U = 0;
  std::vector<int32_t> prompt;
};

bool place_graph(FunAsrNanoSession& s, vt::Graph* graph) {
  vt::sched_reset(s.sched);
  return vt::sched_alloc_graph(s.sched, graph);
}

template <typename T>
void put(vt::Tensor* t, const std::vector<T>& v) {
  vt::backend_tensor_set(t, v.data(), 0, v.size() * sizeof(T));
}

UtteranceResult empty_record(int32_t status) {
  UtteranceResult r;
  r.status = status;
  return r;
}

// The batched cache for n utterances of kv_ctx positions: cleared when it fits, made anew otherwise.
transcribe_status ready_batched_cache(FunAsrNanoSession& s, int32_t n, int32_t kv_ctx) {
  const FunAsrNanoHparams& hp = s.fmodel().hparams;
  if (s.kv_batched.buffer != nullptr && s.kv_batch == n && s.kv_batched.n_ctx == kv_ctx) {
    vt::backend_buffer_clear(s.kv_batched.buffer, 0);
    return TRANSCRIBE_OK;
  }
  causal_lm::kv_free(s.kv_batched);
  s.kv_batch = 0;
  if (!causal_lm::kv_init_batched(s.kv_batched, s.fmodel().backends.primary, kv_ctx, hp.n_kv_heads, hp.head_dim,
                                  hp.n_layers, kv_type_of(s), n)) {
    log(TRANSCRIBE_LOG_ERROR,
        "funasr_nano run_batch: batched KV cache allocation failed (n_ctx=%d x %d utterances) \xE2\x80\x94 out of "
        "memory. Lower transcribe_session_params.n_ctx or the batch size.",
        kv_ctx, n);
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  }
  s.kv_batch = n;
  return TRANSCRIBE_OK;
}

// The prefill over every ok utterance's prompt; their first tokens in `first`.
transcribe_status prefill_all(FunAsrNanoSession& s, const std::vector<Utterance>& u, int32_t prefix_len,
                              std::vector<int32_t>& first) {
  const FunAsrNanoModel& m = s.fmodel();
  const FunAsrNanoHparams& hp = m.hparams;
  const int32_t n = static_cast<int32_t>(u.size());
  int32_t T_max = 0, A_max = 1;
  for (const Utterance& x : u)
    if (x.ok) {
      T_max = std::max(T_max, x.U);
      A_max = std::max(A_max, x.n_audio);
    }
  if (reset_compute_context(s, 32) != TRANSCRIBE_OK) return TRANSCRIBE_ERR_GGUF_LOAD;
  BatchedPrefillGraph g;
  build_prefill_graph_batched(g, s.compute_ctx, m.weights, hp, s.kv_batched, T_max, A_max, n, s.dec_flash);
  if (g.graph == nullptr || g.argmax == nullptr || !place_graph(s, g.graph)) return TRANSCRIBE_ERR_GGUF_LOAD;
  const size_t T = static_cast<size_t>(T_max), H = static_cast<size_t>(hp.hidden_size), B = u.size();
  std::vector<int32_t> ids(T * B, 0), positions(T * B), last(B, 0);
  std::vector<float> audio(H * T * B, 0.0f), text(T * B, 1.0f);
  std::vector<int64_t> rows(T * B);
  for (size_t b = 0; b < B; ++b) {
    for (size_t t = 0; t < T; ++t) {
      positions[b * T + t] = static_cast<int32_t>(t);
      rows[b * T + t] = static_cast<int64_t>(t);
    }
    const Utterance& x = u[b];
    if (!x.ok) continue;
    std::copy(x.prompt.begin(), x.prompt.end(), ids.begin() + static_cast<std::ptrdiff_t>(b * T));
    for (int32_t j = 0; j < x.n_audio; ++j) {
      const size_t row = b * T + static_cast<size_t>(prefix_len + j);
      text[row] = 0.0f;
      std::copy_n(x.audio.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(j) * H), H,
                  audio.begin() + static_cast<std::ptrdiff_t>(row * H));
    }
    last[b] = x.U - 1;
  }
  put(g.input_ids, ids);
  put(g.audio, audio);
  put(g.text_mask, text);
  put(g.positions, positions);
  put(g.mask, causal_mask(T_max));
  put(g.kv_idx, rows);
  put(g.last_idx, last);
  set_sched_threads(s.sched, s.n_threads);
  if (vt::sched_graph_compute(s.sched, g.graph) != vt::Status::Success) return TRANSCRIBE_ERR_GGUF_LOAD;
  first.assign(B, 0);
  vt::backend_tensor_get(g.argmax, first.data(), 0, first.size() * sizeof(int32_t));
  return TRANSCRIBE_OK;
}

transcribe_status run_batched(FunAsrNanoSession& s, const float* const* samples, const int32_t* counts, int32_t n,
                              const transcribe_run_params* p) {
  const FunAsrNanoModel& m = s.fmodel();
  const FunAsrNanoHparams& hp = m.hparams;
  debug_dump_init();
  std::vector<Utterance> u(static_cast<size_t>(n));
  const int32_t L = context_limit(s);
  const char* language = p != nullptr ? p->language : nullptr;
  const bool itn = p != nullptr && p->itn == 2;

  const int32_t threads = s.n_threads > 0 ? s.n_threads : resolve_threads(8);
  int64_t t0 = vt::time_us();
  parallel_for(n, threads, [&](int32_t k) {
    Utterance& x = u[static_cast<size_t>(k)];
    if (samples[k] != nullptr && counts[k] > 0) {
      const int T = m.frontend->compute(samples[k], static_cast<size_t>(counts[k]), x.features);
      if (T > 0) x.T_lfr = T;
    }
    return true;
  });
  const int64_t frontend_us = vt::time_us() - t0;

  int64_t enc_us = 0;
  int32_t prefix_len = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
    Utterance& x = u[static_cast<size_t>(k)];
    if (x.T_lfr < 1) continue;
    s.features.swap(x.features);
    const transcribe_status st = encode_features(s, x.T_lfr, true, x.n_audio, enc_us);
    s.features.swap(x.features);
    if (st != TRANSCRIBE_OK) continue;
    x.audio.assign(s.adaptor_out.begin(),
                   s.adaptor_out.begin() + static_cast<std::ptrdiff_t>(x.n_audio) * hp.llm_dim);
    if (build_prompt(m.tokenizer_, m.chat, language, itn, x.n_audio, x.prompt, prefix_len) != TRANSCRIBE_OK) continue;
    x.U = static_cast<int32_t>(x.prompt.size());
    if (x.U + kMaxNewTokens > L) {
      log(TRANSCRIBE_LOG_ERROR,
          "funasr_nano run_batch: utterance %d input too long \xE2\x80\x94 %d audio + %d prompt tokens leave no room "
          "for output within the %d-token context (need %d). Shorten the audio (see "
          "transcribe_capabilities.max_audio_ms) or split it.",
          k, x.n_audio, x.U - x.n_audio, L, x.U + kMaxNewTokens);
      x.status = TRANSCRIBE_ERR_AUDIO_TOO_LONG;
      continue;
    }
    x.ok = true;
    x.status = TRANSCRIBE_OK;
  }
  int32_t T_max = 0, n_ok = 0;
  for (const Utterance& x : u)
    if (x.ok) {
      T_max = std::max(T_max, x.U);
      ++n_ok;
    }
  if (n_ok == 0) {
    for (const Utterance& x : u) s.batch_results.push_back(empty_record(x.status));
    return TRANSCRIBE_OK;
  }
  const int32_t kv_ctx = kv_positions(T_max + kMaxNewTokens, L);
  if (const auto st = ready_batched_cache(s, n, kv_ctx)) return st;
  std::vector<int32_t> first;
  if (const auto st = prefill_all(s, u, prefix_len, first)) return st;
  causal_lm::GenState state;
  std::vector<std::vector<int32_t>> tokens(static_cast<size_t>(n));
  for (size_t b = 0; b < u.size(); ++b) {
    state.last_token.push_back(first[b]);
    state.position.push_back(u[b].U);
    state.active.push_back(u[b].ok ? 1 : 0);
  }
  if (reset_compute_context(s, 16) != TRANSCRIBE_OK) return TRANSCRIBE_ERR_GGUF_LOAD;
  BatchedStepGraph g;
  build_step_graph_batched(g, s.compute_ctx, m.weights, hp, s.kv_batched, kv_ctx, n, s.dec_flash);
  if (g.graph == nullptr || g.argmax == nullptr || !place_graph(s, g.graph)) return TRANSCRIBE_ERR_GGUF_LOAD;
  set_sched_threads(s.sched, s.n_threads);
  const causal_lm::StepIO io{g.input_ids, g.positions, g.kv_idx, g.mask, g.argmax, g.graph};
  std::vector<std::vector<int32_t>> outputs;
  causal_lm::GenStats stats;
  std::vector<uint8_t> cut;
  // The first token counts towards the budget, as in a single run.
  if (const auto st = causal_lm::generate(&s, s.sched, io, n, kv_ctx, hp.eos_id, kMaxNewTokens - 1, state, outputs,
                                          &stats, &cut))
    return st;
  for (size_t b = 0; b < u.size(); ++b) {
    const Utterance& x = u[b];
    if (!x.ok) {
      s.batch_results.push_back(empty_record(x.status));
      continue;
    }
    std::vector<int32_t> ids = {first[b]};
    if (first[b] != hp.eos_id) ids.insert(ids.end(), outputs[b].begin(), outputs[b].end());
    if (!ids.empty() && ids.back() == hp.eos_id) ids.pop_back();
    UtteranceResult r;
    r.text = m.tokenizer_.detokenize(ids.data(), static_cast<int32_t>(ids.size()));
    SegmentElement seg;
    seg.text = r.text;
    seg.t1_ms = hp.sample_rate > 0 ? static_cast<int64_t>(counts[b]) * 1000 / hp.sample_rate : 0;
    r.segments.push_back(std::move(seg));
    r.returned_timestamps = 0;
    r.has_result = 1;
    const bool truncated = b < cut.size() && cut[b] != 0;
    if (truncated) s.truncated = 1;
    r.status = truncated ? TRANSCRIBE_ERR_OUTPUT_TRUNCATED : TRANSCRIBE_OK;
    r.mel_us = frontend_us / n_ok;
    r.encode_us = enc_us / n_ok;
    r.decode_us = stats.elapsed_us / n_ok;
    s.batch_results.push_back(std::move(r));
  }
  return TRANSCRIBE_OK;
}

bool batched_args_ok(vt::Context* ctx, const causal_lm::KvCache& kv, int32_t positions, int32_t extra, int32_t n_utts,
                     bool flash) {
  return flash && ctx != nullptr && positions >= 1 && extra >= 1 && n_utts >= 1 && kv.buffer != nullptr &&
         kv.n_seq == n_utts && kv.n_ctx >= positions;
}

}  // namespace

void build_prefill_graph_batched(BatchedPrefillGraph& g, vt::Context* ctx, const FunAsrNanoWeights& w,
                                 const FunAsrNanoHparams& hp, const causal_lm::KvCache& kv, int32_t T_max,
                                 int32_t A_max, int32_t n_utts, bool flash) {
  g = BatchedPrefillGraph{};
  if (!batched_args_ok(ctx, kv, T_max, A_max, n_utts, flash)) {
    log(TRANSCRIBE_LOG_ERROR, "funasr_nano prefill(batched): invalid arg");
    return;
  }
  vt::Graph* graph = vt::new_graph_custom(ctx, kBatchedPrefillNodes, false);
  if (graph == nullptr) return;
  const int64_t H = hp.hidden_size, rows = int64_t{T_max} * n_utts;
  g.input_ids = vt::new_tensor_2d(ctx, vt::Type::I32, T_max, n_utts);
  g.audio = vt::new_tensor_2d(ctx, vt::Type::F32, H, rows);
  g.text_mask = vt::new_tensor_2d(ctx, vt::Type::F32, 1, rows);
  // One position per row: the layer rotates all T_max × n_utts rows at once.
  g.positions = vt::new_tensor_1d(ctx, vt::Type::I32, rows);
  g.mask = vt::new_tensor_2d(ctx, vt::Type::F16, T_max, T_max);
  g.kv_idx = vt::new_tensor_2d(ctx, vt::Type::I64, T_max, n_utts);
  g.last_idx = vt::new_tensor_2d(ctx, vt::Type::I32, 1, n_utts);
  vt::Tensor* emb = vt::get_rows(ctx, w.token_embd, vt::reshape_1d(ctx, g.input_ids, rows));
  vt::Tensor* x = vt::reshape_3d(ctx, vt::add(ctx, vt::mul(ctx, emb, g.text_mask), g.audio), H, T_max, n_utts);
  const causal_lm::HParams bp = block_params(hp);
  for (size_t l = 0; l < w.dec.size(); ++l) {
    x = causal_lm::block_prefill_batched(ctx, graph, x, layer_weights(w.dec[l]), bp, kv, static_cast<int32_t>(l),
                                         T_max, n_utts, g.mask, g.positions, g.kv_idx, flash);
    if (x == nullptr) return;
  }
  x = vt::reshape_3d(ctx, x, H, T_max, n_utts);
  vt::Tensor* last = vt::reshape_2d(ctx, vt::get_rows(ctx, x, g.last_idx), H, n_utts);
  g.logits = head_logits(ctx, w, hp, last);
  g.argmax = vt::argmax(ctx, g.logits);
  if (g.argmax == nullptr) return;
  vt::set_output(g.argmax);
  vt::build_forward_expand(graph, g.logits);
  vt::build_forward_expand(graph, g.argmax);
  g.graph = graph;
}

void build_step_graph_batched(BatchedStepGraph& g, vt::Context* ctx, const FunAsrNanoWeights& w,
                              const FunAsrNanoHparams& hp, const causal_lm::KvCache& kv, int32_t kv_ctx,
                              int32_t n_utts, bool flash) {
  g = BatchedStepGraph{};
  if (!batched_args_ok(ctx, kv, kv_ctx, 1, n_utts, flash)) {
    log(TRANSCRIBE_LOG_ERROR, "funasr_nano step(batched): invalid arg");
    return;
  }
  vt::Graph* graph = vt::new_graph_custom(ctx, kBatchedStepNodes, false);
  if (graph == nullptr) return;
  const int64_t H = hp.hidden_size;
  g.input_ids = vt::new_tensor_1d(ctx, vt::Type::I32, n_utts);
  g.positions = vt::new_tensor_1d(ctx, vt::Type::I32, n_utts);
  g.kv_idx = vt::new_tensor_2d(ctx, vt::Type::I64, 1, n_utts);
  g.mask = vt::new_tensor_4d(ctx, vt::Type::F16, kv_ctx, 1, 1, n_utts);
  vt::Tensor* x = vt::reshape_3d(ctx, vt::get_rows(ctx, w.token_embd, g.input_ids), H, 1, n_utts);
  const causal_lm::HParams bp = block_params(hp);
  for (size_t l = 0; l < w.dec.size(); ++l) {
    x = causal_lm::block_step_batched(ctx, graph, x, layer_weights(w.dec[l]), bp, kv, static_cast<int32_t>(l), kv_ctx,
                                      n_utts, g.mask, g.positions, g.kv_idx, flash);
    if (x == nullptr) return;
    x = vt::reshape_3d(ctx, x, H, 1, n_utts);
  }
  g.logits = head_logits(ctx, w, hp, vt::reshape_2d(ctx, x, H, n_utts));
  g.argmax = vt::argmax(ctx, g.logits);
  if (g.argmax == nullptr) return;
  vt::set_output(g.argmax);
  vt::build_forward_expand(graph, g.argmax);
  g.graph = graph;
}

transcribe_status run_batch(transcribe_session* session, const float* const* samples, const int32_t* counts,
                            int32_t n, const transcribe_run_params* p) {
  if (session == nullptr || samples == nullptr || counts == nullptr || n < 1 || session->model == nullptr)
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& s = *static_cast<FunAsrNanoSession*>(session);
  const FunAsrNanoModel& m = s.fmodel();
  if (m.backends.backends.empty() || m.frontend == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  debug_dump_init();
  if (s.dec_flash && n != 1 && !debug_dump_enabled()) return run_batched(s, samples, counts, n, p);
  return run_batch_single_runs(s, samples, counts, n,
                               [&](const float* x, int32_t count) { return run(&s, x, count, p); });
}

}  // namespace transcribe::funasr_nano
