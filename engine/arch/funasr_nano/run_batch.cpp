// The funasr_nano batched run: front ends in parallel, encoder and adaptor per utterance, one
// batched prefill over every prompt (audio rows added where a text mask zeroes the placeholder
// embeddings), then the core's batched greedy generation over a shared cache.
#include <algorithm>

#include "backend.h"
#include "batch.h"
#include "debug_dump.h"
#include "funasr_nano.h"
#include "log.h"
#include "tensor/log.h"
#include "threads.h"

namespace transcribe::funasr_nano {
namespace {

constexpr size_t kMiB = size_t{1} << 20;
// Failures of the batched contexts and graphs end the run with 4, unlogged.
constexpr audio_lm::BatchContexts kBatchContexts = {32 * kMiB, 16 * kMiB, false};

struct Utterance {
  std::vector<float> features, audio;
  int32_t T_lfr = 0;
};

transcribe_status run_batched(FunAsrNanoSession& s, const float* const* samples, const int32_t* counts, int32_t n,
                              const transcribe_run_params* p) {
  const FunAsrNanoModel& m = s.fmodel();
  const FunAsrNanoHparams& hp = m.hparams;
  debug_dump_init();
  std::vector<Utterance> u(static_cast<size_t>(n));
  std::vector<audio_lm::BatchItem> items(static_cast<size_t>(n));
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
  for (int32_t k = 0; k < n; ++k) {
    if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
    Utterance& x = u[static_cast<size_t>(k)];
    audio_lm::BatchItem& it = items[static_cast<size_t>(k)];
    if (x.T_lfr < 1) continue;
    s.features.swap(x.features);
    const transcribe_status st = encode_features(s, x.T_lfr, true, it.t_enc, enc_us);
    s.features.swap(x.features);
    if (st != TRANSCRIBE_OK) continue;
    x.audio.assign(s.adaptor_out.begin(), s.adaptor_out.begin() + static_cast<std::ptrdiff_t>(it.t_enc) * hp.llm_dim);
    if (build_prompt(m.tokenizer_, m.chat, language, itn, it.t_enc, it.prompt, it.audio_at) != TRANSCRIBE_OK)
      continue;
    const int32_t U = static_cast<int32_t>(it.prompt.size());
    if (U + kMaxNewTokens > L) {
      log(TRANSCRIBE_LOG_ERROR,
          "funasr_nano run_batch: utterance %d input too long \xE2\x80\x94 %d audio + %d prompt tokens leave no room "
          "for output within the %d-token context (need %d). Shorten the audio (see "
          "transcribe_capabilities.max_audio_ms) or split it.",
          k, it.t_enc, U - it.t_enc, L, U + kMaxNewTokens);
      it.status = TRANSCRIBE_ERR_AUDIO_TOO_LONG;
      continue;
    }
    it.valid = true;
    it.status = TRANSCRIBE_OK;
  }
  int32_t T_max = 0, n_ok = 0;
  for (const audio_lm::BatchItem& it : items)
    if (it.valid) {
      T_max = std::max(T_max, static_cast<int32_t>(it.prompt.size()));
      ++n_ok;
    }
  if (n_ok == 0) {
    for (const audio_lm::BatchItem& it : items) s.batch_results.push_back(audio_lm::status_only(it.status));
    return TRANSCRIBE_OK;
  }
  const int32_t kv_ctx = kv_positions(T_max + kMaxNewTokens, L);
  const audio_lm::Lm lm = lm_view(m);
  if (!audio_lm::ready_batched_cache(s, lm, n, kv_ctx)) {
    log(TRANSCRIBE_LOG_ERROR,
        "funasr_nano run_batch: batched KV cache allocation failed (n_ctx=%d x %d utterances) \xE2\x80\x94 out of "
        "memory. Lower transcribe_session_params.n_ctx or the batch size.",
        kv_ctx, n);
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  }
  std::vector<std::vector<float>> audio(u.size());
  for (size_t b = 0; b < u.size(); ++b) audio[b].swap(u[b].audio);
  const audio_lm::BatchedPrefillBuilder prefill_graph = audio_lm::checked_prefill_builder(lm, s.dec_flash);
  std::vector<int32_t> first;
  if (const auto st = audio_lm::prefill_batched(s, lm, items, audio, kBatchContexts, prefill_graph, first)) return st;
  const audio_lm::BatchedStepBuilder step_graph = audio_lm::checked_step_builder(lm, s.dec_flash);
  std::vector<std::vector<int32_t>> outputs;
  std::vector<uint8_t> cut;
  causal_lm::GenStats stats;
  if (const auto st = audio_lm::decode_batched(s, lm, items, first, kv_ctx, kMaxNewTokens, kBatchContexts, step_graph,
                                               outputs, cut, stats))
    return st;
  audio_lm::push_batch_results(s, items, first, outputs, cut, counts, hp.sample_rate,
                               {frontend_us, enc_us, stats.elapsed_us},
                               [&](size_t, std::vector<int32_t> ids, UtteranceResult& r) {
                                 // Nothing follows a first end token.
                                 if (ids.front() == hp.eos_id) ids.resize(1);
                                 if (ids.back() == hp.eos_id) ids.pop_back();
                                 r.text = m.tokenizer_.detokenize(ids.data(), static_cast<int32_t>(ids.size()));
                               });
  return TRANSCRIBE_OK;
}

}  // namespace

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
