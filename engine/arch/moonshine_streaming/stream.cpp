// The streaming moonshine session: stream begin, feed, finalize and reset over the committed-frame
// steps.
#include "stream.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "decoder.h"
#include "encoder.h"
#include "greedy.h"
#include "log.h"
#include "row.h"
#include "tensor/log.h"
#include "tensor/ops.h"
#include "transcribe_moonshine_streaming.h"

namespace transcribe::moonshine_streaming {
namespace {

constexpr int32_t kLeadIn = 4;
constexpr int32_t kDefaultIntervalMs = 240;
constexpr int64_t kRate = 16000;
constexpr size_t kMiB = size_t{1} << 20;

// The extension's checks: 0, 14 for a short record, 1 for another kind or an interval below −1.
transcribe_status check_params(transcribe_session* session, const transcribe_stream_params* sp, int32_t& interval_ms) {
  interval_ms = kDefaultIntervalMs;
  if (session == nullptr || session->model == nullptr ||
      static_cast<MoonshineStreamingSession*>(session)->smodel().backends.backends.empty())
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const transcribe_ext_header* ext = sp != nullptr ? sp->ext : nullptr;
  if (ext == nullptr) return TRANSCRIBE_OK;
  if (const auto st = transcribe_ext_check(ext, fourcc("MSST"), sizeof(transcribe_moonshine_streaming_stream_ext)))
    return st;
  const auto* e = reinterpret_cast<const transcribe_moonshine_streaming_stream_ext*>(ext);
  if (e->decode_interval_ms <= -2) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (e->decode_interval_ms >= 0) interval_ms = e->decode_interval_ms;
  return TRANSCRIBE_OK;
}

int64_t frames_us(const MoonshineStreamingSession& s, int64_t frames) {
  return frames * s.samples_per_frame * 1000000 / kRate;
}

void fill_update(const MoonshineStreamingSession& s, bool changed, transcribe_stream_update* u) {
  if (u == nullptr) return;
  u->changed = changed ? 1 : 0;
  u->revision = s.revision;
  u->received_ms = s.received_us / 1000;
  u->processed_ms = s.processed_us / 1000;
  u->pending_ms = (s.received_us - s.processed_us) / 1000;
}

void clear_stream(MoonshineStreamingSession& s) {
  s.pcm.clear();
  s.pcm_start = 0;
  s.adapted.clear();
  s.cross_k.assign(static_cast<size_t>(s.smodel().hparams.dec_n_layers), {});
  s.cross_v.assign(static_cast<size_t>(s.smodel().hparams.dec_n_layers), {});
  s.committed_frames = s.decoded_frames = 0;
  s.token_history.clear();
}

// A decode of all committed frames; `changed` tells whether the full text moved.
transcribe_status decode_committed(MoonshineStreamingSession& s, bool& changed) {
  const std::string before = s.text;
  if (const auto st = cross_kv_commit(s, false)) return st;
  std::vector<int32_t> ids;
  for (const auto& t : s.tokens) ids.push_back(t.id);
  s.stable_tokens = std::max(s.stable_tokens, stable_token_count(s, ids));
  changed = s.text != before;
  if (changed) ++s.revision;
  return TRANSCRIBE_OK;
}

}  // namespace

transcribe_status flush(MoonshineStreamingSession& s, int32_t a, int32_t b, int32_t c, int32_t d) {
  const int64_t A = s.samples_per_frame;
  if (!(c < d && a >= 0 && a <= c && d <= b)) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const int32_t lead = std::min(a, kLeadIn), first = a - lead;
  const int64_t slice_start = A * first, slice_end = A * b;
  if (slice_start < s.pcm_start) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine_streaming flush: slice underruns trimmed PCM (slice_start_abs=%lld, pcm_start=%lld)",
        static_cast<long long>(slice_start), static_cast<long long>(s.pcm_start));
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  const int64_t len = slice_end - slice_start;
  if (slice_end > s.pcm_start + static_cast<int64_t>(s.pcm.size()) || len <= 0 || len % s.smodel().hparams.frame_len != 0)
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  std::vector<float> frames, memory;
  int32_t T = 0;
  if (const auto st = encode_window(s, s.pcm.data() + (slice_start - s.pcm_start), static_cast<int32_t>(len), false,
                                    frames, T))
    return st;
  if (T != b - first) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine_streaming flush: slice T_enc mismatch (got %d, expected %d)", T, b - first);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  const size_t d_enc = static_cast<size_t>(s.smodel().hparams.enc_d_model);
  if (const auto st = run_adapter(s, frames.data() + static_cast<size_t>(c - first) * d_enc, d - c, c, false, memory))
    return st;
  const size_t D = static_cast<size_t>(s.smodel().hparams.dec_d_model);
  if (memory.size() != static_cast<size_t>(d - c) * D) return TRANSCRIBE_ERR_GGUF_LOAD;
  s.adapted.insert(s.adapted.end(), memory.begin(), memory.end());
  if (const auto st = cross_kv_proj(s, memory.data(), d - c)) return st;
  s.committed_frames = d;
  return TRANSCRIBE_OK;
}

transcribe_status cross_kv_proj(MoonshineStreamingSession& s, const float* adapted, int32_t k) {
  const MoonshineStreamingModel& m = s.smodel();
  const int32_t L = m.hparams.dec_n_layers, D = m.hparams.dec_d_model;
  if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
  if (k < 1 || adapted == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine_streaming cross_kv_proj: invalid arg (ctx=%p, n_frames=%d)",
        static_cast<void*>(s.compute_ctx), k);
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  }
  if (s.cross_k.size() != static_cast<size_t>(L) || s.cross_v.size() != static_cast<size_t>(L)) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine_streaming cross_kv_proj: per-layer buffer size mismatch (got K=%zu V=%zu, expected %d)",
        s.cross_k.size(), s.cross_v.size(), L);
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  }
  const int64_t start = vt::time_us();
  if (s.compute_ctx) vt::free(s.compute_ctx);
  s.compute_ctx = vt::init({8 * kMiB, nullptr, true});
  if (s.compute_ctx == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine_streaming cross_kv_proj: compute context allocation failed \xE2\x80\x94 out of memory.");
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  }
  vt::Context* ctx = s.compute_ctx;
  vt::Tensor* in = vt::new_tensor_2d(ctx, vt::Type::F32, D, k);
  vt::set_name(in, "dec.encoder_in_adapted.proj");
  vt::set_input(in);
  vt::Graph* graph = vt::new_graph_custom(ctx, 4096, false);
  if (graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine_streaming cross_kv_proj: ggml_new_graph_custom failed");
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  std::vector<vt::Tensor*> ks, vs;
  for (int32_t l = 0; l < L; ++l) {
    const DecoderBlockWeights& b = m.weights.dec_blocks[static_cast<size_t>(l)];
    char name[64];
    for (auto [w, out, part] : {std::tuple{b.cross_k, &ks, "k"}, std::tuple{b.cross_v, &vs, "v"}}) {
      vt::Tensor* t = vt::mul_mat(ctx, w, in);
      std::snprintf(name, sizeof name, "xkv.proj.%s.%d", part, l);
      vt::set_name(t, name);
      vt::set_output(t);
      vt::build_forward_expand(graph, t);
      out->push_back(t);
    }
  }
  if (!place_graph(s, graph, "moonshine_streaming cross_kv_proj: graph allocation failed \xE2\x80\x94 out of memory."))
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  vt::backend_tensor_set(in, adapted, 0, static_cast<size_t>(D) * k * sizeof(float));
  if (!compute_graph(s, graph)) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine_streaming cross_kv_proj: compute failed");
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  const size_t n = static_cast<size_t>(D) * k;
  for (int32_t l = 0; l < L; ++l)
    for (auto [t, buf] : {std::pair{ks[static_cast<size_t>(l)], &s.cross_k[static_cast<size_t>(l)]},
                          std::pair{vs[static_cast<size_t>(l)], &s.cross_v[static_cast<size_t>(l)]}}) {
      buf->resize(buf->size() + n);
      vt::backend_tensor_get(t, buf->data() + buf->size() - n, 0, n * sizeof(float));
    }
  s.decode_us += vt::time_us() - start;
  return TRANSCRIBE_OK;
}

transcribe_status cross_kv_commit(MoonshineStreamingSession& s, bool dump) {
  const MoonshineStreamingModel& m = s.smodel();
  const int32_t T = s.committed_frames, L = m.hparams.dec_n_layers, D = m.hparams.dec_d_model;
  if (T == 0) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  s.tokens.clear();
  s.words.clear();
  s.segments.clear();
  s.text.clear();
  s.returned_timestamps = 0;
  s.has_result = 0;
  if (const auto st = ensure_kv_cache(s, T)) return st;
  if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
  const size_t want = static_cast<size_t>(T) * D;
  for (int32_t l = 0; l < L; ++l) {
    const size_t nk = s.cross_k[static_cast<size_t>(l)].size(), nv = s.cross_v[static_cast<size_t>(l)].size();
    if (nk != want || nv != want) {
      log(TRANSCRIBE_LOG_ERROR, "moonshine_streaming cross_kv_commit: layer %d size mismatch (K=%zu V=%zu, expected %zu)",
          l, nk, nv, want);
      return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    }
  }
  const int64_t start = vt::time_us();
  if (s.compute_ctx) vt::free(s.compute_ctx);
  s.compute_ctx = vt::init({8 * kMiB, nullptr, true});
  if (s.compute_ctx == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine_streaming cross_kv_commit: compute context allocation failed \xE2\x80\x94 out of memory.");
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  }
  vt::Context* ctx = s.compute_ctx;
  vt::Graph* graph = vt::new_graph_custom(ctx, 4096, false);
  if (graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine_streaming cross_kv_commit: ggml_new_graph_custom failed");
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  std::vector<std::pair<vt::Tensor*, const std::vector<float>*>> uploads;
  for (int32_t l = 0; l < L; ++l)
    for (auto [cache, bufs, part] : {std::tuple{s.kv.k_cross, &s.cross_k, "k"}, std::tuple{s.kv.v_cross, &s.cross_v, "v"}}) {
      char name[64];
      std::snprintf(name, sizeof name, "xkv.commit.%s_in.%d", part, l);
      vt::Tensor* in = vt::new_tensor_2d(ctx, vt::Type::F32, D, T);
      vt::set_name(in, name);
      vt::set_input(in);
      const size_t es = vt::element_size(cache);
      vt::build_forward_expand(graph, vt::cpy(ctx, in, vt::view_1d(ctx, cache, int64_t{D} * T, static_cast<size_t>(l) * want * es)));
      uploads.emplace_back(in, &(*bufs)[static_cast<size_t>(l)]);
    }
  if (!place_graph(s, graph, "moonshine_streaming cross_kv_commit: graph allocation failed \xE2\x80\x94 out of memory."))
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  for (const auto& [t, buf] : uploads) vt::backend_tensor_set(t, buf->data(), 0, buf->size() * sizeof(float));
  if (!compute_graph(s, graph)) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine_streaming cross_kv_commit: compute failed");
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  s.kv.cross_ready = true;
  s.decode_us += vt::time_us() - start;
  if (const auto st = greedy_decode(s, T, dump)) return st;
  s.decoded_frames = T;
  s.T_enc = T;
  return TRANSCRIBE_OK;
}

int32_t stable_token_count(MoonshineStreamingSession& s, const std::vector<int32_t>& ids) {
  const size_t N = s.agreement == 0 ? 3 : s.agreement;
  if (N == 1) return static_cast<int32_t>(ids.size());
  s.token_history.push_back(ids);
  while (s.token_history.size() > N) s.token_history.pop_front();
  if (s.token_history.size() < N) return 0;
  const std::vector<int32_t>& oldest = s.token_history.front();
  size_t len = oldest.size();
  for (const auto& other : s.token_history) {
    size_t i = 0;
    while (i < len && i < other.size() && other[i] == oldest[i]) ++i;
    len = i;
  }
  return static_cast<int32_t>(len);
}

transcribe_status stream_begin(transcribe_session* s, const transcribe_run_params*, const transcribe_stream_params* sp) {
  int32_t interval = 0;
  return check_params(s, sp, interval);
}

transcribe_status stream_init(transcribe_session* session, const transcribe_run_params* rp,
                              const transcribe_stream_params* sp) {
  int32_t interval_ms = 0;
  if (const auto st = check_params(session, sp, interval_ms)) return st;
  auto& s = *static_cast<MoonshineStreamingSession*>(session);
  const MoonshineStreamingHParams& hp = s.smodel().hparams;
  clear_stream(s);
  s.total_left = s.total_lookahead = 0;
  for (int32_t l = 0; l < hp.enc_n_layers; ++l) {
    s.total_left += std::max(hp.sliding_windows[2 * static_cast<size_t>(l)], 1) - 1;
    s.total_lookahead += std::max(hp.sliding_windows[2 * static_cast<size_t>(l) + 1], 1) - 1;
  }
  s.samples_per_frame = 4 * hp.frame_len;
  const int64_t per_frame_ms1000 = int64_t{s.samples_per_frame} * 1000;
  s.decode_interval = static_cast<int32_t>(std::max<int64_t>(1, (int64_t{interval_ms} * kRate + per_frame_ms1000 - 1) / per_frame_ms1000));
  s.stream_run = copy_run_params(rp);
  s.kv.n_past = 0;
  s.kv.cross_ready = false;
  s.mel_us = s.encode_us = s.decode_us = 0;
  return TRANSCRIBE_OK;
}

transcribe_status stream_feed(transcribe_session* session, const float* samples, int32_t n, transcribe_stream_update* u) {
  auto& s = *static_cast<MoonshineStreamingSession*>(session);
  if (s.smodel().backends.backends.empty()) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
  s.pcm.insert(s.pcm.end(), samples, samples + n);
  s.received_us += int64_t{n} * 1000000 / kRate;
  const int64_t A = s.samples_per_frame;
  const int32_t B = static_cast<int32_t>((s.pcm_start + static_cast<int64_t>(s.pcm.size())) / A);
  const int32_t target = B - s.total_lookahead;
  bool changed = false;
  if (s.committed_frames < target) {
    const int32_t c = s.committed_frames;
    if (const auto st = flush(s, std::max(0, c - s.total_left), B, c, target)) return st;
    s.processed_us = frames_us(s, s.committed_frames);
    const int64_t keep = int64_t{std::max(0, s.committed_frames - s.total_left - 4)} * A;
    if (keep > s.pcm_start && keep - s.pcm_start < static_cast<int64_t>(s.pcm.size())) {
      s.pcm.erase(s.pcm.begin(), s.pcm.begin() + (keep - s.pcm_start));
      s.pcm_start = keep;
    }
    if (s.decoded_frames < s.committed_frames && s.committed_frames - s.decoded_frames >= s.decode_interval)
      if (const auto st = decode_committed(s, changed)) return st;
  }
  fill_update(s, changed, u);
  return TRANSCRIBE_OK;
}

transcribe_status stream_finalize(transcribe_session* session, transcribe_stream_update* u) {
  auto& s = *static_cast<MoonshineStreamingSession*>(session);
  if (s.smodel().backends.backends.empty()) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const int64_t A = s.samples_per_frame;
  if (!s.pcm.empty() || s.pcm_start > 0) {
    // The trailing samples are padded to a whole encoder frame, so the end is never dropped.
    const int64_t total = s.pcm_start + static_cast<int64_t>(s.pcm.size());
    s.pcm.resize(s.pcm.size() + static_cast<size_t>((A - total % A) % A), 0.0f);
    const int32_t e = static_cast<int32_t>((s.pcm_start + static_cast<int64_t>(s.pcm.size())) / A);
    if (s.committed_frames < e) {
      const int32_t c = s.committed_frames;
      if (const auto st = flush(s, std::max(0, c - s.total_left), e, c, e)) {
        fill_update(s, false, u);
        return st;
      }
    }
  }
  if (s.committed_frames >= 1) {
    if (s.decoded_frames < s.committed_frames || !s.has_result)
      if (const auto st = cross_kv_commit(s, true)) {
        fill_update(s, false, u);
        return st;
      }
    s.processed_us = s.received_us;
    s.stable_tokens = static_cast<int32_t>(s.tokens.size());
    s.stable_words = static_cast<int32_t>(s.words.size());
    s.stable_segments = static_cast<int32_t>(s.segments.size());
    s.token_history.clear();
    ++s.revision;
    fill_update(s, true, u);
    if (u != nullptr) u->changed = s.has_result;
    return TRANSCRIBE_OK;
  }
  s.processed_us = s.received_us;
  ++s.revision;
  fill_update(s, false, u);
  return TRANSCRIBE_OK;
}

void stream_reset(transcribe_session* session) {
  if (session == nullptr || session->model == nullptr) return;
  clear_stream(*static_cast<MoonshineStreamingSession*>(session));
}

}  // namespace transcribe::moonshine_streaming
