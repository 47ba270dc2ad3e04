// The canary batched run: on GPU back ends with flash attention, features in parallel, one
// encoder pass per utterance, then one shared cache and one greedy decode that advances every
// utterance together; elsewhere the single run once per utterance.
#include <algorithm>
#include <limits>

#include "backend.h"
#include "batch.h"
#include "canary.h"
#include "debug_dump.h"
#include "env.h"
#include "log.h"
#include "tensor/fp16.h"
#include "tensor/log.h"
#include "threads.h"

namespace transcribe::canary {
namespace {

constexpr size_t kBatchMiB = size_t{1} << 20;
constexpr int32_t kBatchNewTokens = 512;

UtteranceResult with_status(int32_t status) {
  UtteranceResult r;
  r.status = status;
  return r;
}

struct Utterance {
  uint8_t valid = 0;
  int32_t status = TRANSCRIBE_ERR_INVALID_ARGUMENT;
  std::vector<float> mel;
  int32_t frames = 0;
  std::vector<float> enc;
  int32_t T = 0;
};

transcribe_status fail_oom(const char* fmt, auto... args) {
  log(TRANSCRIBE_LOG_ERROR, fmt, args...);
  return TRANSCRIBE_ERR_OUT_OF_MEMORY;
}

transcribe_status batched(CanarySession& s, const float* const* samples, const int32_t* counts, int32_t n,
                          const transcribe_run_params* p) {
  const CanaryModel& m = s.cmodel();
  const CanaryHparams& hp = m.hparams;
  debug_dump_init();
  std::vector<int32_t> prompt;
  if (const auto st = make_prompt(m, prompt_request(p), false, prompt)) return st;
  const int32_t P = static_cast<int32_t>(prompt.size());

  std::vector<Utterance> u(static_cast<size_t>(n));
  const int32_t threads = s.n_threads >= 1 ? s.n_threads : resolve_threads(8);
  const int64_t mel_start = vt::time_us();
  parallel_for(n, threads, [&](int32_t i) {
    Utterance& x = u[static_cast<size_t>(i)];
    if (samples[i] == nullptr || counts[i] < 1) return true;
    int mels = 0, frames = 0;
    if (m.frontend->compute(samples[i], static_cast<size_t>(counts[i]), x.mel, mels, frames, 1) == TRANSCRIBE_OK &&
        frames >= 1) {
      x.frames = frames;
      x.valid = 1;
    }
    return true;
  });
  const int64_t mel_us = vt::time_us() - mel_start;

  int64_t enc_us = 0;
  int32_t T_max = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
    Utterance& x = u[static_cast<size_t>(i)];
    if (!x.valid) continue;
    const int32_t frames = encoder_frame_count(x.frames, hp.subsampling_factor);
    if (hp.pos_emb_max_len >= 1 && frames > hp.pos_emb_max_len) {
      log(TRANSCRIBE_LOG_ERROR,
          "canary run_batch: utterance %d too long \xE2\x80\x94 %d encoder frames exceed the %d the model supports "
          "(~%.0f s max). See transcribe_capabilities.max_audio_ms.",
          i, frames, hp.pos_emb_max_len, static_cast<double>(m.caps.max_audio_ms) / 1000.0);
      x.status = TRANSCRIBE_ERR_AUDIO_TOO_LONG;
      x.valid = 0;
      continue;
    }
    if (encode_one_to_host(s, x.mel, x.frames, x.enc, x.T, enc_us) != TRANSCRIBE_OK || x.T < 1) {
      x.valid = 0;
      continue;
    }
    T_max = std::max(T_max, x.T);
  }
  if (T_max < 1) {
    for (const Utterance& x : u) s.batch_results.push_back(with_status(x.status));
    return TRANSCRIBE_OK;
  }

  int32_t G = 1024;
  while (G < P + kBatchNewTokens) G *= 2;
  const int32_t kv_cap = std::min(G, session_n_ctx(s));
  const int32_t D = hp.dec_d_model, L = hp.dec_n_layers;
  CanaryKvCache& kv = s.kv;
  if (kv.buffer != nullptr && kv.n_batch == n && kv.n_cross == T_max && kv.n_ctx == kv_cap) {
    vt::backend_buffer_clear(kv.buffer, 0);
    kv.n_past = kv.n_filled = 0;
    kv.cross_ready = false;
  } else {
    kv_cache_free(kv);
    if (!kv_cache_init_batched(kv, m.backends.primary, kv_cap, T_max, D, L, n, s.compute_type == 1 ? 0 : 1))
      return fail_oom(
          "canary run_batch: batched KV cache allocation failed (n_ctx=%d, T_enc=%d, %d d_model x %d layers x %d "
          "batch) \xE2\x80\x94 out of memory.",
          kv_cap, T_max, D, L, n);
  }

  const int64_t decode_start = vt::time_us();
  if (!new_compute_ctx(s, 8 * kBatchMiB))
    return fail_oom("canary run_batch: cross-KV compute context allocation failed \xE2\x80\x94 out of memory.");
  const CanaryDecoderGraph cg = build_cross_kv_graph_batched(s.compute_ctx, m.weights, hp, kv, T_max, n);
  if (cg.graph == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!place(s, cg.graph))
    return fail_oom("canary run_batch: cross-KV graph allocation failed \xE2\x80\x94 out of memory.");
  const size_t per_utt = static_cast<size_t>(T_max) * static_cast<size_t>(D);
  std::vector<float> packed(per_utt * static_cast<size_t>(n), 0.0f);
  for (size_t i = 0; i < u.size(); ++i)
    if (u[i].valid) std::copy(u[i].enc.begin(), u[i].enc.end(), packed.begin() + static_cast<std::ptrdiff_t>(i * per_utt));
  vt::backend_tensor_set(cg.encoder_out, packed.data(), 0, packed.size() * sizeof(float));
  set_sched_threads(s.sched, s.n_threads);
  if (vt::sched_graph_compute(s.sched, cg.graph) != vt::Status::Success) return TRANSCRIBE_ERR_GGUF_LOAD;
  kv.cross_ready = true;

  // Each utterance sees its own encoder steps; an invalid one gets one open step.
  const uint16_t open = vt::fp32_to_fp16(0.0f), closed = vt::fp32_to_fp16(-std::numeric_limits<float>::infinity());
  std::vector<uint16_t> cross_mask(per_utt / static_cast<size_t>(D) * static_cast<size_t>(n), closed);
  std::vector<uint8_t> valid(static_cast<size_t>(n));
  for (size_t i = 0; i < u.size(); ++i) {
    valid[i] = u[i].valid;
    std::fill_n(cross_mask.begin() + static_cast<std::ptrdiff_t>(i * static_cast<size_t>(T_max)),
                u[i].valid ? u[i].T : 1, open);
  }
  const int32_t S = first_step_size(kv_cap);

  const StepGraphBuilder step = [&](int n_kv, EncDecStepIO& io) {
    if (!new_compute_ctx(s, 16 * kBatchMiB)) return false;
    const CanaryBatchedStepGraph g =
        build_step_graph_batched(s.compute_ctx, m.weights, hp, kv, n_kv, T_max, n, s.dec_flash);
    if (g.graph == nullptr || g.argmax == nullptr || !place(s, g.graph)) return false;
    set_sched_threads(s.sched, s.n_threads);
    vt::backend_tensor_set(g.cross_mask, cross_mask.data(), 0, cross_mask.size() * sizeof(uint16_t));
    io = {g.token_ids, g.pos_ids, g.kv_idx, g.self_mask, g.argmax, g.graph};
    return true;
  };
  std::vector<std::vector<int32_t>> tokens;
  std::vector<uint8_t> truncated;
  if (const auto st = batched_decode(s, s.sched, step, prompt, P, S, kBatchNewTokens, kv_cap, hp.eos_id, n, valid,
                                     tokens, nullptr, &truncated))
    return st;
  const int64_t decode_us = vt::time_us() - decode_start;

  const int64_t shares = std::max<int64_t>(1, std::count(valid.begin(), valid.end(), uint8_t{1}));
  for (size_t i = 0; i < u.size(); ++i) {
    if (!u[i].valid) {
      s.batch_results.push_back(with_status(u[i].status));
      continue;
    }
    UtteranceResult r;
    SegmentElement seg;
    seg.text = transcript_text(m, tokens[i], p);
    r.text = seg.text;
    r.segments.push_back(std::move(seg));
    r.returned_timestamps = 0;
    r.has_result = 1;
    r.status = TRANSCRIBE_OK;
    if (i < truncated.size() && truncated[i] != 0) {
      r.status = TRANSCRIBE_ERR_OUTPUT_TRUNCATED;
      s.truncated = 1;
    }
    r.mel_us = mel_us / shares;
    r.encode_us = enc_us / shares;
    r.decode_us = decode_us / shares;
    s.batch_results.push_back(std::move(r));
  }
  if (env_flag("TRANSCRIBE_PERF_DEBUG"))
    log(TRANSCRIBE_LOG_DEBUG,
        "canary run_batch: n=%d T_enc_max=%d kv_cap=%d prompt=%d\n  mel=%.1fms (parallel)  enc=%.1fms (serial x%d)  "
        "decode=%.1fms (batched)",
        n, T_max, kv_cap, P, static_cast<double>(mel_us) / 1000.0, static_cast<double>(enc_us) / 1000.0, n,
        static_cast<double>(decode_us) / 1000.0);
  return TRANSCRIBE_OK;
}

}  // namespace

int32_t first_step_size(int32_t kv_cap) {
  int32_t S = 64;
  while (S > kv_cap && S > 1) S /= 2;
  return S;
}

transcribe_status run_batch(transcribe_session* session, const float* const* samples, const int32_t* counts,
                            int32_t n, const transcribe_run_params* p) {
  if (session == nullptr || samples == nullptr || counts == nullptr || n < 1 || session->model == nullptr)
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& s = *static_cast<CanarySession*>(session);
  const CanaryModel& m = s.cmodel();
  if (m.backends.backends.empty() || !m.frontend) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const bool together = n > 1 && gpu_kind(m.backends.primary_kind) && s.dec_flash && !debug_dump_enabled();
  if (together) return batched(s, samples, counts, n, p);
  return run_batch_single_runs(s, samples, counts, n, [&](const float* a, int32_t count) { return run(&s, a, count, p); });
}

}  // namespace transcribe::canary
