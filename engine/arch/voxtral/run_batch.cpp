// The voxtral batched run: with both flash flags on, two or more utterances and dumps off, one
// encoder graph over every chunk of the batch, one prefill over every prompt padded to the longest
// and one greedy loop over a batched cache; otherwise one single run per utterance.
#include <algorithm>
#include <limits>

#include "backend.h"
#include "batch.h"
#include "debug_dump.h"
#include "tensor/fp16.h"
#include "tensor/log.h"
#include "voxtral.h"

namespace transcribe::voxtral {
namespace {

// One utterance of the batched path.
struct Item {
  bool valid = false, too_long = false;
  std::vector<int32_t> prompt;
  int32_t T = 0, n_audio = 0, first = 0;
};

UtteranceResult status_only(int32_t status) {
  UtteranceResult r;
  r.status = status;
  return r;
}

int32_t missing_status(const Item& it) {
  return it.too_long ? TRANSCRIBE_ERR_AUDIO_TOO_LONG : TRANSCRIBE_ERR_INVALID_ARGUMENT;
}

// The batched cache for U utterances of K positions: cleared when it is already that, made anew otherwise.
transcribe_status ready_batched_cache(VoxtralSession& s, int32_t U, int32_t K) {
  const VoxtralHparams& hp = s.vmodel().hparams;
  if (s.kv_batched.buffer != nullptr && s.kv_batch == U && s.kv_batched.n_ctx == K) {
    vt::backend_buffer_clear(s.kv_batched.buffer, 0);
    return TRANSCRIBE_OK;
  }
  causal_lm::kv_free(s.kv_batched);
  s.kv_batch = 0;
  if (!causal_lm::kv_init_batched(s.kv_batched, s.vmodel().backends.primary, K, hp.n_kv_heads, hp.head_dim,
                                  hp.dec_n_layers, kv_type_of(s), U))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "voxtral run_batch: batched KV cache allocation failed \xE2\x80\x94 out of memory. Lower "
                "transcribe_session_params.n_ctx or shorten the audio.");
  s.kv_batch = U;
  return TRANSCRIBE_OK;
}

// The batched prefill over every valid prompt (rows of Tm positions); leaves each first token.
transcribe_status prefill_batched(VoxtralSession& s, std::vector<Item>& items, const EncodedBatch& enc, int32_t Tm,
                                  int32_t Am) {
  const VoxtralModel& m = s.vmodel();
  const VoxtralHparams& hp = m.hparams;
  const int32_t U = static_cast<int32_t>(items.size());
  if (!new_compute_ctx(s, 64 * kMiB))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, "voxtral run_batch: ggml_init (prefill) failed \xE2\x80\x94 out of memory.");
  const causal_lm::BatchedPrefillGraph g =
      build_prefill_graph_batched(s.compute_ctx, m.weights, hp, s.kv_batched, Tm, std::max(Am, 1), U, s.dec_flash);
  if (g.graph == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!place(s, g.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "voxtral run_batch: prefill graph allocation failed \xE2\x80\x94 out of memory.");
  const size_t T = static_cast<size_t>(Tm), H = static_cast<size_t>(hp.hidden_size), B = items.size();
  std::vector<int32_t> ids(T * B, 0), positions(T * B), last(B, 0);
  std::vector<float> dense(H * T * B, 0.0f), keep(T * B, 1.0f);
  std::vector<int64_t> rows(T * B);
  for (size_t u = 0; u < B; ++u) {
    for (size_t t = 0; t < T; ++t) {
      positions[u * T + t] = static_cast<int32_t>(t);
      rows[u * T + t] = static_cast<int64_t>(t);
    }
    const Item& it = items[u];
    if (!it.valid) continue;
    std::copy(it.prompt.begin(), it.prompt.end(), ids.begin() + static_cast<std::ptrdiff_t>(u * T));
    for (int32_t j = 0; j < it.n_audio; ++j) {
      const size_t row = u * T + static_cast<size_t>(kPromptPrefix + j);
      keep[row] = 0.0f;
      std::copy_n(enc.audio[u].begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(j) * H), H,
                  dense.begin() + static_cast<std::ptrdiff_t>(row * H));
    }
    last[u] = it.T - 1;
  }
  const uint16_t zero = vt::fp32_to_fp16(0.0f), ninf = vt::fp32_to_fp16(-std::numeric_limits<float>::infinity());
  std::vector<uint16_t> mask(T * T, ninf);
  for (size_t r = 0; r < T; ++r) std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(r * T), r + 1, zero);
  const auto upload = [](vt::Tensor* t, const auto& v) {
    vt::backend_tensor_set(t, v.data(), 0, v.size() * sizeof(v[0]));
  };
  upload(g.input_ids, ids);
  upload(g.audio_dense, dense);
  upload(g.keep_mask, keep);
  upload(g.positions, positions);
  upload(g.mask, mask);
  upload(g.kv_idx, rows);
  upload(g.last_idx, last);
  set_sched_threads(s.sched, s.n_threads);
  if (vt::sched_graph_compute(s.sched, g.graph) != vt::Status::Success) return TRANSCRIBE_ERR_GGUF_LOAD;
  std::vector<int32_t> first(B);
  vt::backend_tensor_get(g.argmax, first.data(), 0, first.size() * sizeof(int32_t));
  for (size_t u = 0; u < B; ++u)
    if (items[u].valid) items[u].first = first[u];
  return TRANSCRIBE_OK;
}

transcribe_status run_batched(VoxtralSession& s, const float* const* samples, const int32_t* counts, int32_t n,
                              const transcribe_run_params* p) {
  const VoxtralModel& m = s.vmodel();
  const VoxtralHparams& hp = m.hparams;
  const PromptRequest request = prompt_request(p);
  EncodedBatch enc;
  if (const auto st = encode_batch(s, samples, counts, n, enc)) return st;
  if (!enc.any()) {
    for (int32_t i = 0; i < n; ++i) s.batch_results.push_back(status_only(TRANSCRIBE_ERR_INVALID_ARGUMENT));
    return TRANSCRIBE_OK;
  }
  const int32_t Lc = context_limit(s), Nc = chunk_geometry(hp).tokens;
  std::vector<Item> items(static_cast<size_t>(n));
  int32_t Am = 0, Tm = 0;
  for (int32_t u = 0; u < n; ++u) {
    Item& it = items[static_cast<size_t>(u)];
    if (!enc.valid[static_cast<size_t>(u)]) continue;
    it.n_audio = enc.chunks[static_cast<size_t>(u)] * Nc;
    int32_t prefix = 0, suffix = 0;
    if (build_prompt(m, request, it.n_audio, it.prompt, prefix, suffix) != TRANSCRIBE_OK) continue;
    it.T = static_cast<int32_t>(it.prompt.size());
    if (it.T + kOutputReserve > Lc) {
      log(TRANSCRIBE_LOG_ERROR,
          "voxtral run_batch: utterance %d input too long \xE2\x80\x94 %d audio tokens + %d prompt exceed the %d-token "
          "context (need %d incl. generation reserve). Shorten the audio (see transcribe_capabilities.max_audio_ms) or "
          "split it into segments.",
          u, it.n_audio, it.T - it.n_audio, Lc, it.T + kOutputReserve);
      it.too_long = true;
      continue;
    }
    it.valid = true;
    Am = std::max(Am, it.n_audio);
    Tm = std::max(Tm, it.T);
  }
  if (Tm == 0) {
    for (const Item& it : items) s.batch_results.push_back(status_only(missing_status(it)));
    return TRANSCRIBE_OK;
  }
  const int32_t G = generation_budget(Am, Tm, Lc);
  const int32_t Kb = causal_lm::kv_positions(Tm + G, Lc);
  if (const auto st = ready_batched_cache(s, n, Kb)) return st;
  const int64_t prefill_start = vt::time_us();
  if (const auto st = prefill_batched(s, items, enc, Tm, Am)) return st;
  const int64_t prefill_us = vt::time_us() - prefill_start;

  if (!new_compute_ctx(s, 32 * kMiB))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, "voxtral run_batch: ggml_init (step) failed \xE2\x80\x94 out of memory.");
  const causal_lm::StepGraph g = build_step_graph_batched(s.compute_ctx, m.weights, hp, s.kv_batched, Kb, n, s.dec_flash);
  if (g.graph == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!place(s, g.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, "voxtral run_batch: step graph allocation failed \xE2\x80\x94 out of memory.");
  set_sched_threads(s.sched, s.n_threads);
  causal_lm::GenState state;
  for (const Item& it : items) {
    state.last_token.push_back(it.first);
    state.position.push_back(it.T);
    state.active.push_back(it.valid ? 1 : 0);
  }
  std::vector<std::vector<int32_t>> outputs;
  causal_lm::GenStats stats;
  std::vector<uint8_t> cut;
  // The first token counts towards the budget, as in a single run.
  if (const auto st = causal_lm::generate(&s, s.sched, causal_lm::step_io(g), n, Kb, hp.eos_id, G - 1, state, outputs,
                                          &stats, &cut))
    return st;
  const int64_t k = std::max<int64_t>(1, std::count(state.active.begin(), state.active.end(), 1));
  for (size_t u = 0; u < items.size(); ++u) {
    const Item& it = items[u];
    if (!it.valid) {
      s.batch_results.push_back(status_only(missing_status(it)));
      continue;
    }
    std::vector<int32_t> tokens = {it.first};
    tokens.insert(tokens.end(), outputs[u].begin(), outputs[u].end());
    UtteranceResult r;
    r.text = tokens_to_text(m, tokens);
    r.returned_timestamps = 0;
    r.has_result = 1;
    SegmentElement seg;
    seg.text = r.text;
    seg.t1_ms = audio_ms(m, counts[u]);
    r.segments.push_back(std::move(seg));
    const bool truncated = tokens.back() != hp.eos_id;
    if (truncated) s.truncated = 1;
    r.status = truncated ? TRANSCRIBE_ERR_OUTPUT_TRUNCATED : TRANSCRIBE_OK;
    r.mel_us = enc.mel_us / k;
    r.encode_us = enc.enc_us / k;
    r.decode_us = (prefill_us + stats.elapsed_us) / k;
    s.batch_results.push_back(std::move(r));
  }
  return TRANSCRIBE_OK;
}

}  // namespace

causal_lm::BatchedPrefillGraph build_prefill_graph_batched(vt::Context* ctx, const VoxtralWeights& w,
                                                           const VoxtralHparams& hp, const causal_lm::KvCache& kv,
                                                           int32_t Tm, int32_t n_audio, int32_t U, bool flash) {
  if (!flash || ctx == nullptr || Tm <= 0 || n_audio <= 0 || U <= 0 || kv.buffer == nullptr || kv.n_seq != U ||
      kv.n_ctx < Tm) {
    log(TRANSCRIBE_LOG_ERROR, "voxtral prefill(batched): invalid arg");
    return {};
  }
  return causal_lm::build_prefill_batched(ctx, lm_weights(w), block_params(hp), kv, Tm, U, "voxtral");
}

causal_lm::StepGraph build_step_graph_batched(vt::Context* ctx, const VoxtralWeights& w, const VoxtralHparams& hp,
                                              const causal_lm::KvCache& kv, int32_t n_kv, int32_t U, bool flash) {
  if (!flash || ctx == nullptr || n_kv <= 0 || U <= 0 || kv.buffer == nullptr || kv.n_seq != U || kv.n_ctx < n_kv) {
    log(TRANSCRIBE_LOG_ERROR, "voxtral step(batched): invalid arg");
    return {};
  }
  return causal_lm::build_step_batched(ctx, lm_weights(w), block_params(hp), kv, n_kv, U, "voxtral");
}

transcribe_status run_batch(transcribe_session* session, const float* const* samples, const int32_t* counts,
                            int32_t n, const transcribe_run_params* p) {
  if (session == nullptr || samples == nullptr || counts == nullptr || n <= 0 || session->model == nullptr)
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& s = *static_cast<VoxtralSession*>(session);
  const VoxtralModel& m = s.vmodel();
  if (m.backends.backends.empty() || !m.frontend) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  debug_dump_init();
  if (s.dec_flash && s.enc_flash && n != 1 && !debug_dump_enabled()) return run_batched(s, samples, counts, n, p);
  return run_batch_single_runs(s, samples, counts, n,
                               [&](const float* x, int32_t count) { return run(&s, x, count, p); });
}

}  // namespace transcribe::voxtral
