// The voxtral batched run: with both flash flags on, two or more utterances and dumps off, one
// encoder graph over every chunk of the batch, one prefill over every prompt padded to the longest
// and one greedy loop over a batched cache; otherwise one single run per utterance.
#include <algorithm>

#include "backend.h"
#include "batch.h"
#include "debug_dump.h"
#include "tensor/log.h"
#include "voxtral.h"

namespace transcribe::voxtral {
namespace {

// Its batched phases report a context or an allocation that cannot be made as out of memory.
constexpr audio_lm::BatchContexts kBatchContexts = {64 * kMiB, 32 * kMiB, true};

using audio_lm::status_only;

transcribe_status run_batched(audio_lm::LmSession& session, const float* const* samples, const int32_t* counts,
                              int32_t n, const transcribe_run_params* p) {
  auto& s = static_cast<VoxtralSession&>(session);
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
  std::vector<audio_lm::BatchItem> items(static_cast<size_t>(n));
  int32_t Am = 0, Tm = 0;
  for (int32_t u = 0; u < n; ++u) {
    audio_lm::BatchItem& it = items[static_cast<size_t>(u)];
    if (!enc.valid[static_cast<size_t>(u)]) continue;
    it.t_enc = enc.chunks[static_cast<size_t>(u)] * Nc;
    int32_t suffix = 0;
    if (build_prompt(m, request, it.t_enc, it.prompt, it.audio_at, suffix) != TRANSCRIBE_OK) continue;
    const int32_t T = static_cast<int32_t>(it.prompt.size());
    if (T + kOutputReserve > Lc) {
      log(TRANSCRIBE_LOG_ERROR,
          "voxtral run_batch: utterance %d input too long \xE2\x80\x94 %d audio tokens + %d prompt exceed the %d-token "
          "context (need %d incl. generation reserve). Shorten the audio (see transcribe_capabilities.max_audio_ms) or "
          "split it into segments.",
          u, it.t_enc, T - it.t_enc, Lc, T + kOutputReserve);
      it.status = TRANSCRIBE_ERR_AUDIO_TOO_LONG;
      continue;
    }
    it.valid = true;
    it.status = TRANSCRIBE_OK;
    Am = std::max(Am, it.t_enc);
    Tm = std::max(Tm, T);
  }
  if (Tm == 0) {
    for (const audio_lm::BatchItem& it : items) s.batch_results.push_back(status_only(it.status));
    return TRANSCRIBE_OK;
  }
  const int32_t G = generation_budget(Am, Tm, Lc);
  const int32_t Kb = audio_lm::kv_positions(Tm + G, Lc);
  const audio_lm::Lm lm = lm_view(m.weights, hp, m.backends.primary);
  if (!audio_lm::ready_batched_cache(s, lm, n, Kb))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "voxtral run_batch: batched KV cache allocation failed \xE2\x80\x94 out of memory. Lower "
                "transcribe_session_params.n_ctx or shorten the audio.");
  const int64_t prefill_start = vt::time_us();
  std::vector<int32_t> first;
  const auto prefill_graph = [&](vt::Context* ctx, const causal_lm::KvCache& kv, int32_t T, int32_t A, int32_t U) {
    return build_prefill_graph_batched(ctx, m.weights, hp, kv, T, A, U, s.dec_flash);
  };
  if (const auto st = audio_lm::prefill_batched(s, lm, items, enc.audio, kBatchContexts, prefill_graph, first))
    return st;
  const int64_t prefill_us = vt::time_us() - prefill_start;
  std::vector<std::vector<int32_t>> outputs;
  causal_lm::GenStats stats;
  std::vector<uint8_t> cut;
  const auto step_graph = [&](vt::Context* ctx, const causal_lm::KvCache& kv, int32_t kv_rows, int32_t U) {
    return build_step_graph_batched(ctx, m.weights, hp, kv, kv_rows, U, s.dec_flash);
  };
  if (const auto st =
          audio_lm::decode_batched(s, lm, items, first, Kb, G, kBatchContexts, step_graph, outputs, cut, stats))
    return st;
  audio_lm::push_batch_results(
      s, items, first, outputs, cut, counts, hp.sample_rate, {enc.mel_us, enc.enc_us, prefill_us + stats.elapsed_us},
      [&](size_t, std::vector<int32_t> tokens, UtteranceResult& r) { r.text = tokens_to_text(m, std::move(tokens)); });
  return TRANSCRIBE_OK;
}

}  // namespace

audio_lm::BatchedPrefillGraph build_prefill_graph_batched(vt::Context* ctx, const VoxtralWeights& w,
                                                          const VoxtralHparams& hp, const causal_lm::KvCache& kv,
                                                          int32_t Tm, int32_t n_audio, int32_t U, bool flash) {
  if (!audio_lm::batched_args_ok("voxtral", "prefill", ctx, kv, Tm, n_audio, U, flash)) return {};
  return audio_lm::build_prefill_batched(ctx, lm_view(w, hp), kv, Tm, U, flash);
}

audio_lm::StepGraph build_step_graph_batched(vt::Context* ctx, const VoxtralWeights& w, const VoxtralHparams& hp,
                                             const causal_lm::KvCache& kv, int32_t n_kv, int32_t U, bool flash) {
  if (!audio_lm::batched_args_ok("voxtral", "step", ctx, kv, n_kv, 1, U, flash)) return {};
  return audio_lm::build_step_batched(ctx, lm_view(w, hp), kv, n_kv, U, flash);
}

transcribe_status run_batch(transcribe_session* session, const float* const* samples, const int32_t* counts,
                            int32_t n, const transcribe_run_params* p) {
  return audio_lm::run_batch(session, samples, counts, n, p, run, true, run_batched);
}

}  // namespace transcribe::voxtral
