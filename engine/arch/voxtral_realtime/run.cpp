// The single run: padded audio through the front end and the causal encoder, the ada scale for
// the delay, the prompt pass, then one token per audio embedding, greedily or by verifying
// proposed tokens taken from the token history.
#include <algorithm>
#include <cstring>
#include <limits>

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

const uint16_t kZero = vt::fp32_to_fp16(0.0f);
const uint16_t kNegInf = vt::fp32_to_fp16(-std::numeric_limits<float>::infinity());

// Encodes the padded samples into s.enc_host (A × H); A in n_audio.
transcribe_status encode(Session& s, const Model& m, const float* samples, int32_t n, int32_t delay, bool dump,
                         int32_t& n_audio) {
  const Hparams& hp = m.hparams;
  const int64_t S = int64_t{hp.audio_length_per_tok} * hp.hop_length;
  const std::vector<float> audio = padded_audio(samples, n, S, m.n_left_pad_tokens, delay);
  const int64_t t0 = vt::time_us();
  int bins = 0, frames = 0;
  if (const auto st = m.frontend->compute(audio.data(), audio.size(), s.mel, bins, frames, s.n_threads))
    return fail(st, "voxtral_realtime run: mel compute failed (%s)", transcribe_status_string(st));
  if (bins != hp.num_mel_bins)
    return fail(TRANSCRIBE_ERR_GGUF_LOAD, "voxtral_realtime run: mel bins %d != %d", bins, hp.num_mel_bins);
  s.mel_us = vt::time_us() - t0;
  if (!audio_lm::ensure_sched(s)) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!audio_lm::new_compute_ctx(s, 64 * kMiB))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, "voxtral_realtime: compute context allocation failed \xE2\x80\x94 out of memory.");
  const int64_t t1 = vt::time_us();
  const FullEncoderGraph g = build_encoder_graph(s.compute_ctx, m.weights, hp, frames, s.enc_flash);
  if (g.graph == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (dump) {  // kept past the computation for the dumps
    for (vt::Tensor* b : g.blocks) vt::set_output(b);
    vt::set_output(g.embedder_out);
    vt::set_output(g.enc_out);
  }
  if (!audio_lm::place(s, g.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "voxtral_realtime run: encoder graph allocation failed \xE2\x80\x94 out of memory.");
  std::vector<float> frame_major(s.mel.size());
  for (int t = 0; t < frames; ++t)
    for (int b = 0; b < bins; ++b)
      frame_major[static_cast<size_t>(t) * static_cast<size_t>(bins) + static_cast<size_t>(b)] =
          s.mel[static_cast<size_t>(b) * static_cast<size_t>(frames) + static_cast<size_t>(t)];
  vt::backend_tensor_set(g.mel_in, frame_major.data(), 0, frame_major.size() * sizeof(float));
  set_full_encoder_inputs(g.positions, g.mask, g.T, hp.enc_sliding_window);
  set_sched_threads(s.sched, s.n_threads);
  if (vt::sched_graph_compute(s.sched, g.graph) != vt::Status::Success)
    return fail(TRANSCRIBE_ERR_GGUF_LOAD, "voxtral_realtime run: encoder compute failed");
  if (dump) {
    const int64_t shape[2] = {hp.num_mel_bins, frames};
    dump_host_f32("enc.mel.in", s.mel.data(), static_cast<int64_t>(s.mel.size()), shape, 2, "frontend.mel");
    for (size_t i = 0; i < g.blocks.size(); ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "enc.block.%zu.out", i);
      dump_tensor(name, g.blocks[i], "enc.block");
    }
    dump_tensor("enc.embedder.out", g.embedder_out, "enc");
    dump_tensor("enc.out", g.enc_out, "enc");
    dump_tensor("proj.out", g.out, "proj");
  }
  s.enc_host.resize(static_cast<size_t>(g.A) * static_cast<size_t>(hp.hidden_size));
  vt::backend_tensor_get(g.out, s.enc_host.data(), 0, s.enc_host.size() * sizeof(float));
  s.encode_us = vt::time_us() - t1;
  n_audio = g.A;
  return TRANSCRIBE_OK;
}

std::vector<float> audio_rows(const Session& s, int64_t H, int32_t from, int32_t count) {
  std::vector<float> v(static_cast<size_t>(H * count), 0.0f);
  const size_t have = s.enc_host.size(), at = static_cast<size_t>(from * H);
  if (at < have) std::copy_n(s.enc_host.begin() + static_cast<std::ptrdiff_t>(at), std::min(v.size(), have - at), v.begin());
  return v;
}

transcribe_status greedy(Session& s, const Model& m, int32_t T, int32_t A, std::vector<int32_t>& out) {
  const Hparams& hp = m.hparams;
  const StepGraph g = build_step_graph(s.compute_ctx, m.weights, hp, s.kv, s.ada_scale, A, s.dec_flash);
  if (g.graph == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!audio_lm::place(s, g.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, "voxtral_realtime run: step graph allocation failed \xE2\x80\x94 out of memory.");
  std::vector<uint16_t> mask(static_cast<size_t>(A), kNegInf);
  for (int32_t j = 0; j < T; ++j) mask[static_cast<size_t>(j)] = kZero;
  int32_t cur = out.back();
  for (int32_t i = T; cur != m.eos_id; ++i) {
    if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
    mask[static_cast<size_t>(i)] = kZero;
    set_i32(g.ids, {cur});
    const auto audio = audio_rows(s, hp.hidden_size, i, 1);
    vt::backend_tensor_set(g.audio, audio.data(), 0, audio.size() * sizeof(float));
    set_i32(g.positions, {i});
    const int64_t slot = i;
    vt::backend_tensor_set(g.kv_idx, &slot, 0, sizeof slot);
    vt::backend_tensor_set(g.mask, mask.data(), 0, mask.size() * 2);
    if (vt::sched_graph_compute(s.sched, g.graph) != vt::Status::Success)
      return fail(TRANSCRIBE_ERR_GGUF_LOAD, "voxtral_realtime run: step compute failed");
    int32_t next = 0;
    vt::backend_tensor_get(g.argmax, &next, 0, sizeof next);
    if (next == m.eos_id || i + 1 >= A) break;
    out.push_back(next);
    cur = next;
  }
  return TRANSCRIBE_OK;
}

transcribe_status speculate(Session& s, const Model& m, const std::vector<int32_t>& prompt, int32_t A, int32_t d,
                            std::vector<int32_t>& out) {
  const Hparams& hp = m.hparams;
  const int32_t Tv = d + 1, H = hp.hidden_size;
  s.enc_host.resize(s.enc_host.size() + static_cast<size_t>(d) * static_cast<size_t>(H), 0.0f);
  const StepGraph g = verify(s.compute_ctx, m.weights, hp, s.kv, s.ada_scale, Tv, A, s.dec_flash);
  if (g.graph == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!audio_lm::place(s, g.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "voxtral_realtime run: verify graph allocation failed \xE2\x80\x94 out of memory.");
  Proposer hist;
  hist.seed(prompt);
  hist.history.push_back(out.back());  // the first generated token sits at index T
  int32_t cur = out.back(), i = static_cast<int32_t>(prompt.size());
  std::vector<uint16_t> mask(static_cast<size_t>(A) * static_cast<size_t>(Tv));
  std::vector<int32_t> predicted(static_cast<size_t>(Tv));
  s.verify_computations = 0;
  while (cur != m.eos_id && i < A) {
    if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
    const std::vector<int32_t> proposal = hist.propose(cur, d);
    std::vector<int32_t> ids = {cur}, pos(static_cast<size_t>(Tv));
    ids.insert(ids.end(), proposal.begin(), proposal.end());
    std::vector<int64_t> slots(static_cast<size_t>(Tv));
    for (int32_t r = 0; r < Tv; ++r) {
      pos[static_cast<size_t>(r)] = i + r;
      slots[static_cast<size_t>(r)] = std::min(i + r, A - 1);
      for (int32_t j = 0; j < A; ++j)
        mask[static_cast<size_t>(r) * static_cast<size_t>(A) + static_cast<size_t>(j)] =
            j <= std::min(i + r, A - 1) ? kZero : kNegInf;
    }
    set_i32(g.ids, ids);
    const auto audio = audio_rows(s, H, i, Tv);
    vt::backend_tensor_set(g.audio, audio.data(), 0, audio.size() * sizeof(float));
    set_i32(g.positions, pos);
    vt::backend_tensor_set(g.kv_idx, slots.data(), 0, slots.size() * sizeof(int64_t));
    vt::backend_tensor_set(g.mask, mask.data(), 0, mask.size() * 2);
    if (vt::sched_graph_compute(s.sched, g.graph) != vt::Status::Success)
      return fail(TRANSCRIBE_ERR_GGUF_LOAD, "voxtral_realtime run: verify compute failed");
    ++s.verify_computations;
    vt::backend_tensor_get(g.argmax, predicted.data(), 0, predicted.size() * sizeof(int32_t));
    int32_t matched = d;
    for (int32_t k = 0; k < d; ++k)
      if (predicted[static_cast<size_t>(k)] != proposal[static_cast<size_t>(k)] || i + k + 2 > A) {
        matched = k;
        break;
      }
    hist.last[cur] = i;
    int32_t accepted = 0, last_index = i;
    bool ended = false;
    for (int32_t k = 0; k <= matched; ++k) {
      const int32_t tok = predicted[static_cast<size_t>(k)], index = i + 1 + k;
      if (index > A - 1 || tok == m.eos_id) {  // past the last audio embedding, or the end
        ended = tok == m.eos_id || index > A - 1;
        break;
      }
      out.push_back(tok);
      hist.last[tok] = index;
      if (static_cast<size_t>(index) < hist.history.size()) hist.history[static_cast<size_t>(index)] = tok;
      else hist.history.push_back(tok);
      ++accepted;
      last_index = index;
      cur = tok;
    }
    if (ended) break;
    if (accepted == 0) {
      log(TRANSCRIBE_LOG_INFO, "voxtral_realtime spec: no commit at cur_pos=%d (n_audio=%d, predicted[0]=%d) \xE2\x80\x94 breaking",
          i, A, predicted[0]);
      break;
    }
    i = last_index;
  }
  return TRANSCRIBE_OK;
}

// With dumps on, after decoding: the prompt and the output tokens (cut or filled with id 11 to A
// entries) through one prompt pass with the scores of every position, and its stages dumped.
transcribe_status teacher_forced_dump(Session& s, const Model& m, const std::vector<int32_t>& prompt,
                                      const std::vector<int32_t>& out, int32_t A) {
  const Hparams& hp = m.hparams;
  std::vector<int32_t> ids = prompt;
  ids.insert(ids.end(), out.begin(), out.end());
  ids.resize(static_cast<size_t>(A), 11);
  const int32_t T = static_cast<int32_t>(prompt.size());
  vt::backend_buffer_clear(s.kv.buffer, 0);
  if (!audio_lm::new_compute_ctx(s, 256 * kMiB))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, "voxtral_realtime: compute context allocation failed \xE2\x80\x94 out of memory.");
  const PrefillGraph g = prefill(s.compute_ctx, m.weights, hp, s.kv, s.ada_scale, A, s.dec_flash, true);
  if (g.graph == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  for (vt::Tensor* t : g.named) vt::set_output(t);
  if (!audio_lm::place(s, g.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "voxtral_realtime run: tail-forward graph allocation failed \xE2\x80\x94 out of memory.");
  set_i32(g.input_ids, ids);
  const auto audio = audio_rows(s, hp.hidden_size, 0, A);
  vt::backend_tensor_set(g.audio, audio.data(), 0, audio.size() * sizeof(float));
  std::vector<int32_t> pos(static_cast<size_t>(A));
  for (int32_t i = 0; i < A; ++i) pos[static_cast<size_t>(i)] = i;
  set_i32(g.positions, pos);
  const auto mask = causal_lm::causal_mask(A);
  vt::backend_tensor_set(g.mask, mask.data(), 0, mask.size() * 2);
  set_sched_threads(s.sched, s.n_threads);
  if (vt::sched_graph_compute(s.sched, g.graph) != vt::Status::Success)
    return fail(TRANSCRIBE_ERR_GGUF_LOAD, "voxtral_realtime run: teacher-forced dump compute failed");
  for (const vt::Tensor* t : g.named) dump_tensor(vt::get_name(t), t, "dec");
  const int64_t V = hp.vocab_size;
  std::vector<float> row(static_cast<size_t>(V));
  for (const auto& [name, at] : {std::pair{"dec.logits_raw", T - 1}, {"dec.logits_raw.gen8", T + 7}}) {
    if (at >= A) continue;
    vt::backend_tensor_get(g.logits, row.data(), static_cast<size_t>(at) * static_cast<size_t>(V) * sizeof(float),
                           row.size() * sizeof(float));
    dump_host_f32(name, row.data(), V, &V, 1, "dec");
  }
  return TRANSCRIBE_OK;
}

}  // namespace

transcribe_status run_one(Session& s, const Model& m, const float* samples, int32_t n, int32_t delay, bool dump,
                          int32_t d, std::string& text, std::vector<int32_t>* tokens) {
  if (!m.frontend) return fail(TRANSCRIBE_ERR_INVALID_ARGUMENT, "voxtral_realtime run: model has no MelFrontend");
  const Hparams& hp = m.hparams;
  int32_t A = 0;
  if (const auto st = encode(s, m, samples, n, delay, dump, A)) return st;
  if (const auto st = update_ada_scale(s, m, delay)) return st;
  const std::vector<int32_t> prompt = build_prompt(m, delay);
  const int32_t T = static_cast<int32_t>(prompt.size());
  if (A <= T)
    return fail(TRANSCRIBE_ERR_INVALID_ARGUMENT, "voxtral_realtime run: prompt %d >= n_audio %d (clip too short)", T, A);
  if (A >= hp.max_position_embeddings)
    return fail(TRANSCRIBE_ERR_AUDIO_TOO_LONG,
                "voxtral_realtime run: clip needs %d positions > model max %d (dec_max_position, ~2.9 h). See "
                "transcribe_capabilities.max_audio_ms.",
                A + 1, hp.max_position_embeddings);
  if (A >= s.kv.n_ctx) {
    causal_lm::kv_free(s.kv);
    if (!causal_lm::kv_init(s.kv, m.backends.primary, kv_capacity_for(A), hp.n_kv_heads, hp.head_dim, hp.dec_n_layers,
                            audio_lm::kv_type_of(s)))
      return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, "voxtral_realtime run: KV cache allocation failed \xE2\x80\x94 out of memory.");
  }
  const int64_t t0 = vt::time_us();
  vt::backend_buffer_clear(s.kv.buffer, 0);
  if (!audio_lm::new_compute_ctx(s, 64 * kMiB))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, "voxtral_realtime: compute context allocation failed \xE2\x80\x94 out of memory.");
  const PrefillGraph pg = prefill(s.compute_ctx, m.weights, hp, s.kv, s.ada_scale, T, s.dec_flash, false);
  if (pg.graph == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!audio_lm::place(s, pg.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "voxtral_realtime run: prefill graph allocation failed \xE2\x80\x94 out of memory.");
  set_i32(pg.input_ids, prompt);
  const auto audio = audio_rows(s, hp.hidden_size, 0, T);
  vt::backend_tensor_set(pg.audio, audio.data(), 0, audio.size() * sizeof(float));
  std::vector<int32_t> pos(static_cast<size_t>(T));
  for (int32_t i = 0; i < T; ++i) pos[static_cast<size_t>(i)] = i;
  set_i32(pg.positions, pos);
  const auto mask = causal_lm::causal_mask(T);
  vt::backend_tensor_set(pg.mask, mask.data(), 0, mask.size() * 2);
  set_sched_threads(s.sched, s.n_threads);
  if (vt::sched_graph_compute(s.sched, pg.graph) != vt::Status::Success)
    return fail(TRANSCRIBE_ERR_GGUF_LOAD, "voxtral_realtime run: prefill compute failed");
  std::vector<int32_t> out = {audio_lm::host_argmax(pg.logits, hp.vocab_size)};
  if (!audio_lm::new_compute_ctx(s, 128 * kMiB))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, "voxtral_realtime: compute context allocation failed \xE2\x80\x94 out of memory.");
  if (out[0] != m.eos_id) {
    const auto st = d > 0 ? speculate(s, m, prompt, A, d, out) : greedy(s, m, T, A, out);
    if (st != TRANSCRIBE_OK) return st;
  }
  s.decode_us = vt::time_us() - t0;
  if (dump)
    if (const auto st = teacher_forced_dump(s, m, prompt, out, A)) return st;
  text = tokens_to_text(m, out);
  if (tokens != nullptr) *tokens = out;
  return TRANSCRIBE_OK;
}

transcribe_status run(transcribe_session* session, const float* samples, int32_t n, const transcribe_run_params* p) {
  if (session == nullptr || samples == nullptr || n <= 0 || session->model == nullptr)
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& s = *static_cast<Session*>(session);
  const Model& m = s.vmodel();
  if (m.backends.backends.empty()) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
  debug_dump_init();
  const bool dump = debug_dump_enabled();
  std::string text;
  const auto st = run_one(s, m, samples, n, m.hparams.default_num_delay_tokens, dump, proposal_count(p), text);
  if (st == TRANSCRIBE_OK) audio_lm::set_run_result(s, text, segment_end_ms(n, m.hparams.sample_rate));
  return st;
}

}  // namespace transcribe::voxtral_realtime
