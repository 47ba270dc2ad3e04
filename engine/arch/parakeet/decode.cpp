// The greedy decoders of the parakeet heads: TDT and RNN-T over the per-call prediction and
// joint graphs (offline, and RNN-T chunk by chunk for streams), and CTC on the host.
#include <cblas.h>

#include <chrono>
#include <cmath>

#include "debug_dump.h"
#include "decoder.h"
#include "log.h"
#include "threads.h"

namespace transcribe::parakeet {
namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

int32_t argmax(const float* v, int32_t n) {
  int32_t best = 0;
  for (int32_t k = 1; k < n; ++k)
    if (v[k] > v[best]) best = k;
  return best;
}

// What a transducer decode shares: the graphs, both states and the projected encoder rows.
struct TransducerRun {
  DecodeGraphs graphs;
  PredState committed, candidate;
  std::vector<float> enc_proj, logits;
  double pred_ms = 0, joint_ms = 0, conf_ms = 0, proj_ms = 0;
};

// Argument checks and set-up; 0 or the status to return.
transcribe_status begin(const ParakeetDecoder& dec, const float* frames, int32_t T, int32_t d, int32_t n_threads,
                        const char* tag, TransducerRun& r, const PredState* start) {
  if (frames == nullptr || T <= 0 || d <= 0) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (d != dec.joint.d_enc) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet decoder%s: enc d_model mismatch (got %d, expected %d)", tag, d, dec.joint.d_enc);
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  }
  if (!build_decode_graphs(dec, decoder_threads(n_threads), r.graphs)) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet decoder: ggml decode graph build failed");
    return TRANSCRIBE_ERR_BACKEND;
  }
  const int32_t layers = static_cast<int32_t>(dec.layers.size());
  if (start) r.committed = *start;
  else reset_pred_state(r.committed, layers, dec.pred_hidden);
  reset_pred_state(r.candidate, layers, dec.pred_hidden);
  const auto t0 = Clock::now();
  if (!compute_enc_proj(dec, r.graphs, frames, T, d, r.enc_proj)) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet decoder%s: enc_proj graph failed", start ? tag : "");
    return TRANSCRIBE_ERR_BACKEND;
  }
  r.proj_ms = ms_since(t0);
  return TRANSCRIBE_OK;
}

// One iteration's prediction (when needed) and joint at encoder row t; false on a compute failure.
bool step(const ParakeetDecoder& dec, TransducerRun& r, bool need_pred, int32_t v, int32_t t) {
  auto t0 = Clock::now();
  if (need_pred && !pred_step(dec, r.graphs, v, r.committed, r.candidate)) return false;
  r.pred_ms += ms_since(t0);
  t0 = Clock::now();
  const float* enc = r.enc_proj.data() + static_cast<size_t>(t) * static_cast<size_t>(dec.joint.joint_hidden);
  const bool ok = joint_step(r.graphs, r.candidate.h.back().data(), enc, r.logits);
  r.joint_ms += ms_since(t0);
  return ok;
}

void emit(const ParakeetDecoder& dec, TransducerRun& r, int32_t k, int32_t frame, int32_t duration,
          std::vector<DecodedToken>& out) {
  const auto t0 = Clock::now();
  out.push_back({k, entropy_confidence(r.logits.data(), dec.pred_vocab), frame, duration});
  r.conf_ms += ms_since(t0);
  std::swap(r.committed, r.candidate);
}

void dump_first(const ParakeetDecoder& dec, const TransducerRun& r, int32_t v) {
  if (!debug_dump_enabled()) return;
  const int64_t H = dec.pred_hidden;
  std::vector<float> zeros(static_cast<size_t>(H), 0.0f);
  const float* e = v >= 0 ? dec.embedding.data() + static_cast<size_t>(v) * static_cast<size_t>(H) : zeros.data();
  dump_host_f32("dec.embed.0", e, H, &H, 1, "decoder.embed");
  char name[64];
  for (size_t l = 0; l < r.candidate.h.size(); ++l) {
    std::snprintf(name, sizeof name, "dec.lstm.%zu.h.0", l);
    dump_host_f32(name, r.candidate.h[l].data(), H, &H, 1, "decoder.lstm");
    std::snprintf(name, sizeof name, "dec.lstm.%zu.c.0", l);
    dump_host_f32(name, r.candidate.c[l].data(), H, &H, 1, "decoder.lstm");
  }
  const int64_t N = static_cast<int64_t>(r.logits.size());
  dump_host_f32("dec.joint.0", r.logits.data(), N, &N, 1, "decoder.joint");
}

void append_state(std::vector<float>& history, const PredState& s) {
  for (size_t l = 0; l < s.h.size(); ++l) {
    history.insert(history.end(), s.h[l].begin(), s.h[l].end());
    history.insert(history.end(), s.c[l].begin(), s.c[l].end());
  }
}

}  // namespace

transcribe_status decode_tdt(const ParakeetDecoder& dec, const float* frames, int32_t T, int32_t d, int32_t n_threads,
                             std::vector<DecodedToken>& out) {
  const auto start = Clock::now();
  TransducerRun r;
  if (const transcribe_status st = begin(dec, frames, T, d, n_threads, "", r, nullptr)) return st;
  const int32_t V = dec.pred_vocab, blank = dec.blank_id, ms = dec.max_symbols;
  const int32_t n_dur = static_cast<int32_t>(dec.durations.size());
  const int32_t cap = 16 * T + 1024;
  int32_t t = 0, s = 0, v = -1, it = 0;
  bool need_pred = true;
  while (t < T && it < cap) {
    if ((it + 1) % 16 == 0 && poll_thread_abort() != 0) return TRANSCRIBE_ERR_ABORTED;
    if (!step(dec, r, need_pred, v, t)) return TRANSCRIBE_ERR_BACKEND;
    const int32_t k = argmax(r.logits.data(), V);
    const int32_t dur = n_dur < 2 ? dec.durations[0] : dec.durations[static_cast<size_t>(argmax(r.logits.data() + V, n_dur))];
    if (it == 0) dump_first(dec, r, v);
    if (k != blank) {
      emit(dec, r, k, t, dur, out);
      v = k;
      need_pred = true;
    } else {
      need_pred = false;
    }
    t += dur;
    if (dur > 0) {
      s = 0;
      it += 1;
    } else {
      const int32_t s1 = s + 1;
      if (ms >= 1 && s1 >= ms) {
        t += 1;
        s = 0;
        it += 1;
      } else if (k == blank && ms >= 1 && it + 1 + (ms - s1) < cap) {
        t += 1;
        s = 0;
        it += 1 + (ms - s1);
      } else {
        s = s1;
        it += 1;
      }
    }
  }
  const double total = ms_since(start);
  log(TRANSCRIBE_LOG_DEBUG,
      "decoder: %d iters, %d tokens, T_enc=%d  enc_proj=%.1f ms  pred=%.1f ms  joint=%.1f ms  conf=%.1f ms  "
      "total=%.1f ms  per_iter=%.0f us",
      it, static_cast<int>(out.size()), T, r.proj_ms, r.pred_ms, r.joint_ms, r.conf_ms, total,
      (r.pred_ms + r.joint_ms) * 1000.0 / (it < 2 ? 1 : it));
  if (it >= cap) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet decoder: hit iteration cap (%d) — pathological logits or loop bug", cap);
    return TRANSCRIBE_ERR_BACKEND;
  }
  return TRANSCRIBE_OK;
}

transcribe_status decode_rnnt(const ParakeetDecoder& dec, const float* frames, int32_t T, int32_t d,
                              int32_t n_threads, std::vector<DecodedToken>& out, RescoreRecorder* recorder) {
  const auto start = Clock::now();
  const bool was_empty = out.empty();
  TransducerRun r;
  if (const transcribe_status st = begin(dec, frames, T, d, n_threads, " (rnnt)", r, nullptr)) return st;
  const bool record = recorder != nullptr && recorder->enabled && recorder->callback != nullptr;
  if (record) {
    recorder->states.clear();
    recorder->count = 0;
  }
  const int32_t V = dec.pred_vocab, blank = dec.blank_id, ms = dec.max_symbols;
  const int32_t cap = 16 * T + 1024;
  int32_t t = 0, s = 0, v = -1, it = 0, k = blank;
  bool need_pred = true;
  while (t < T && it < cap) {
    if ((it + 1) % 16 == 0 && poll_thread_abort() != 0) return TRANSCRIBE_ERR_ABORTED;
    if (!step(dec, r, need_pred, v, t)) return TRANSCRIBE_ERR_BACKEND;
    k = argmax(r.logits.data(), V);
    if (it == 0) dump_first(dec, r, v);
    ++it;
    if (k == blank) {
      s = 0;
      t += 1;
      need_pred = false;
      continue;
    }
    emit(dec, r, k, t, 1, out);
    if (record) {
      append_state(recorder->states, r.committed);
      recorder->count += 1;
    }
    v = k;
    need_pred = true;
    const int32_t s1 = s + 1;
    if (ms >= 1 && s1 >= ms) {
      s = 0;
      t += 1;
    } else {
      s = s1;
    }
  }
  const double total = ms_since(start);
  log(TRANSCRIBE_LOG_DEBUG,
      "decoder (rnnt): %d iters, %d tokens, T_enc=%d  enc_proj=%.1f ms  pred=%.1f ms  joint=%.1f ms  conf=%.1f ms  "
      "total=%.1f ms",
      it, static_cast<int>(out.size()), T, r.proj_ms, r.pred_ms, r.joint_ms, r.conf_ms, total);
  if (it >= cap && t < T) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet decoder (rnnt): hit iteration cap (%d) — pathological logits or loop bug", cap);
    return TRANSCRIBE_ERR_BACKEND;
  }
  if (record && was_empty) {
    if (k != blank && !pred_step(dec, r.graphs, v, r.committed, r.candidate)) return TRANSCRIBE_ERR_BACKEND;
    append_state(recorder->states, r.candidate);
    recorder->count += 1;
    std::vector<EmittedToken> hyp;
    hyp.reserve(out.size());
    for (const DecodedToken& tok : out) hyp.push_back({tok.token, tok.confidence, tok.frame, tok.duration});
    recorder->callback(recorder->user_data, recorder, r.enc_proj.data(), T, &hyp);
  }
  return TRANSCRIBE_OK;
}

transcribe_status decode_rnnt_stream(const ParakeetDecoder& dec, const float* frames, int32_t T, int32_t d,
                                     PredState& state, int32_t& last_token, int32_t frame_offset, int32_t n_threads,
                                     std::vector<DecodedToken>& out) {
  if (frames == nullptr || T <= 0 || d <= 0) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (dec.kind != 1) {
    log(TRANSCRIBE_LOG_ERROR,
        "parakeet decoder (rnnt-stream): streaming decode requires an RNN-T head; this model's head is not RNN-T");
    return TRANSCRIBE_ERR_NOT_IMPLEMENTED;
  }
  const size_t H = static_cast<size_t>(dec.pred_hidden), layers = dec.layers.size();
  bool shaped = state.h.size() == layers && state.c.size() == layers;
  for (size_t l = 0; shaped && l < layers; ++l) shaped = state.h[l].size() == H && state.c[l].size() == H;
  if (!shaped) {
    reset_pred_state(state, static_cast<int32_t>(layers), dec.pred_hidden);
    last_token = -1;
  }
  TransducerRun r;
  if (const transcribe_status st = begin(dec, frames, T, d, n_threads, " (rnnt-stream)", r, &state)) return st;
  const int32_t V = dec.pred_vocab, blank = dec.blank_id, ms = dec.max_symbols;
  const int32_t cap = 16 * T + 1024;
  int32_t a = 0, s = 0, v = last_token, it = 0;
  bool need_pred = true;
  while (a < T && it < cap) {
    if (!step(dec, r, need_pred, v, a)) return TRANSCRIBE_ERR_BACKEND;
    ++it;
    const int32_t k = argmax(r.logits.data(), V);
    need_pred = k != blank;
    if (k == blank) {
      s = 0;
      a += 1;
      continue;
    }
    emit(dec, r, k, frame_offset + a, 1, out);
    v = k;
    const int32_t s1 = s + 1;
    if (ms >= 1 && s1 >= ms) {
      s = 0;
      a += 1;
    } else {
      s = s1;
    }
  }
  if (a < T) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet decoder (rnnt-stream): hit iteration cap (%d)", cap);
    return TRANSCRIBE_ERR_BACKEND;
  }
  state = std::move(r.committed);
  last_token = v;
  return TRANSCRIBE_OK;
}

transcribe_status decode_ctc(const ParakeetDecoder& dec, const float* frames, int32_t T, int32_t d, int32_t,
                             std::vector<DecodedToken>& out) {
  if (frames == nullptr || T <= 0 || d <= 0) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const CtcHead& h = dec.ctc;
  if (d != h.d_enc) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet decoder (ctc): enc d_model mismatch (got %d, expected %d)", d, h.d_enc);
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  }
  const auto t0 = Clock::now();
  const int32_t n = h.n_classes;
  std::vector<float> lp(static_cast<size_t>(T) * static_cast<size_t>(n));
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, T, n, d, 1.0f, frames, d, h.weight.data(), d, 0.0f, lp.data(), n);
  for (int32_t j = 0; j < T; ++j) {
    float* row = lp.data() + static_cast<size_t>(j) * static_cast<size_t>(n);
    float m = -INFINITY;
    for (int32_t k = 0; k < n; ++k) m = std::max(m, row[k] += h.bias[static_cast<size_t>(k)]);
    double sum = 0.0;
    for (int32_t k = 0; k < n; ++k) sum += std::exp(static_cast<double>(row[k] - m));
    const float lse = m + static_cast<float>(std::log(sum));
    for (int32_t k = 0; k < n; ++k) row[k] -= lse;
  }
  const double proj_ms = ms_since(t0);
  if (debug_dump_enabled()) {
    const int64_t one = n, both[2] = {T, n};
    dump_host_f32("dec.ctc.logprobs.0", lp.data(), n, &one, 1, "decoder.ctc.logprobs.0");
    dump_host_f32("dec.ctc.logprobs", lp.data(), int64_t(T) * n, both, 2, "decoder.ctc.logprobs");
  }
  int32_t prev = -1;
  for (int32_t j = 0; j < T; ++j) {
    const float* row = lp.data() + static_cast<size_t>(j) * static_cast<size_t>(n);
    const int32_t k = argmax(row, n);
    if (k != prev && k != h.blank) out.push_back({k, std::exp(row[k]), j, 1});
    prev = k;
  }
  log(TRANSCRIBE_LOG_DEBUG, "decoder (ctc): T_enc=%d  proj=%.1f ms  emitted=%d", T, proj_ms, static_cast<int>(out.size()));
  return TRANSCRIBE_OK;
}

}  // namespace transcribe::parakeet
