// The batched run: several complete recordings through one encoder graph, one prompt pass and one
// step graph per position, each recording reading its own rows of a batched cache and its own
// audio embedding per position, greedily; recordings stop independently. Without flash attention
// for the decoder, with dumps on or for one recording, each goes through the single run instead.
#include <algorithm>
#include <cstring>
#include <limits>

#include "batch.h"
#include "debug_dump.h"
#include "model.h"
#include "tensor/fp16.h"
#include "tensor/sched.h"
#include "voxtral_realtime.h"

namespace transcribe::voxtral_realtime {
namespace {

template <typename... Args>
transcribe_status fail(transcribe_status st, const char* fmt, Args... args) {
  log(TRANSCRIBE_LOG_ERROR, fmt, args...);
  return st;
}

constexpr const char* kContextOom = "voxtral_realtime: compute context allocation failed \xE2\x80\x94 out of memory.";
const uint16_t kZero = vt::fp32_to_fp16(0.0f);
const uint16_t kNegInf = vt::fp32_to_fp16(-std::numeric_limits<float>::infinity());

// The smallest of 1024, 2048, … above p, at most `cap` when positive.
int32_t batch_capacity(int32_t p, int32_t cap) {
  int64_t r = 1024;
  while (r <= p) r *= 2;
  if (cap > 0) r = std::min<int64_t>(r, cap);
  return static_cast<int32_t>(r);
}

}  // namespace

void push_failed_results(Session& s, const std::vector<BatchRecording>& recs) {
  for (const BatchRecording& r : recs) s.batch_results.push_back(audio_lm::status_only(r.status));
}

transcribe_status run_batch_sequential(Session& s, const float* const* samples, const int32_t* counts, int32_t n,
                                       const transcribe_run_params* p) {
  return run_batch_single_runs(s, samples, counts, n,
                               [&](const float* x, int32_t count) { return run(&s, x, count, p); });
}

transcribe_status run_batch_decode(Session& s, const Model& m, const BatchedStep& g, int32_t n_kv,
                                   std::vector<BatchRecording>& recs) {
  const int32_t B = static_cast<int32_t>(recs.size()), H = m.hparams.hidden_size;
  const auto is_done = [&](const BatchRecording& r) { return !r.active || r.done || r.last == m.eos_id || r.pos >= r.A; };
  for (BatchRecording& r : recs) r.done = is_done(r);
  std::vector<uint16_t> mask(static_cast<size_t>(n_kv) * static_cast<size_t>(B), kNegInf);
  for (int32_t b = 0; b < B; ++b) {
    const BatchRecording& r = recs[static_cast<size_t>(b)];
    if (!r.active || r.pos < 0) continue;
    for (int32_t j = 0; j <= std::min(r.pos, n_kv - 1); ++j)
      mask[static_cast<size_t>(b) * static_cast<size_t>(n_kv) + static_cast<size_t>(j)] = kZero;
  }
  std::vector<int32_t> ids(static_cast<size_t>(B)), pos(static_cast<size_t>(B)), next(static_cast<size_t>(B));
  std::vector<int64_t> slots(static_cast<size_t>(B));
  std::vector<float> audio(static_cast<size_t>(B) * static_cast<size_t>(H));
  set_sched_threads(s.sched, s.n_threads);
  while (std::any_of(recs.begin(), recs.end(), [](const BatchRecording& r) { return !r.done; })) {
    if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
    std::fill(audio.begin(), audio.end(), 0.0f);
    for (int32_t b = 0; b < B; ++b) {
      const BatchRecording& r = recs[static_cast<size_t>(b)];
      ids[static_cast<size_t>(b)] = r.last < 0 ? 0 : r.last;
      pos[static_cast<size_t>(b)] = r.pos;
      slots[static_cast<size_t>(b)] = std::clamp(r.pos, 0, n_kv - 1);
      if (r.active && r.A > 0) {
        const int32_t at = r.A < 2 ? 0 : std::min(r.pos, r.A - 1);
        std::copy_n(r.embeds.begin() + static_cast<std::ptrdiff_t>(at) * H, H,
                    audio.begin() + static_cast<std::ptrdiff_t>(b) * H);
      }
    }
    set_i32(g.ids, ids);
    set_i32(g.positions, pos);
    vt::backend_tensor_set(g.kv_idx, slots.data(), 0, slots.size() * sizeof(int64_t));
    vt::backend_tensor_set(g.audio, audio.data(), 0, audio.size() * sizeof(float));
    vt::backend_tensor_set(g.mask, mask.data(), 0, mask.size() * 2);
    if (vt::sched_graph_compute(s.sched, g.graph) != vt::Status::Success)
      return fail(TRANSCRIBE_ERR_GGUF_LOAD, "voxtral_realtime run_batch: step compute failed");
    vt::backend_tensor_get(g.argmax, next.data(), 0, next.size() * sizeof(int32_t));
    for (int32_t b = 0; b < B; ++b) {
      BatchRecording& r = recs[static_cast<size_t>(b)];
      if (r.done) continue;
      r.last = next[static_cast<size_t>(b)];
      ++r.pos;
      if (r.last == m.eos_id) {
        r.done = true;
        continue;
      }
      // The token after the last audio embedding has none to be read with: dropped, as the single
      // run drops it.
      if (r.pos >= r.A) {
        r.done = true;
        continue;
      }
      r.tokens.push_back(r.last);
      if (r.pos < n_kv) mask[static_cast<size_t>(b) * static_cast<size_t>(n_kv) + static_cast<size_t>(r.pos)] = kZero;
    }
  }
  return TRANSCRIBE_OK;
}

transcribe_status run_batch(transcribe_session* session, const float* const* samples, const int32_t* counts,
                            int32_t n, const transcribe_run_params* p) {
  if (session == nullptr || session->model == nullptr || samples == nullptr || counts == nullptr || n < 1)
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  Session& s = *static_cast<Session*>(session);
  const Model& m = s.vmodel();
  const Hparams& hp = m.hparams;
  if (m.backends.backends.empty() || !m.frontend) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (!s.dec_flash || debug_dump_enabled() || n == 1) return run_batch_sequential(s, samples, counts, n, p);
  debug_dump_init();
  const int32_t B = n, M = hp.num_mel_bins, H = hp.hidden_size, delay = hp.default_num_delay_tokens;
  const int64_t S = int64_t{hp.audio_length_per_tok} * hp.hop_length;
  std::vector<BatchRecording> recs(static_cast<size_t>(B));
  std::vector<std::vector<float>> mels(static_cast<size_t>(B));
  std::vector<int32_t> frames(static_cast<size_t>(B), 0);
  int32_t N = 0;
  const int64_t t0 = vt::time_us();
  for (int32_t b = 0; b < B; ++b) {
    BatchRecording& r = recs[static_cast<size_t>(b)];
    if (samples[b] == nullptr || counts[b] < 1) {
      r.active = false;
      continue;
    }
    const std::vector<float> audio = padded_audio(samples[b], counts[b], S, m.n_left_pad_tokens, delay);
    int bins = 0, f = 0;
    if (m.frontend->compute(audio.data(), audio.size(), mels[static_cast<size_t>(b)], bins, f, s.n_threads) !=
            TRANSCRIBE_OK ||
        bins != M) {
      r.active = false;
      continue;
    }
    frames[static_cast<size_t>(b)] = f;
    N = std::max(N, f);
  }
  const int64_t mel_us = vt::time_us() - t0;
  if (N <= 4) {
    push_failed_results(s, recs);
    return TRANSCRIBE_OK;
  }

  // One encoder graph for every recording.
  const int64_t t1 = vt::time_us();
  if (!audio_lm::ensure_sched(s)) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!audio_lm::new_compute_ctx(s, 64 * kMiB)) return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, kContextOom);
  const BatchedEncoderGraph eg = build_encoder_graph_batched(s.compute_ctx, m.weights, hp, N, B, s.enc_flash);
  if (eg.graph == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!audio_lm::place(s, eg.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, "voxtral_realtime run_batch: encoder graph allocation failed \xE2\x80\x94 out of memory.");
  {
    std::vector<float> packed(static_cast<size_t>(M) * static_cast<size_t>(N) * static_cast<size_t>(B), 0.0f);
    for (int32_t b = 0; b < B; ++b) {
      if (!recs[static_cast<size_t>(b)].active) continue;
      const int32_t f = frames[static_cast<size_t>(b)];
      const auto& mel = mels[static_cast<size_t>(b)];
      float* slot = packed.data() + static_cast<size_t>(b) * static_cast<size_t>(M) * static_cast<size_t>(N);
      for (int32_t t = 0; t < f; ++t)
        for (int32_t k = 0; k < M; ++k)
          slot[static_cast<size_t>(t) * static_cast<size_t>(M) + static_cast<size_t>(k)] =
              mel[static_cast<size_t>(k) * static_cast<size_t>(f) + static_cast<size_t>(t)];
    }
    vt::backend_tensor_set(eg.mel_in, packed.data(), 0, packed.size() * sizeof(float));
    set_full_encoder_inputs(eg.positions, eg.mask, eg.T, hp.enc_sliding_window);
  }
  set_sched_threads(s.sched, s.n_threads);
  if (vt::sched_graph_compute(s.sched, eg.graph) != vt::Status::Success)
    return fail(TRANSCRIBE_ERR_GGUF_LOAD, "voxtral_realtime run_batch: encoder compute failed");
  for (int32_t b = 0; b < B; ++b) {
    BatchRecording& r = recs[static_cast<size_t>(b)];
    if (!r.active) continue;
    r.A = std::min(encoder_frames(frames[static_cast<size_t>(b)]) / hp.downsample_factor, eg.A);
    if (r.A < 1) {
      r.active = false;
      continue;
    }
    r.embeds.resize(static_cast<size_t>(r.A) * static_cast<size_t>(H));
    vt::backend_tensor_get(eg.out, r.embeds.data(),
                           static_cast<size_t>(b) * static_cast<size_t>(eg.A) * static_cast<size_t>(H) * sizeof(float),
                           r.embeds.size() * sizeof(float));
  }
  const int64_t enc_us = vt::time_us() - t1;

  if (update_ada_scale(s, m, delay) != TRANSCRIBE_OK) return TRANSCRIBE_ERR_GGUF_LOAD;
  const std::vector<int32_t> prompt = build_prompt(m, delay);
  const int32_t T = static_cast<int32_t>(prompt.size()), Nmax = hp.max_position_embeddings;
  int32_t P = 0;
  for (int32_t b = 0; b < B; ++b) {
    BatchRecording& r = recs[static_cast<size_t>(b)];
    if (!r.active) continue;
    if (r.A <= T) {
      r.active = false;
      continue;
    }
    if (Nmax > 0 && r.A >= Nmax) {
      log(TRANSCRIBE_LOG_ERROR,
          "voxtral_realtime run_batch: utterance %d input too long \xE2\x80\x94 %d audio tokens exceed the model's "
          "%d-token absolute position cap (dec_max_position, ~2.9 h). Shorten the audio. See "
          "transcribe_capabilities.max_audio_ms.",
          b, r.A, Nmax);
      r.status = TRANSCRIBE_ERR_AUDIO_TOO_LONG;
      r.active = false;
      continue;
    }
    P = std::max(P, r.A);
  }
  if (P <= T) {
    push_failed_results(s, recs);
    return TRANSCRIBE_OK;
  }

  const int32_t R = batch_capacity(P, Nmax), n_kv = std::min(R, P);
  if (s.kv_batched.k == nullptr || s.kv_batch != B || s.kv_batched.n_ctx < R) {
    causal_lm::kv_free(s.kv_batched);
    s.kv_batch = 0;
    if (!causal_lm::kv_init_batched(s.kv_batched, m.backends.primary, R, hp.n_kv_heads, hp.head_dim, hp.dec_n_layers,
                                    audio_lm::kv_type_of(s), B))
      return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                  "voxtral_realtime run_batch: batched KV cache allocation failed \xE2\x80\x94 out of memory.");
    s.kv_batch = B;
  }
  vt::backend_buffer_clear(s.kv_batched.buffer, 0);

  const int64_t t2 = vt::time_us();
  if (!audio_lm::new_compute_ctx(s, 64 * kMiB)) return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, kContextOom);
  const BatchedPrefill pg = prefill_batched(s.compute_ctx, m.weights, hp, s.kv_batched, s.ada_scale, T, B, s.dec_flash);
  if (pg.graph == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!audio_lm::place(s, pg.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, "voxtral_realtime run_batch: prefill graph allocation failed \xE2\x80\x94 out of memory.");
  {
    std::vector<int32_t> ids, positions, last(static_cast<size_t>(B), T - 1);
    std::vector<int64_t> rows;
    std::vector<float> audio(static_cast<size_t>(T) * static_cast<size_t>(B) * static_cast<size_t>(H), 0.0f);
    for (int32_t b = 0; b < B; ++b) {
      ids.insert(ids.end(), prompt.begin(), prompt.end());
      for (int32_t i = 0; i < T; ++i) {
        positions.push_back(i);
        rows.push_back(i);
      }
      const BatchRecording& r = recs[static_cast<size_t>(b)];
      if (r.active)
        std::copy_n(r.embeds.begin(), static_cast<size_t>(T) * static_cast<size_t>(H),
                    audio.begin() + static_cast<std::ptrdiff_t>(b) * T * H);
    }
    set_i32(pg.input_ids, ids);
    set_i32(pg.positions, positions);
    set_i32(pg.last_idx, last);
    vt::backend_tensor_set(pg.kv_idx, rows.data(), 0, rows.size() * sizeof(int64_t));
    vt::backend_tensor_set(pg.audio, audio.data(), 0, audio.size() * sizeof(float));
    const auto mask = causal_lm::causal_mask(T);
    vt::backend_tensor_set(pg.mask, mask.data(), 0, mask.size() * 2);
  }
  set_sched_threads(s.sched, s.n_threads);
  if (vt::sched_graph_compute(s.sched, pg.graph) != vt::Status::Success)
    return fail(TRANSCRIBE_ERR_GGUF_LOAD, "voxtral_realtime run_batch: prefill compute failed");
  std::vector<int32_t> first(static_cast<size_t>(B));
  vt::backend_tensor_get(pg.argmax, first.data(), 0, first.size() * sizeof(int32_t));
  for (int32_t b = 0; b < B; ++b) {
    BatchRecording& r = recs[static_cast<size_t>(b)];
    r.last = first[static_cast<size_t>(b)];
    r.pos = T;
    if (r.active) r.tokens.push_back(r.last);
  }

  if (!audio_lm::new_compute_ctx(s, 32 * kMiB)) return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, kContextOom);
  const BatchedStep sg = build_step_graph_batched(s.compute_ctx, m.weights, hp, s.kv_batched, s.ada_scale, n_kv, B,
                                                  s.dec_flash);
  if (sg.graph == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!audio_lm::place(s, sg.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, "voxtral_realtime run_batch: step graph allocation failed \xE2\x80\x94 out of memory.");
  if (const auto st = run_batch_decode(s, m, sg, n_kv, recs)) return st;
  const int64_t dec_us = vt::time_us() - t2;

  int64_t active = 0;
  for (const BatchRecording& r : recs) active += r.active ? 1 : 0;
  active = std::max<int64_t>(active, 1);
  for (int32_t b = 0; b < B; ++b) {
    const BatchRecording& r = recs[static_cast<size_t>(b)];
    if (!r.active) {
      s.batch_results.push_back(audio_lm::status_only(r.status));
      continue;
    }
    UtteranceResult u;
    u.text = tokens_to_text(m, r.tokens);
    SegmentElement seg;
    seg.text = u.text;
    seg.t0_ms = 0;
    seg.t1_ms = audio_lm::audio_ms(counts[b], hp.sample_rate);
    u.segments.push_back(std::move(seg));
    u.returned_timestamps = 0;
    u.has_result = 1;
    u.status = TRANSCRIBE_OK;
    u.mel_us = mel_us / active;
    u.encode_us = enc_us / active;
    u.decode_us = dec_us / active;
    s.batch_results.push_back(std::move(u));
  }
  return TRANSCRIBE_OK;
}

}  // namespace transcribe::voxtral_realtime
