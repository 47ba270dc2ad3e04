// The gigaam runs: one utterance (features, the encoder graph on the session's scheduler, the
// head on the host) and several in one zero-padded encoder pass with padding masks, falling back
// to one run per utterance when an utterance's features cannot be computed.
#include <algorithm>
#include <cstdio>
#include <numeric>

#include "backend.h"
#include "batch.h"
#include "debug_dump.h"
#include "gigaam.h"
#include "log.h"
#include "tensor/log.h"
#include "threads.h"

namespace transcribe::gigaam {
namespace {

constexpr size_t kComputeCtxBytes = size_t{4} << 20;
constexpr int32_t kWindowS = 25;

transcribe_status fail(transcribe_status st, const char* msg) {
  log(TRANSCRIBE_LOG_ERROR, "%s", msg);
  return st;
}

void warn_duration(const GigaamHparams& hp, int32_t n_samples) {
  if (hp.sample_rate < 1) return;
  const int64_t ms = static_cast<int64_t>(n_samples) * 1000 / hp.sample_rate;
  if (ms <= int64_t{kWindowS} * 1000) return;
  log(TRANSCRIBE_LOG_WARN,
      "gigaam run: audio is %.1f s, beyond the ~%d s window this model was trained on; transcription may be "
      "degraded. Split long audio into <=%d s segments. See transcribe_capabilities.max_audio_ms.",
      static_cast<double>(ms) / 1000.0, kWindowS, kWindowS);
}

// Steps shared by both runs: a fresh compute context, the graph, the scheduler and the graph's
// placement; 0 or the status with its message logged.
transcribe_status prepare_graph(GigaamSession& s, const GigaamModel& m, int32_t T, int32_t B, bool padded,
                                GigaamEncoderOutputs& g) {
  if (const auto st = renew_compute_context(s, kComputeCtxBytes, "gigaam")) return st;
  g = build_encoder_graph(s.compute_ctx, m.weights, m.hparams, T, m.backend_name.c_str(), B, padded);
  if (g.mel_in == nullptr || g.out == nullptr || g.graph == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  return place_encoder_graph(s, const_cast<GigaamModel&>(m).backends, g.graph, 8192, "gigaam");
}

void upload_positions(const GigaamEncoderOutputs& g) {
  if (g.positions == nullptr) return;
  std::vector<int32_t> pos(static_cast<size_t>(g.positions->ne[0]));
  std::iota(pos.begin(), pos.end(), 0);
  vt::backend_tensor_set(g.positions, pos.data(), 0, pos.size() * sizeof(int32_t));
}

void dump_encoder(const GigaamEncoderOutputs& g) {
  if (!debug_dump_enabled()) return;
  dump_tensor("enc.subsample.out", g.subsample_out, "encoder.subsample");
  dump_tensor("enc.block.0.after_attn", g.block0_after_attn, "encoder.block.0");
  dump_tensor("enc.block.0.after_conv", g.block0_after_conv, "encoder.block.0");
  dump_tensor("enc.block.0.out", g.block0_out, "encoder.block.0");
  char name[32];
  if (g.mid_index >= 0 && g.mid_out != nullptr) {
    std::snprintf(name, sizeof name, "enc.block.%d.out", g.mid_index);
    dump_tensor(name, g.mid_out, "encoder.block.mid");
  }
  if (g.last_index >= 0 && g.last_out != nullptr) {
    std::snprintf(name, sizeof name, "enc.block.%d.out", g.last_index);
    dump_tensor(name, g.last_out, "encoder.block.last");
  }
  dump_tensor("enc.out", g.out, "encoder.out");
}

bool usable(const transcribe_session* s) {
  return s != nullptr && s->model != nullptr && !static_cast<const GigaamModel*>(s->model)->backends.backends.empty();
}

}  // namespace

transcribe_status run(transcribe_session* session, const float* samples, int32_t n_samples,
                      const transcribe_run_params* /*params*/) {
  if (!usable(session) || samples == nullptr || n_samples < 1) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& s = *static_cast<GigaamSession*>(session);
  const GigaamModel& m = s.gmodel();
  const GigaamHparams& hp = m.hparams;
  if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
  debug_dump_init();
  warn_duration(hp, n_samples);
  const int64_t t0 = vt::time_us();
  int32_t frames = 0;
  if (const auto st = compute_log_mel(m.frontend, samples, n_samples, s.mel, frames)) return st;
  s.mel_us = vt::time_us() - t0;
  if (debug_dump_enabled()) {
    const int64_t shape[2] = {hp.num_mels, frames};
    dump_host_f32("frontend.mel.out", s.mel.data(), static_cast<int64_t>(s.mel.size()), shape, 2, "frontend.mel");
  }
  GigaamEncoderOutputs g;
  if (const auto st = prepare_graph(s, m, frames, 1, false, g)) return st;
  vt::backend_tensor_set(g.mel_in, s.mel.data(), 0, vt::nbytes(g.mel_in));
  dump_tensor("enc.mel.in", g.mel_in, "encoder.mel");
  upload_positions(g);
  // The session's thread count goes to the back ends here as in the batched run.
  set_sched_threads(s.sched, s.n_threads);
  const int64_t t1 = vt::time_us();
  if (vt::sched_graph_compute(s.sched, g.graph) != vt::Status::Success)
    return fail(TRANSCRIBE_ERR_GGUF_LOAD, "gigaam: graph_compute failed");
  s.encode_us = vt::time_us() - t1;
  dump_encoder(g);
  if (g.encoded == nullptr) return fail(TRANSCRIBE_ERR_GGUF_LOAD, "gigaam: rnnt.encoded missing");
  const int32_t T2 = static_cast<int32_t>(g.encoded->ne[1]), D = static_cast<int32_t>(g.encoded->ne[0]);
  s.encoded.resize(static_cast<size_t>(T2) * static_cast<size_t>(D));
  vt::backend_tensor_get(g.encoded, s.encoded.data(), 0, s.encoded.size() * sizeof(float));
  if (hp.head == HeadKind::Rnnt && debug_dump_enabled()) {
    const int64_t shape[2] = {T2, D};
    dump_host_f32("rnnt.encoded", s.encoded.data(), static_cast<int64_t>(s.encoded.size()), shape, 2,
                  "decoder.rnnt.encoded");
  }
  return decode_encoded(s, m, s.encoded.data(), T2, D, -1);
}

transcribe_status run_batch_encode(GigaamSession& s, const GigaamModel& m, const std::vector<std::vector<float>>& feats,
                                   const std::vector<int>& frames, int32_t n_mels, int32_t T, int64_t feature_us) {
  const int32_t B = static_cast<int32_t>(feats.size());
  const bool padded = B > 1 && std::any_of(frames.begin(), frames.end(), [&](int n) { return n < T; });
  pack_batch_rows(s.mel, feats, frames, n_mels, T);
  GigaamEncoderOutputs g;
  if (const auto st = prepare_graph(s, m, T, B, padded, g)) return st;
  vt::backend_tensor_set(g.mel_in, s.mel.data(), 0, vt::nbytes(g.mel_in));
  if (g.encoded == nullptr || g.encoded->ne[0] < 1 || g.encoded->ne[1] < 1) return TRANSCRIBE_ERR_GGUF_LOAD;
  const int32_t D = static_cast<int32_t>(g.encoded->ne[0]), T2 = static_cast<int32_t>(g.encoded->ne[1]);
  std::vector<int> lengths(static_cast<size_t>(B), T2);
  if (padded) {
    for (int32_t b = 0; b < B; ++b)
      lengths[static_cast<size_t>(b)] = std::min((frames[static_cast<size_t>(b)] - 1) / 4 + 1, T2);
    fill_batch_mask(g.attn_pad_mask, lengths, T2, B);
    fill_batch_mask_alt(g.conv_pad_mask, lengths, T2, B);
    fill_subsample_mask(B, frames, g.mask_s1, 1);
    fill_subsample_mask(B, frames, g.mask_s2, 2);
  }
  upload_positions(g);
  set_sched_threads(s.sched, s.n_threads);
  const int64_t t0 = vt::time_us();
  if (vt::sched_graph_compute(s.sched, g.graph) != vt::Status::Success)
    return fail(TRANSCRIBE_ERR_GGUF_LOAD, "gigaam run_batch: graph_compute failed");
  const int64_t encode_us = vt::time_us() - t0;
  const size_t per = static_cast<size_t>(T2) * static_cast<size_t>(D);
  s.encoded.resize(per * static_cast<size_t>(B));
  vt::backend_tensor_get(g.encoded, s.encoded.data(), 0, s.encoded.size() * sizeof(float));
  return run_batch_per_utterance(s, B, s.encoded.data(), per, encode_us, feature_us, [&](int b, const float* x) {
    return decode_encoded(s, m, x, lengths[static_cast<size_t>(b)], D, b);
  });
}

transcribe_status run_batch(transcribe_session* session, const float* const* samples, const int32_t* counts,
                            int32_t count, const transcribe_run_params* params) {
  if (!usable(session) || samples == nullptr || counts == nullptr || count < 1) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& s = *static_cast<GigaamSession*>(session);
  const GigaamModel& m = s.gmodel();
  debug_dump_init();
  const size_t n = static_cast<size_t>(count);
  std::vector<std::vector<float>> feats(n);
  std::vector<int> frames(n, 0);
  const int64_t t0 = vt::time_us();
  const bool all = parallel_for(count, s.n_threads, [&](int32_t i) {
    const size_t u = static_cast<size_t>(i);
    if (samples[u] == nullptr || counts[u] < 1) return false;
    int32_t f = 0;
    if (compute_log_mel(m.frontend, samples[u], counts[u], feats[u], f) != TRANSCRIBE_OK || f < 1) return false;
    frames[u] = f;
    return true;
  });
  if (!all) {
    for (size_t i = 0; i < n; ++i) {
      if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
      s.clear_result();
      const bool has = samples[i] != nullptr && counts[i] >= 1;
      const transcribe_status st =
          has ? run(&s, samples[i], counts[i], params) : static_cast<transcribe_status>(TRANSCRIBE_ERR_INVALID_ARGUMENT);
      UtteranceResult r = has ? take_utterance_result(s, st) : UtteranceResult{};
      r.status = st;
      s.batch_results.push_back(std::move(r));
    }
    return TRANSCRIBE_OK;
  }
  const int64_t feature_us = vt::time_us() - t0;
  for (size_t i = 0; i < n; ++i) warn_duration(m.hparams, counts[i]);
  const int32_t T = *std::max_element(frames.begin(), frames.end());
  return run_batch_encode(s, m, feats, frames, m.hparams.num_mels, T, feature_us);
}

}  // namespace transcribe::gigaam
