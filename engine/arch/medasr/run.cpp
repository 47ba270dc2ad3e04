// The medasr runs: one utterance (features, the encoder graph on the session's scheduler, greedy
// CTC on the host) and several in one padded encoder pass, falling back to one run per utterance
// when an utterance's features cannot be computed.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "backend.h"
#include "batch.h"
#include "debug_dump.h"
#include "log.h"
#include "medasr.h"
#include "tensor/log.h"
#include "threads.h"

namespace transcribe::medasr {
namespace {

constexpr const char* kFamily = "medasr";
constexpr size_t kComputeCtxBytes = size_t{4} << 20;
constexpr size_t kGraphNodes = 8192;

transcribe_status fail(transcribe_status st, const char* msg, auto... args) {
  log(TRANSCRIBE_LOG_ERROR, msg, args...);
  return st;
}

bool usable(const transcribe_session* s) {
  return s != nullptr && s->model != nullptr && !static_cast<const MedAsrModel*>(s->model)->backends.backends.empty();
}

double seconds_of(const MedAsrParams& p, int32_t t_enc) {
  return static_cast<double>(t_enc) * static_cast<double>(ms_per_encoder_frame(p)) / 1000.0;
}

// Frame-major features of one utterance; false when the front end fails or gives no frame.
transcribe_status features_of(const MelFrontend& fe, const float* samples, int32_t n, int threads,
                              std::vector<float>& out, int32_t& frames) {
  std::vector<float> by_mel;
  int mels = 0, T = 0;
  if (const auto st = fe.compute(samples, static_cast<size_t>(n), by_mel, mels, T, threads)) return st;
  frames = T;
  out.resize(static_cast<size_t>(mels) * static_cast<size_t>(T));
  for (int c = 0; c < mels; ++c)
    for (int t = 0; t < T; ++t)
      out[static_cast<size_t>(t) * static_cast<size_t>(mels) + static_cast<size_t>(c)] =
          by_mel[static_cast<size_t>(c) * static_cast<size_t>(T) + static_cast<size_t>(t)];
  return TRANSCRIBE_OK;
}

transcribe_status shape_mismatch(const MedAsrParams& p, int32_t t_enc) {
  return fail(TRANSCRIBE_ERR_GGUF_LOAD, "medasr: ctc_logits shape mismatch (vocab=%d T_enc=%d)", p.ctc_vocab_size,
              t_enc);
}

// A fresh context, the graph for N utterances of T frames, and its placement on the scheduler.
transcribe_status prepare(MedAsrSession& s, int32_t T, int32_t N, bool lengths_differ, MedAsrGraph& g) {
  const MedAsrModel& m = s.mmodel();
  if (const auto st = renew_compute_context(s, kComputeCtxBytes, kFamily)) return st;
  g = build_encoder_graph(s.compute_ctx, m.weights, m.params, T, m.backend_name.c_str(), N, lengths_differ);
  if (g.mel_in == nullptr || g.ctc_logits_raw == nullptr || g.graph == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  return place_encoder_graph(s, const_cast<MedAsrModel&>(m).backends, g.graph, kGraphNodes, kFamily);
}

// "mel.in", "enc.positions" and the folded batch norms.
void set_inputs(const MedAsrModel& m, const MedAsrGraph& g, const float* mel) {
  vt::backend_tensor_set(g.mel_in, mel, 0, vt::nbytes(g.mel_in));
  if (g.positions != nullptr) {
    std::vector<int32_t> pos(static_cast<size_t>(g.positions->ne[0]));
    std::iota(pos.begin(), pos.end(), 0);
    vt::backend_tensor_set(g.positions, pos.data(), 0, pos.size() * sizeof(int32_t));
  }
  for (size_t i = 0; i < g.bn_scale.size(); ++i) {
    vt::backend_tensor_set(g.bn_scale[i], m.bn_scale[i].data(), 0, vt::nbytes(g.bn_scale[i]));
    vt::backend_tensor_set(g.bn_shift[i], m.bn_shift[i].data(), 0, vt::nbytes(g.bn_shift[i]));
  }
}

void dump_encoder(const MedAsrGraph& g) {
  if (!debug_dump_enabled()) return;
  dump_tensor("enc.subsampling.out", g.subsampling_out, "encoder.subsampling");
  dump_tensor("enc.block.0.post_ff1", g.post_ff1, "encoder.block.0");
  dump_tensor("enc.block.0.post_attn", g.post_attn, "encoder.block.0");
  dump_tensor("enc.block.0.post_conv", g.post_conv, "encoder.block.0");
  dump_tensor("enc.block.0.post_ff2", g.post_ff2, "encoder.block.0");
  for (const vt::Tensor* t : g.block_out) dump_tensor(t->name, t, "encoder.block");
  dump_tensor("enc.out_norm.out", g.out_norm, "encoder.out_norm");
  dump_tensor("enc.ctc_logits", g.ctc_logits, "encoder.ctc_logits");
}

// The encoder output of `n` utterances as host arrays "dec.enc_out" (single) or "dec.enc_out.b<i>".
void dump_enc_out(MedAsrSession& s, const MedAsrGraph& g, const std::vector<int32_t>& t_enc, bool single) {
  if (!debug_dump_enabled() || g.out_norm == nullptr) return;
  const int64_t H = g.out_norm->ne[0], T = g.out_norm->ne[1];
  s.enc_out.resize(static_cast<size_t>(vt::nelements(g.out_norm)));
  vt::backend_tensor_get(g.out_norm, s.enc_out.data(), 0, s.enc_out.size() * sizeof(float));
  for (size_t i = 0; i < t_enc.size(); ++i) {
    const std::string name = single ? "dec.enc_out" : "dec.enc_out.b" + std::to_string(i);
    const int64_t shape[2] = {t_enc[i], H};
    dump_host_f32(name.c_str(), s.enc_out.data() + static_cast<size_t>(i) * static_cast<size_t>(T * H),
                  int64_t{t_enc[i]} * H, shape, 2, "decoder.enc_out");
  }
}

// The logits of the graph's N utterances into the session; false when their shape is not the head's.
bool copy_logits(MedAsrSession& s, const MedAsrGraph& g) {
  const MedAsrParams& p = s.mmodel().params;
  const vt::Tensor* t = g.ctc_logits_raw;
  if (t->ne[0] != p.ctc_vocab_size || t->ne[1] < 1) {
    shape_mismatch(p, static_cast<int32_t>(t->ne[1]));
    return false;
  }
  s.logits.resize(static_cast<size_t>(vt::nelements(t)));
  vt::backend_tensor_get(t, s.logits.data(), 0, s.logits.size() * sizeof(float));
  return true;
}

}  // namespace

transcribe_status run(transcribe_session* session, const float* samples, int32_t n_samples,
                      const transcribe_run_params* /*params*/) {
  if (!usable(session) || samples == nullptr || n_samples < 1) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& s = *static_cast<MedAsrSession*>(session);
  const MedAsrModel& m = s.mmodel();
  const MedAsrParams& p = m.params;
  if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
  debug_dump_init();
  const int64_t t0 = vt::time_us();
  int32_t T = 0;
  if (const auto st = features_of(*m.frontend, samples, n_samples, s.n_threads, s.features, T)) return st;
  s.mel_us = vt::time_us() - t0;
  if (T < 1) return TRANSCRIBE_ERR_GGUF_LOAD;
  // Too few frames for one output of the two convolutions: no graph is built.
  const int32_t t_enc = encoder_frames(T, p.sub_kernel);
  if (t_enc < 1) return shape_mismatch(p, 0);
  if (p.max_pos_emb < t_enc)
    log(TRANSCRIBE_LOG_WARN,
        "medasr run: audio is %.1f s (%d encoder frames), beyond the %d-frame RoPE range this model was trained on; "
        "transcription may be degraded past this point. See transcribe_capabilities.max_audio_ms.",
        seconds_of(p, t_enc), t_enc, p.max_pos_emb);
  s.ctc_logits = nullptr;
  MedAsrGraph g;
  if (const auto st = prepare(s, T, 1, false, g)) return st;
  set_inputs(m, g, s.features.data());
  dump_tensor("mel.in", g.mel_in, "encoder.mel");
  set_sched_threads(s.sched, s.n_threads);
  const int64_t t1 = vt::time_us();
  if (vt::sched_graph_compute(s.sched, g.graph) != vt::Status::Success)
    return fail(TRANSCRIBE_ERR_GGUF_LOAD, "medasr: graph_compute failed");
  s.encode_us = vt::time_us() - t1;
  dump_encoder(g);
  dump_enc_out(s, g, {t_enc}, true);
  s.ctc_logits = g.ctc_logits_raw;
  if (!copy_logits(s, g)) return TRANSCRIBE_ERR_GGUF_LOAD;
  return decode_utterance(s, s.logits.data(), static_cast<int32_t>(g.ctc_logits_raw->ne[1]));
}

transcribe_status run_batch(transcribe_session* session, const float* const* samples, const int32_t* counts,
                            int32_t count, const transcribe_run_params* params) {
  if (!usable(session) || samples == nullptr || counts == nullptr || count < 1) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& s = *static_cast<MedAsrSession*>(session);
  const MedAsrModel& m = s.mmodel();
  const MedAsrParams& p = m.params;
  debug_dump_init();
  const size_t n = static_cast<size_t>(count);
  std::vector<std::vector<float>> feats(n);
  std::vector<int32_t> frames(n, 0);
  const int64_t t0 = vt::time_us();
  const bool all = parallel_for(count, s.n_threads, [&](int32_t i) {
    const size_t u = static_cast<size_t>(i);
    if (samples[u] == nullptr || counts[u] < 1) return false;
    return features_of(*m.frontend, samples[u], counts[u], 1, feats[u], frames[u]) == TRANSCRIBE_OK && frames[u] > 0;
  });
  if (!all)
    return run_batch_single_runs(s, samples, counts, count, [&](const float* x, int32_t n_x) {
      return run(&s, x, n_x, params);
    });
  const int64_t feature_us = vt::time_us() - t0;
  const int32_t T = *std::max_element(frames.begin(), frames.end());
  const bool differ = std::any_of(frames.begin(), frames.end(), [&](int32_t f) { return f != T; });
  const int32_t t_max = encoder_frames(T, p.sub_kernel);
  if (t_max < 1) return shape_mismatch(p, 0);
  const int64_t M = p.fe.num_mels;
  s.features.assign(n * static_cast<size_t>(T) * static_cast<size_t>(M), 0.0f);
  for (size_t i = 0; i < n; ++i)
    std::copy(feats[i].begin(), feats[i].end(), s.features.begin() + static_cast<std::ptrdiff_t>(i * static_cast<size_t>(T * M)));
  MedAsrGraph g;
  if (const auto st = prepare(s, T, count, differ, g)) return st;
  set_inputs(m, g, s.features.data());
  std::vector<int32_t> t_enc(n);
  for (size_t i = 0; i < n; ++i) {
    t_enc[i] = encoder_frames(frames[i], p.sub_kernel);
    if (t_enc[i] > p.max_pos_emb)
      log(TRANSCRIBE_LOG_WARN,
          "medasr run: utterance %d: audio is %.1f s (%d encoder frames), beyond the %d-frame RoPE range this model "
          "was trained on; transcription may be degraded past this point. See transcribe_capabilities.max_audio_ms.",
          static_cast<int>(i), seconds_of(p, t_enc[i]), t_enc[i], p.max_pos_emb);
  }
  if (differ) {
    const std::vector<int> lengths(t_enc.begin(), t_enc.end());
    fill_batch_mask(g.attn_pad_mask, lengths, t_max, count);
    fill_batch_mask_alt(g.conv_pad_mask, lengths, t_max, count);
  }
  set_sched_threads(s.sched, s.n_threads);
  const int64_t t1 = vt::time_us();
  if (vt::sched_graph_compute(s.sched, g.graph) != vt::Status::Success)
    return fail(TRANSCRIBE_ERR_GGUF_LOAD, "medasr run_batch: graph_compute failed");
  const int64_t encode_us = vt::time_us() - t1;
  dump_enc_out(s, g, t_enc, false);
  if (!copy_logits(s, g)) return TRANSCRIBE_ERR_GGUF_LOAD;
  const size_t per = static_cast<size_t>(p.ctc_vocab_size) * static_cast<size_t>(g.ctc_logits_raw->ne[1]);
  return run_batch_per_utterance(s, count, s.logits.data(), per, encode_us, feature_us, [&](int i, const float* x) {
    return decode_utterance(s, x, t_enc[static_cast<size_t>(i)]);
  });
}

}  // namespace transcribe::medasr
