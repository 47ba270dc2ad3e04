// The streaming slots of the parakeet row: mode choice, stream set-up with the cache-aware
// caches, and the feed and finalise loops that cut buffered audio into windows or chunks.
#include <algorithm>
#include <cstring>

#include "debug_dump.h"
#include "log.h"
#include "row.h"
#include "run.h"
#include "stream.h"
#include "tensor/log.h"

namespace transcribe::parakeet {
namespace {

ParakeetSession& sess(transcribe_session* s) { return static_cast<ParakeetSession&>(*s); }

int32_t conv_cache_len(const ParakeetHParams& hp) {
  return hp.conv_context_left >= 0 ? hp.conv_context_left : hp.conv_kernel - 1;
}

transcribe_status init_caches(ParakeetSession& s, const ParakeetModel& m) {
  ParakeetStreamState& st = s.stream;
  if (st.caches_ready) {
    vt::backend_buffer_clear(st.cache_buffer, 0);
    return TRANSCRIBE_OK;
  }
  const ParakeetHParams& hp = m.hparams;
  const int32_t n = hp.n_layers, D = hp.d_model, Tc = hp.att_context_left, Kc = conv_cache_len(hp);
  if (n <= 0 || D <= 0 || Tc <= 0 || Kc <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet stream init_caches: degenerate sizes (n_layer=%d, d_model=%d, T_cache=%d, k-1=%d)",
        n, D, Tc, Kc);
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  }
  st.cache_ctx = vt::init({(4 * static_cast<size_t>(n) + 8) * vt::tensor_overhead(), nullptr, true});
  if (st.cache_ctx == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet stream init_caches: ggml_init failed");
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  }
  char name[64];
  const auto make = [&](std::vector<vt::Tensor*>& list, int64_t a, int64_t b, const char* fmt, int i) {
    vt::Tensor* t = vt::new_tensor_2d(st.cache_ctx, vt::Type::F32, a, b);
    if (t == nullptr) return false;
    std::snprintf(name, sizeof name, fmt, i);
    vt::set_name(t, name);
    list.push_back(t);
    return true;
  };
  for (int i = 0; i < n; ++i)
    if (!make(st.last_channel, D, Tc, "stream.cache.last_channel.%d", i) ||
        !make(st.last_time, Kc, D, "stream.cache.last_time.%d", i) || !make(st.last_k, D, Tc, "stream.cache.last_k.%d", i) ||
        !make(st.last_v, D, Tc, "stream.cache.last_v.%d", i)) {
      vt::free(st.cache_ctx);
      st.cache_ctx = nullptr;
      st.last_channel.clear();
      st.last_time.clear();
      st.last_k.clear();
      st.last_v.clear();
      return TRANSCRIBE_ERR_OUT_OF_MEMORY;
    }
  st.cache_buffer = vt::backend_alloc_ctx_tensors(st.cache_ctx, s.pmodel().backends.primary);
  if (st.cache_buffer == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet stream init_caches: backend buffer alloc failed");
    vt::free(st.cache_ctx);
    st.cache_ctx = nullptr;
    return TRANSCRIBE_ERR_BACKEND;
  }
  st.caches_ready = true;
  vt::backend_buffer_clear(st.cache_buffer, 0);
  return TRANSCRIBE_OK;
}

void start_common(ParakeetSession& s, const transcribe_run_params* rp) {
  ParakeetStreamState& st = s.stream;
  st.audio.clear();
  s.decoded.clear();
  st.stream_params = rp ? *rp : transcribe_run_params{};
  st.language = rp && rp->language ? rp->language : "";
  st.stream_params.language = rp && rp->language ? st.language.c_str() : nullptr;
  st.samples_dropped = 0;
  st.chunk_counter = 0;
}

int64_t fed_samples(const ParakeetStreamState& st) { return st.samples_dropped + static_cast<int64_t>(st.audio.size()); }

// The update and session counts after a feed or finalise; `changed` when new tokens appeared.
void report(ParakeetSession& s, const ParakeetModel& m, bool changed, transcribe_stream_update* u) {
  if (changed) {
    refresh_stream_results(s, m);
    s.stable_segments = 0;
    s.stable_words = 0;
    s.stable_tokens = static_cast<int32_t>(s.tokens.size());
  }
  if (u != nullptr) {
    u->changed = changed ? 1 : 0;
    u->revision = s.revision;
    u->received_ms = s.received_us / 1000;
    u->processed_ms = s.processed_us / 1000;
    u->pending_ms = u->received_ms - u->processed_ms;
  }
}

transcribe_status feed_buffered(ParakeetSession& s, const ParakeetModel& m, size_t before, transcribe_stream_update* u) {
  ParakeetStreamState& st = s.stream;
  for (;;) {
    const int64_t need = st.chunk_s + (st.first_done ? 0 : st.right_s);
    if (fed_samples(st) < st.consumed + need) break;
    if (const auto r = buffered_step(s, m, need, false)) return r;
  }
  s.processed_us = st.consumed * 1000000 / std::max(m.hparams.sample_rate, 1);
  report(s, m, s.decoded.size() != before, u);
  return TRANSCRIBE_OK;
}

// Writes `cached` frames before absolute frame `from` and `need` frames from it, per channel.
void chunk_features(const std::vector<float>& feats, int n_mels, int N, int64_t F, int64_t from, int32_t cached,
                    int32_t need, std::vector<float>& out) {
  const int32_t total = cached + need;
  out.assign(static_cast<size_t>(n_mels) * static_cast<size_t>(total), 0.0f);
  for (int c = 0; c < n_mels; ++c)
    for (int32_t k = 0; k < total; ++k) {
      const int64_t abs = from - cached + k, local = abs - F;
      if (abs < 0 || local < 0 || local >= N) continue;
      out[static_cast<size_t>(c) * total + k] = feats[static_cast<size_t>(c) * N + static_cast<size_t>(local)];
    }
}

transcribe_status feed_cache_aware(ParakeetSession& s, const ParakeetModel& m, size_t before,
                                   transcribe_stream_update* u) {
  ParakeetStreamState& st = s.stream;
  const ParakeetHParams& hp = m.hparams;
  std::vector<float> feats, chunk;
  int n_mels = 0, N = 0;
  const int64_t t0 = vt::time_us();
  const auto fst = m.frontend->compute(st.audio.data(), st.audio.size(), feats, n_mels, N, s.n_threads);
  if (fst == TRANSCRIBE_ERR_INVALID_ARGUMENT) {
    report(s, m, false, u);
    return TRANSCRIBE_OK;
  }
  if (fst != TRANSCRIBE_OK) return fst;
  s.mel_us += vt::time_us() - t0;
  const int64_t F = st.samples_dropped / hp.hop_length;
  const int64_t lookahead = (hp.n_fft / 2 + hp.hop_length - 1) / hp.hop_length;
  for (;;) {
    if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
    const int32_t need = st.first_chunk ? st.first_chunk_frames : st.chunk_frames;
    if (F + N - st.mel_consumed < need + lookahead) break;
    const int32_t total = st.first_chunk ? st.first_chunk_total : st.chunk_total;
    const int32_t drop = st.first_chunk ? st.first_drop : st.drop_extra;
    chunk_features(feats, n_mels, N, F, st.mel_consumed, total - need, need, chunk);
    st.first_chunk = false;
    if (const auto r = cache_aware_step(s, m, chunk, total, drop, need)) return r;
  }
  report(s, m, s.decoded.size() != before, u);
  const int64_t O = int64_t{hp.hop_length} * (st.mel_consumed - (st.chunk_total - st.chunk_frames)) - hp.n_fft / 2;
  if (O > st.samples_dropped) {
    const int64_t hops = (O - st.samples_dropped) / hp.hop_length * hp.hop_length;
    if (hops > 0 && hops <= static_cast<int64_t>(st.audio.size())) {
      st.audio.erase(st.audio.begin(), st.audio.begin() + hops);
      st.samples_dropped += hops;
    }
  }
  s.processed_us = st.mel_consumed * 1000000 * hp.hop_length / hp.sample_rate;
  if (u != nullptr) {
    u->processed_ms = s.processed_us / 1000;
    u->pending_ms = u->received_ms - u->processed_ms;
  }
  return TRANSCRIBE_OK;
}

}  // namespace

transcribe_status stream_begin(transcribe_session* s, const transcribe_run_params*, const transcribe_stream_params* sp) {
  const ParakeetModel& m = sess(s).pmodel();
  if (m.backends.backends.empty()) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  int32_t a = 0, b = 0, c = 0;
  switch (m.hparams.att_context_style) {
    case AttContextStyle::Regular: return TRANSCRIBE_ERR_NOT_IMPLEMENTED;
    case AttContextStyle::ChunkedLimitedWithRc: return resolve_buffered_window(m, sp, a, b, c);
    case AttContextStyle::ChunkedLimited: return resolve_att_context(m, sp, a, b);
  }
  return TRANSCRIBE_ERR_NOT_IMPLEMENTED;
}

transcribe_status stream_init(transcribe_session* session, const transcribe_run_params* rp,
                              const transcribe_stream_params* sp) {
  ParakeetSession& s = sess(session);
  const ParakeetModel& m = s.pmodel();
  const ParakeetHParams& hp = m.hparams;
  ParakeetStreamState& st = s.stream;
  if (m.backends.backends.empty()) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  debug_dump_init();
  if (hp.att_context_style == AttContextStyle::Regular) return TRANSCRIBE_ERR_NOT_IMPLEMENTED;
  const int64_t spf = int64_t{hp.subsampling_factor} * hp.hop_length;
  if (hp.att_context_style == AttContextStyle::ChunkedLimitedWithRc) {
    if (const auto r = resolve_buffered_window(m, sp, st.win_left, st.win_chunk, st.win_right)) return r;
    st.left_s = st.win_left * spf;
    st.chunk_s = st.win_chunk * spf;
    st.right_s = st.win_right * spf;
    st.consumed = st.carry = st.left_used = st.chunk_used = 0;
    st.first_done = false;
    st.mode = 1;
    start_common(s, rp);
    reset_stream_decoder(s, m);
    return TRANSCRIBE_OK;
  }
  st.mode = 0;
  if (const auto r = resolve_att_context(m, sp, st.ctx_left, st.ctx_right)) return r;
  start_common(s, rp);
  st.cache_len = hp.att_context_left;
  if (const auto r = init_caches(s, m)) return r;
  st.channel_len = 0;
  st.mel_consumed = 0;
  reset_stream_decoder(s, m);
  const int32_t sf = hp.subsampling_factor, r = st.ctx_right;
  st.first_chunk_frames = (hp.sampling_frames_first > 0 ? hp.sampling_frames_first : sf) + sf * r;
  st.chunk_frames = sf * (1 + r);
  st.first_chunk_total = st.first_chunk_frames;
  const int32_t p = hp.pre_encode_cache_size > 0 ? hp.pre_encode_cache_size : sf + 1;
  st.chunk_total = st.chunk_frames + p;
  st.first_drop = 0;
  st.drop_extra = hp.drop_extra_pre_encoded > 0 ? hp.drop_extra_pre_encoded : (p - 1) / std::max(sf, 1) + 1;
  st.first_chunk = true;
  return TRANSCRIBE_OK;
}

transcribe_status stream_feed(transcribe_session* session, const float* samples, int32_t n, transcribe_stream_update* u) {
  ParakeetSession& s = sess(session);
  const ParakeetModel& m = s.pmodel();
  if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
  s.stream.audio.insert(s.stream.audio.end(), samples, samples + n);
  s.received_us += int64_t{n} * 1000000 / 16000;
  if (m.backends.backends.empty() || !m.frontend) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const size_t before = s.decoded.size();
  return s.stream.mode == 1 ? feed_buffered(s, m, before, u) : feed_cache_aware(s, m, before, u);
}

transcribe_status stream_finalize(transcribe_session* session, transcribe_stream_update* u) {
  ParakeetSession& s = sess(session);
  const ParakeetModel& m = s.pmodel();
  const ParakeetHParams& hp = m.hparams;
  ParakeetStreamState& st = s.stream;
  if (m.backends.backends.empty() || !m.frontend) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const size_t before = s.decoded.size();
  if (st.mode == 1) {
    if (fed_samples(st) > st.consumed) {
      if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
      if (const auto r = buffered_step(s, m, fed_samples(st) - st.consumed, true)) return r;
    }
  } else if (!st.audio.empty()) {
    std::vector<float> feats, chunk;
    int n_mels = 0, N = 0;
    const auto fst = m.frontend->compute(st.audio.data(), st.audio.size(), feats, n_mels, N, s.n_threads);
    if (fst > TRANSCRIBE_ERR_INVALID_ARGUMENT) return fst;
    const int64_t F = st.samples_dropped / hp.hop_length;
    const int64_t remaining = fst == TRANSCRIBE_OK ? F + N - st.mel_consumed : 0;
    if (remaining > 0) {
      const int32_t need = st.first_chunk ? st.first_chunk_frames : st.chunk_frames;
      const int32_t cached = (st.first_chunk ? st.first_chunk_total : st.chunk_total) - need;
      const int32_t drop = st.first_chunk ? st.first_drop : st.drop_extra;
      chunk_features(feats, n_mels, N, F, st.mel_consumed, cached, static_cast<int32_t>(remaining), chunk);
      st.first_chunk = false;
      if (const auto r = cache_aware_step(s, m, chunk, cached + static_cast<int32_t>(remaining), drop,
                                          static_cast<int32_t>(remaining)))
        return r;
    }
  }
  if (s.decoded.size() != before || !s.has_result) refresh_stream_results(s, m);
  s.processed_us = s.received_us;
  s.stable_segments = static_cast<int32_t>(s.segments.size());
  s.stable_words = static_cast<int32_t>(s.words.size());
  s.stable_tokens = static_cast<int32_t>(s.tokens.size());
  if (u != nullptr) {
    u->changed = s.has_result;
    u->revision = s.revision;
    u->received_ms = u->processed_ms = s.received_us / 1000;
    u->pending_ms = 0;
  }
  return TRANSCRIBE_OK;
}

void stream_reset(transcribe_session* session) {
  sess(session).stream.audio.clear();
}

bool ext_accepts(transcribe_model* model, uint32_t place, uint32_t tag) {
  if (place != 1 || model == nullptr) return false;
  const auto style = static_cast<ParakeetModel*>(model)->hparams.att_context_style;
  return (tag == fourcc("PKST") && style == AttContextStyle::ChunkedLimited) ||
         (tag == fourcc("PKBS") && style == AttContextStyle::ChunkedLimitedWithRc);
}

}  // namespace transcribe::parakeet
