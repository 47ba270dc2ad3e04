// The sensevoice runs: one utterance (front end, encoder, greedy CTC) and a batch (front ends in
// parallel, then one padded encoder pass for all; utterance by utterance when one of them cannot
// be featurised).
#include <algorithm>
#include <cstdio>
#include <string>

#include "batch.h"
#include "debug_dump.h"
#include "decode.h"
#include "encode.h"
#include "log.h"
#include "row.h"
#include "sanm.h"
#include "tensor/log.h"
#include "threads.h"

namespace transcribe::sensevoice {
namespace {

constexpr transcribe_status kFail = TRANSCRIBE_ERR_GGUF_LOAD;
constexpr transcribe_status kOom = TRANSCRIBE_ERR_OUT_OF_MEMORY;
constexpr size_t kComputeCtxBytes = size_t{8} << 20;
constexpr int kSchedNodes = 8192;
constexpr int kWindowSeconds = 30;
constexpr double kWindowMs = kWindowSeconds * 1000.0;

bool ready(transcribe_session* s) {
  if (s == nullptr || s->model == nullptr) return false;
  const SenseVoiceModel& m = static_cast<SenseVoiceSession*>(s)->smodel();
  return !m.backends.backends.empty() && m.backends.primary != nullptr && m.frontend != nullptr;
}

double duration_ms(const SenseVoiceModel& m, int32_t n) {
  return static_cast<double>(n) * 1000.0 / m.hparams.sample_rate;
}

const char* language_of(const transcribe_run_params* p) { return p != nullptr ? p->language : nullptr; }

void dump_graph(const EncoderGraph& g) {
  dump_tensor("enc.embed.out", g.embed_out, "encoder.embed");
  dump_tensor("enc.tp_norm", g.enc_out, "encoder.out");
  dump_tensor("ctc.log_probs", g.log_probs, "ctc.log_probs");
}

// The utterance's stacked frames; false when there are none.
bool featurise(const SenseVoiceModel& m, const float* samples, int32_t n, std::vector<float>& out, int& T) {
  T = m.frontend->compute(samples, static_cast<size_t>(n), out);
  return T > 0;
}

transcribe_status run_one(SenseVoiceSession& s, const float* samples, int32_t n, const transcribe_run_params* p) {
  const SenseVoiceModel& m = s.smodel();
  if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
  debug_dump_init();
  s.clear_result();
  s.mel_us = s.encode_us = s.decode_us = 0;
  if (duration_ms(m, n) > kWindowMs)
    log(TRANSCRIBE_LOG_WARN,
        "sensevoice run: audio is %.1f s, beyond the ~%d s window this model was trained on; accuracy may degrade "
        "and memory use grows quadratically. Split long audio into <=%d s segments (e.g. with VAD). See "
        "transcribe_capabilities.max_audio_ms.",
        duration_ms(m, n) / 1000.0, kWindowSeconds, kWindowSeconds);
  const int64_t t0 = vt::time_us();
  int T = 0;
  const bool featurised = featurise(m, samples, n, s.features, T);
  s.mel_us = vt::time_us() - t0;
  if (!featurised) {
    log(TRANSCRIBE_LOG_ERROR, "sensevoice run: input too short for kaldi fbank (n_samples=%d \xE2\x86\x92 T_lfr=0)", n);
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  }
  EncodeRequest r;
  r.features = s.features.data();
  r.T = T;
  r.lid_row = language_prefix_id(m.hparams, language_of(p));
  r.textnorm_row = textnorm_prefix_id(m.hparams, p);
  r.compute_failed = "sensevoice run: graph compute failed (%d)";
  EncoderGraph g;
  const int64_t t1 = vt::time_us();
  if (const auto st = encode(s, r, g)) return st;
  s.encode_us = vt::time_us() - t1;
  dump_graph(g);
  const int32_t frames = T + kPrefixFrames;
  s.log_probs.resize(static_cast<size_t>(m.vocab_size) * static_cast<size_t>(frames));
  vt::backend_tensor_get(g.log_probs, s.log_probs.data(), 0, s.log_probs.size() * sizeof(float));
  ctc_decode_utterance(s, m, p, s.log_probs.data(), frames, m.vocab_size, language_of(p), n);
  return TRANSCRIBE_OK;
}

transcribe_status run_serial(SenseVoiceSession& s, const float* const* samples, const int32_t* counts, int32_t n,
                             const transcribe_run_params* p) {
  for (int32_t i = 0; i < n; ++i) {
    if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
    if (samples[i] == nullptr || counts[i] < 1) {
      UtteranceResult empty;
      empty.status = TRANSCRIBE_ERR_INVALID_ARGUMENT;
      s.batch_results.push_back(std::move(empty));
      continue;
    }
    const transcribe_status st = run_one(s, samples[i], counts[i], p);
    s.batch_results.push_back(take_utterance_result(s, static_cast<int32_t>(st)));
  }
  return TRANSCRIBE_OK;
}

transcribe_status run_batch_encode(SenseVoiceSession& s, const std::vector<std::vector<float>>& feats,
                                   const std::vector<int>& frames, const int32_t* counts, int32_t n,
                                   const transcribe_run_params* p, int64_t mel_us) {
  const SenseVoiceModel& m = s.smodel();
  const int I = m.hparams.d_input, V = m.vocab_size;
  const int T_max = *std::max_element(frames.begin(), frames.end());
  const bool padded = std::any_of(frames.begin(), frames.end(), [&](int t) { return t != T_max; });
  for (int32_t i = 0; i < n; ++i)
    if (duration_ms(m, counts[i]) > kWindowMs)
      log(TRANSCRIBE_LOG_WARN,
          "sensevoice run: utterance %d: audio is %.1f s, beyond the ~%d s window this model was trained on; accuracy "
          "may degrade and memory use grows quadratically. Split long audio into <=%d s segments (e.g. with VAD). "
          "See transcribe_capabilities.max_audio_ms.",
          i, duration_ms(m, counts[i]) / 1000.0, kWindowSeconds, kWindowSeconds);
  // Each utterance's frames are one row of T_i × I values.
  std::vector<int> lengths(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) lengths[static_cast<size_t>(i)] = frames[static_cast<size_t>(i)] * I;
  pack_batch_rows(s.features, feats, lengths, 1, T_max * I);
  std::vector<int> spans(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) spans[static_cast<size_t>(i)] = frames[static_cast<size_t>(i)] + kPrefixFrames;
  EncodeRequest r;
  r.features = s.features.data();
  r.T = T_max;
  r.B = n;
  r.lengths = padded ? &spans : nullptr;
  r.lid_row = language_prefix_id(m.hparams, language_of(p));
  r.textnorm_row = textnorm_prefix_id(m.hparams, p);
  r.compute_failed = "sensevoice run_batch: graph compute failed (%d)";
  EncoderGraph g;
  const int64_t t0 = vt::time_us();
  if (const auto st = encode(s, r, g)) return st;
  const int64_t encode_us = vt::time_us() - t0;
  const size_t per_utterance = static_cast<size_t>(V) * static_cast<size_t>(T_max + kPrefixFrames);
  s.log_probs.resize(per_utterance * static_cast<size_t>(n));
  vt::backend_tensor_get(g.log_probs, s.log_probs.data(), 0, s.log_probs.size() * sizeof(float));
  const auto finish = [&](int i, const float* lp) -> transcribe_status {
    const int32_t span = spans[static_cast<size_t>(i)];
    if (debug_dump_enabled()) {
      const std::string name = "ctc.log_probs.b" + std::to_string(i);
      const int64_t shape[] = {span, V};
      dump_host_f32(name.c_str(), lp, int64_t{span} * V, shape, 2, "ctc.log_probs");
    }
    ctc_decode_utterance(s, m, p, lp, span, V, language_of(p), counts[i]);
    return TRANSCRIBE_OK;
  };
  return run_batch_per_utterance(s, n, s.log_probs.data(), per_utterance, encode_us, mel_us, finish);
}

}  // namespace

transcribe_status encode(SenseVoiceSession& s, const EncodeRequest& r, EncoderGraph& g) {
  const SenseVoiceModel& m = s.smodel();
  if (s.compute_ctx) vt::free(s.compute_ctx);
  s.compute_ctx = vt::init({kComputeCtxBytes, nullptr, true});
  if (s.compute_ctx == nullptr) {
    log(TRANSCRIBE_LOG_ERROR,
        "sensevoice run: compute context allocation failed \xE2\x80\x94 out of memory. Split long audio into shorter "
        "segments (see transcribe_capabilities.max_audio_ms).");
    return kOom;
  }
  g = build_encoder_graph(s.compute_ctx, m.weights, m.hparams, r.T, r.B, r.lengths != nullptr);
  if (g.graph == nullptr || g.log_probs == nullptr) return kFail;
  if (s.sched == nullptr) {
    auto& list = s.smodel().backends.backends;
    s.sched = vt::sched_new(list.data(), static_cast<int>(list.size()), kSchedNodes, false, true);
    if (s.sched == nullptr) {
      log(TRANSCRIBE_LOG_ERROR,
          "sensevoice run: scheduler allocation failed \xE2\x80\x94 out of memory. Split long audio into shorter "
          "segments (see transcribe_capabilities.max_audio_ms).");
      return kOom;
    }
  }
  vt::sched_reset(s.sched);
  if (!vt::sched_alloc_graph(s.sched, g.graph)) {
    log(TRANSCRIBE_LOG_ERROR,
        "sensevoice run: encoder graph allocation failed \xE2\x80\x94 out of memory. Split long audio into shorter "
        "segments (see transcribe_capabilities.max_audio_ms).");
    return kOom;
  }
  const int64_t I = m.hparams.d_input, S = int64_t{r.T} + kPrefixFrames;
  vt::backend_tensor_set(g.features, r.features, 0, static_cast<size_t>(I * r.T * r.B) * sizeof(float));
  const int32_t event_emo[] = {kEventRow, kEmotionRow};
  vt::backend_tensor_set(g.lid_idx, &r.lid_row, 0, sizeof(int32_t));
  vt::backend_tensor_set(g.event_emo_idx, event_emo, 0, sizeof event_emo);
  vt::backend_tensor_set(g.textnorm_idx, &r.textnorm_row, 0, sizeof(int32_t));
  vt::Tensor* pe = vt::graph_get_tensor(g.graph, "pe.in");
  if (pe == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "sensevoice run: pe.in not found in graph");
    return kFail;
  }
  sinusoidal_table(s.pe, static_cast<int>(I), static_cast<int>(S));
  vt::backend_tensor_set(pe, s.pe.data(), 0, s.pe.size() * sizeof(float));
  if (r.lengths != nullptr) {
    fill_batch_mask(g.attn_mask, *r.lengths, static_cast<int>(S), r.B);
    fill_batch_mask_alt(g.conv_mask, *r.lengths, static_cast<int>(S), r.B);
  }
  set_sched_threads(s.sched, s.n_threads);
  const vt::Status st = vt::sched_graph_compute(s.sched, g.graph);
  if (st != vt::Status::Success) {
    log(TRANSCRIBE_LOG_ERROR, r.compute_failed, static_cast<int>(st));
    return kFail;
  }
  return TRANSCRIBE_OK;
}

transcribe_status run(transcribe_session* s, const float* samples, int32_t n, const transcribe_run_params* p) {
  if (samples == nullptr || n < 1 || !ready(s)) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  return run_one(*static_cast<SenseVoiceSession*>(s), samples, n, p);
}

transcribe_status run_batch(transcribe_session* s, const float* const* samples, const int32_t* counts, int32_t n,
                            const transcribe_run_params* p) {
  if (samples == nullptr || counts == nullptr || n < 1 || !ready(s)) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& ss = *static_cast<SenseVoiceSession*>(s);
  const SenseVoiceModel& m = ss.smodel();
  debug_dump_init();
  std::vector<std::vector<float>> feats(static_cast<size_t>(n));
  std::vector<int> frames(static_cast<size_t>(n), 0);
  const int64_t t0 = vt::time_us();
  const bool all = parallel_for(n, ss.n_threads, [&](int32_t i) {
    const size_t u = static_cast<size_t>(i);
    return samples[i] != nullptr && counts[i] > 0 && featurise(m, samples[i], counts[i], feats[u], frames[u]);
  });
  const int64_t mel_us = vt::time_us() - t0;
  if (!all) return run_serial(ss, samples, counts, n, p);
  return run_batch_encode(ss, feats, frames, counts, n, p, mel_us);
}

}  // namespace transcribe::sensevoice
