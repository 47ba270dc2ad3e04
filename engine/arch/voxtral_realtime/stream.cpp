// The stream: audio fed in pieces of any size becomes mel frames, embedder frames, encoder frames
// and audio embeddings incrementally (four mel frames of overlap, the convolutions' left context in
// two small caches, the encoder's keys and values in the 1536-slot ring), and the decoder advances
// one position per available audio embedding, as many positions behind the audio as the stream has
// delay tokens. After every pass the whole transcript so far is the session's one text and segment.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "arch.h"
#include "debug_dump.h"
#include "env.h"
#include "model.h"
#include "tensor/fp16.h"
#include "tensor/sched.h"
#include "transcribe_voxtral_realtime.h"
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

std::vector<int32_t> positions(int64_t first, int64_t n) {
  std::vector<int32_t> p(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) p[static_cast<size_t>(i)] = static_cast<int32_t>(first + i);
  return p;
}

int64_t rate_of(const Model& m) { return m.hparams.sample_rate < 2 ? 1 : m.hparams.sample_rate; }

// The session's model with its backends, or null.
Session* stream_session(transcribe_session* session) {
  if (session == nullptr || session->model == nullptr) return nullptr;
  auto* s = static_cast<Session*>(session);
  return s->vmodel().backends.backends.empty() ? nullptr : s;
}

// The extension's checks: no extension passes; 14 for a short record, 1 for another kind, a delay
// other than −1, 1 … 15 or 30, or an interval below −1. `delay` and `interval` get the settings.
transcribe_status check_ext(const Model& m, const transcribe_stream_params* sp, int32_t& delay, int32_t& interval) {
  delay = m.hparams.default_num_delay_tokens;
  interval = kDefaultIntervalMs;
  const transcribe_ext_header* ext = sp != nullptr ? sp->ext : nullptr;
  if (ext == nullptr) return TRANSCRIBE_OK;
  if (const auto st = transcribe_ext_check(ext, fourcc("VRST"), sizeof(transcribe_voxtral_realtime_stream_ext)))
    return st;
  const auto* e = reinterpret_cast<const transcribe_voxtral_realtime_stream_ext*>(ext);
  const int32_t d = e->num_delay_tokens;
  if (!(d == -1 || d == 30 || (d >= 1 && d <= 15)) || e->process_interval_ms < -1) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (d >= 0) delay = d;
  if (e->process_interval_ms >= 0) interval = e->process_interval_ms;
  return TRANSCRIBE_OK;
}

void clear_state(Session& s, const Model& m) {
  const int32_t delay = s.st.delay, interval = s.st.interval_ms;
  s.st = StreamState{};
  s.st.delay = delay;
  s.st.interval_ms = interval;
  s.st.conv0_cache.assign(static_cast<size_t>(2 * m.hparams.num_mel_bins), 0.0f);
  s.st.conv1_cache.assign(static_cast<size_t>(m.hparams.enc_d_model), 0.0f);
  s.enc_write = s.enc_base = s.enc_done = 0;
}

// The mel frames [embedded, embedded + n) of the window (bin-major, `frames` columns from m0),
// frame-major.
std::vector<float> frame_major(const std::vector<float>& mel, int bins, int frames, int64_t from, int64_t n) {
  std::vector<float> out(static_cast<size_t>(n) * static_cast<size_t>(bins));
  for (int64_t t = 0; t < n; ++t)
    for (int b = 0; b < bins; ++b)
      out[static_cast<size_t>(t) * static_cast<size_t>(bins) + static_cast<size_t>(b)] =
          mel[static_cast<size_t>(b) * static_cast<size_t>(frames) + static_cast<size_t>(from + t)];
  return out;
}

// The embedder over n new mel frames and the encoder chunks over its n / 2 frames.
transcribe_status embed_and_encode(Session& s, const Model& m, const std::vector<float>& mel_chunk, int64_t n) {
  StreamState& st = s.st;
  const Hparams& hp = m.hparams;
  const int64_t M = hp.num_mel_bins, D = hp.enc_d_model, H = hp.hidden_size;
  if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
  const int64_t t0 = vt::time_us();
  if (!audio_lm::new_compute_ctx(s, 64 * kMiB)) return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, kContextOom);
  const EmbedderChunkGraph eg = build_embedder_chunk_graph(s.compute_ctx, m.weights, hp, static_cast<int32_t>(n));
  if (eg.graph == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  const bool ok = compute_stream_graph(s, m, eg.graph, [&] {
    vt::backend_tensor_set(eg.mel_in, mel_chunk.data(), 0, mel_chunk.size() * sizeof(float));
    vt::backend_tensor_set(eg.conv0_cache, st.conv0_cache.data(), 0, st.conv0_cache.size() * sizeof(float));
    vt::backend_tensor_set(eg.conv1_cache, st.conv1_cache.data(), 0, st.conv1_cache.size() * sizeof(float));
  });
  if (!ok) return TRANSCRIBE_ERR_GGUF_LOAD;
  std::vector<float> embedded(static_cast<size_t>(D * eg.frames));
  vt::backend_tensor_get(eg.out, embedded.data(), 0, embedded.size() * sizeof(float));
  st.conv0_cache.assign(mel_chunk.end() - 2 * M, mel_chunk.end());
  vt::backend_tensor_get(eg.conv1_next, st.conv1_cache.data(), 0, st.conv1_cache.size() * sizeof(float));
  st.mel_done += n;
  const int64_t t1 = vt::time_us();
  st.conv_us += t1 - t0;

  int32_t remaining = eg.frames, at = 0;
  while (remaining > 0) {
    if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
    const RingStep p = plan_ring_step({s.enc_write, s.enc_base}, remaining, hp.enc_sliding_window);
    if (p.shift) {
      shift_encoder_kv(s, m, p.keep, s.enc_write);
      ++st.shifts;
    }
    s.enc_base = p.base;
    s.enc_write = p.write;
    if (!audio_lm::new_compute_ctx(s, 256 * kMiB)) return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, kContextOom);
    const EncoderChunkGraph g = build_encoder_chunk_graph(s.compute_ctx, m.weights, hp, s.enc_kv, p.n, p.write,
                                                          p.read, p.len, s.enc_flash);
    if (g.graph == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
    int64_t us = 0;
    const bool done = compute_stream_graph(
        s, m, g.graph,
        [&] {
          vt::backend_tensor_set(g.embed_in, embedded.data() + static_cast<size_t>(at) * static_cast<size_t>(D), 0,
                                 static_cast<size_t>(p.n) * static_cast<size_t>(D) * sizeof(float));
          set_i32(g.positions, positions(s.enc_done, p.n));
          std::vector<uint16_t> mask;
          fill_window_mask(mask, s.enc_done, p.n, int64_t{s.enc_base} + p.read, p.len, hp.enc_sliding_window);
          vt::backend_tensor_set(g.mask, mask.data(), 0, mask.size() * 2);
        },
        &us);
    if (!done) return TRANSCRIBE_ERR_GGUF_LOAD;
    st.compute_us += us;
    const size_t add = static_cast<size_t>(g.A) * static_cast<size_t>(H);
    st.embeds.resize(st.embeds.size() + add);
    vt::backend_tensor_get(g.out, st.embeds.data() + st.embeds.size() - add, 0, add * sizeof(float));
    s.enc_write = p.write + p.n;
    s.enc_done += p.n;
    st.embeds_made += g.A;
    ++st.encoder_chunks;
    remaining -= p.n;
    at += p.n;
  }
  st.enc_us += vt::time_us() - t1;
  return TRANSCRIBE_OK;
}

const float* embedding(const Session& s, const Model& m, int64_t index) {
  return s.st.embeds.data() + static_cast<size_t>(index - s.st.embed_first) * static_cast<size_t>(m.hparams.hidden_size);
}

std::vector<float> read_logits(const vt::Tensor* logits, int32_t vocab) {
  std::vector<float> v(static_cast<size_t>(vocab));
  vt::backend_tensor_get(logits, v.data(), 0, v.size() * sizeof(float));
  return v;
}

// The prompt pass over the first T_p embeddings, once per stream.
transcribe_status prefill_stream(Session& s, const Model& m, int32_t Tp, bool dump) {
  StreamState& st = s.st;
  const Hparams& hp = m.hparams;
  if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
  vt::backend_buffer_clear(s.kv.buffer, 0);
  if (!audio_lm::new_compute_ctx(s, 64 * kMiB)) return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, kContextOom);
  const PrefillGraph g = prefill(s.compute_ctx, m.weights, hp, s.kv, s.ada_scale, Tp, s.dec_flash, false);
  if (g.graph == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  const std::vector<int32_t> prompt = build_prompt(m, st.delay);
  const bool ok = compute_stream_graph(s, m, g.graph, [&] {
    set_i32(g.input_ids, prompt);
    vt::backend_tensor_set(g.audio, embedding(s, m, 0), 0, static_cast<size_t>(Tp) * hp.hidden_size * sizeof(float));
    set_i32(g.positions, positions(0, Tp));
    const auto mask = causal_lm::causal_mask(Tp);
    vt::backend_tensor_set(g.mask, mask.data(), 0, mask.size() * 2);
  });
  if (!ok) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (dump) st.logits_raw = read_logits(g.logits, hp.vocab_size);
  const int32_t first = audio_lm::host_argmax(g.logits, hp.vocab_size);
  st.tokens.push_back(first);
  st.last_token = first;
  // An end token straight after the prompt ends the stream without a step, as a single run does.
  st.ended = first == m.eos_id;
  st.pos = Tp;
  st.prefilled = true;
  return TRANSCRIBE_OK;
}

// One step per available embedding from the next decoder position on.
transcribe_status steps(Session& s, const Model& m, bool final, int32_t Tp, bool dump) {
  StreamState& st = s.st;
  const Hparams& hp = m.hparams;
  const int32_t n_kv = s.kv.n_ctx, Wd = hp.dec_sliding_window;
  if (!audio_lm::new_compute_ctx(s, 64 * kMiB)) return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, kContextOom);
  const StepGraph g = build_step_graph(s.compute_ctx, m.weights, hp, s.kv, s.ada_scale, n_kv, s.dec_flash);
  if (g.graph == nullptr || !audio_lm::ensure_sched(s)) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!audio_lm::place(s, g.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, "voxtral_realtime: stream step graph allocation failed \xE2\x80\x94 out of memory.");
  set_sched_threads(s.sched, s.n_threads);
  int64_t limit = st.embeds_made;
  if (final && st.final_embeds >= 0) limit = std::min(limit, st.final_embeds);
  limit = std::min<int64_t>(limit, hp.max_position_embeddings);
  std::vector<uint16_t> mask(static_cast<size_t>(n_kv));
  for (int64_t p = st.pos; p < limit; ++p) {
    if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
    std::fill(mask.begin(), mask.end(), kNegInf);
    for (int64_t q = std::max<int64_t>(0, p - Wd + 1); q <= p; ++q) mask[static_cast<size_t>(q % n_kv)] = kZero;
    set_i32(g.ids, {st.last_token});
    vt::backend_tensor_set(g.audio, embedding(s, m, p), 0, static_cast<size_t>(hp.hidden_size) * sizeof(float));
    set_i32(g.positions, {static_cast<int32_t>(p)});
    const int64_t slot = p % n_kv;
    vt::backend_tensor_set(g.kv_idx, &slot, 0, sizeof slot);
    vt::backend_tensor_set(g.mask, mask.data(), 0, mask.size() * 2);
    if (vt::sched_graph_compute(s.sched, g.graph) != vt::Status::Success) return TRANSCRIBE_ERR_GGUF_LOAD;
    if (dump && p == Tp + 7) st.logits_gen8 = read_logits(g.logits, hp.vocab_size);
    int32_t next = 0;
    vt::backend_tensor_get(g.argmax, &next, 0, sizeof next);
    st.last_token = next;
    st.pos = static_cast<int32_t>(p + 1);
    if (next == m.eos_id) {
      st.ended = true;
      break;
    }
    // The token after the last audio embedding has no embedding to be read with: a single run
    // drops it, and so does the stream's final pass.
    if (st.final_embeds >= 0 && p + 1 >= st.final_embeds) break;
    st.tokens.push_back(next);
  }
  return TRANSCRIBE_OK;
}

void log_timing(const Session& s) {
  const StreamState& st = s.st;
  const double mel = st.mel_us / 1000.0, conv = st.conv_us / 1000.0, enc = st.enc_us / 1000.0,
               comp = st.compute_us / 1000.0, dec = st.dec_us / 1000.0, sum = mel + conv + enc + dec;
  const auto pct = [&](double v) { return sum > 0 ? 100.0 * v / sum : 0.0; };
  log(TRANSCRIBE_LOG_DEBUG,
      "[stream-timing] mel=%.0fms (%.1f%%)  conv=%.0fms (%.1f%%)  enc=%.0fms (%.1f%%) [compute=%.0f overhead=%.0f]  "
      "dec=%.0fms (%.1f%%)  sum=%.0fms",
      mel, pct(mel), conv, pct(conv), enc, pct(enc), comp, enc - comp, dec, pct(dec), sum);
  const double rate = rate_of(s.vmodel());
  log(TRANSCRIBE_LOG_DEBUG, "[stream-mem] retained PCM=%zu samples (%.1fs)  audio-embeds=%zu frames  (vs %d total tokens)",
      st.pcm.size(), static_cast<double>(st.pcm.size()) / rate,
      st.embeds.size() / static_cast<size_t>(std::max(1, s.vmodel().hparams.hidden_size)),
      static_cast<int>(st.embeds_made));
}

void dump_stream(const Session& s, const Model& m) {
  const StreamState& st = s.st;
  const int64_t H = m.hparams.hidden_size;
  const int64_t shape[2] = {st.embeds_made, H};
  dump_host_f32("proj.out", st.embeds.data(), static_cast<int64_t>(st.embeds.size()), shape, 2, "proj");
  for (const auto& [name, v] : {std::pair{"stream.logits_raw", &st.logits_raw}, {"stream.logits_raw.gen8", &st.logits_gen8}})
    if (!v->empty()) {
      const int64_t n = static_cast<int64_t>(v->size());
      dump_host_f32(name, v->data(), n, &n, 1, "stream");
    }
}

}  // namespace

bool compute_stream_graph(Session& s, const Model&, vt::Graph* graph, const std::function<void()>& fill, int64_t* us) {
  if (!audio_lm::ensure_sched(s)) return false;
  vt::sched_reset(s.sched);
  if (!vt::sched_alloc_graph(s.sched, graph)) {
    log(TRANSCRIBE_LOG_ERROR, "voxtral_realtime: stream graph allocation failed \xE2\x80\x94 out of memory.");
    return false;
  }
  fill();
  set_sched_threads(s.sched, s.n_threads);
  const int64_t t0 = vt::time_us();
  const bool ok = vt::sched_graph_compute(s.sched, graph) == vt::Status::Success;
  if (us != nullptr) *us = vt::time_us() - t0;
  return ok;
}

void set_stream_result(Session& s, const std::string& text, int64_t end_ms) {
  s.tokens.clear();
  s.words.clear();
  s.segments.clear();
  s.text = text;
  s.returned_timestamps = 0;
  s.has_result = 1;
  SegmentElement seg;
  seg.text = text;
  seg.t0_ms = 0;
  seg.t1_ms = end_ms;
  s.segments.push_back(std::move(seg));
}

transcribe_status stream_process(Session& s, const Model& m, bool final, bool* changed) {
  StreamState& st = s.st;
  const Hparams& hp = m.hparams;
  const bool dump = debug_dump_enabled();
  const std::string before = s.text;
  if (changed != nullptr) *changed = false;
  if (!m.frontend) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (!final && st.pcm.empty()) return TRANSCRIBE_OK;
  ++st.passes;
  const int64_t S = int64_t{hp.audio_length_per_tok} * hp.hop_length, P = int64_t{m.n_left_pad_tokens} * S;
  const int64_t R = st.dropped + static_cast<int64_t>(st.pcm.size());
  const int32_t Tp = m.n_left_pad_tokens + 1 + st.delay;

  // The window of the padded signal from four mel frames before the next new one.
  const int64_t m0 = std::max<int64_t>(st.mel_done, 4) - 4, a0 = m0 * hp.hop_length;
  const int64_t end = final ? P + (R + S - 1) / S * S + S * (st.delay + 11) : P + R;
  if (a0 >= end) return TRANSCRIBE_OK;
  std::vector<float> window(static_cast<size_t>(end - a0), 0.0f);
  const int64_t audio_at = P + st.dropped;  // where the retained samples start in the padded signal
  const int64_t from = std::max(a0, audio_at), to = std::min(end, audio_at + static_cast<int64_t>(st.pcm.size()));
  if (from < to)
    std::copy(st.pcm.begin() + (from - audio_at), st.pcm.begin() + (to - audio_at), window.begin() + (from - a0));
  const int64_t drop = std::clamp<int64_t>(a0 - audio_at, 0, static_cast<int64_t>(st.pcm.size()));
  st.pcm.erase(st.pcm.begin(), st.pcm.begin() + drop);
  st.dropped += drop;

  const int64_t t0 = vt::time_us();
  int bins = 0, frames = 0;
  if (const auto status = m.frontend->compute(window.data(), window.size(), s.mel, bins, frames, s.n_threads))
    return status;
  st.mel_us += vt::time_us() - t0;
  if (bins != hp.num_mel_bins) return TRANSCRIBE_ERR_GGUF_LOAD;

  // Usable frames: on the final pass all; before it none that reach the edge not yet received.
  int64_t e = m0 + frames;
  if (final) {
    if (e >= 5) st.final_embeds = (((e - 2) / 2) + 1) / hp.downsample_factor;
  } else {
    const int64_t edge = end - hp.win_length;
    const int64_t whole = (edge >= 0 ? edge / hp.hop_length : -((-edge + hp.hop_length - 1) / hp.hop_length)) + 1;
    e = std::min(e, whole);
  }
  if (e < 5) return TRANSCRIBE_OK;

  const int64_t unit = 2 * int64_t{hp.downsample_factor};
  const int64_t n = std::max<int64_t>(0, (e - st.mel_done) / unit * unit);
  if (n >= 1) {
    const auto chunk = frame_major(s.mel, bins, frames, st.mel_done - m0, n);
    if (const auto status = embed_and_encode(s, m, chunk, n)) return status;
  }

  const int64_t t_dec = vt::time_us();
  if (!st.prefilled && st.embeds_made >= Tp)
    if (const auto status = prefill_stream(s, m, Tp, dump)) return status;
  if (st.prefilled && !st.ended && st.pos < st.embeds_made && st.pos < hp.max_position_embeddings)
    if (const auto status = steps(s, m, final, Tp, dump)) return status;
  if (st.embeds_made > hp.max_position_embeddings && !st.ended && st.pos >= hp.max_position_embeddings &&
      !s.truncation_warned) {
    log(TRANSCRIBE_LOG_WARN,
        "voxtral_realtime: output truncated at the %d-token context cap before end-of-stream; transcript may be "
        "incomplete.",
        hp.max_position_embeddings);
    s.truncation_warned = true;
  }
  st.dec_us += vt::time_us() - t_dec;
  if (!dump && st.pos > st.embed_first) {
    const int64_t k = std::min<int64_t>(st.pos - st.embed_first,
                                        static_cast<int64_t>(st.embeds.size()) / std::max(1, hp.hidden_size));
    st.embeds.erase(st.embeds.begin(), st.embeds.begin() + k * hp.hidden_size);
    st.embed_first += k;
  }
  s.mel_us = st.mel_us;
  s.encode_us = st.conv_us + st.enc_us;
  s.decode_us = st.dec_us;

  if (final) {
    if (env_flag("TRANSCRIBE_VOXTRAL_REALTIME_STREAM_TIMING")) log_timing(s);
    if (dump) dump_stream(s, m);
  }
  set_stream_result(s, tokens_to_text(m, st.tokens), R * 1000 / rate_of(m));
  if (changed != nullptr) *changed = final || s.text != before;
  return TRANSCRIBE_OK;
}

transcribe_status stream_begin_hook(transcribe_session* session, const transcribe_run_params*,
                                    const transcribe_stream_params* sp) {
  Session* s = stream_session(session);
  if (s == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  int32_t delay = 0, interval = 0;
  return check_ext(s->vmodel(), sp, delay, interval);
}

transcribe_status stream_begin(transcribe_session* session, const transcribe_run_params*,
                               const transcribe_stream_params* sp) {
  Session* sp_session = stream_session(session);
  if (sp_session == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  Session& s = *sp_session;
  const Model& m = s.vmodel();
  const Hparams& hp = m.hparams;
  int32_t delay = 0, interval = 0;
  if (const auto st = check_ext(m, sp, delay, interval)) return st;
  s.st.delay = delay;
  s.st.interval_ms = interval;
  clear_state(s, m);
  causal_lm::kv_free(s.enc_kv);
  if (!causal_lm::kv_init(s.enc_kv, m.backends.primary, kEncoderRingSlots, hp.enc_n_heads, hp.enc_head_dim,
                          hp.enc_n_layers, 0))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "voxtral_realtime stream_begin: encoder KV cache allocation failed \xE2\x80\x94 out of memory.");
  vt::backend_buffer_clear(s.enc_kv.buffer, 0);
  if (s.kv.n_ctx < hp.dec_sliding_window) {
    causal_lm::kv_free(s.kv);
    if (!causal_lm::kv_init(s.kv, m.backends.primary, hp.dec_sliding_window, hp.n_kv_heads, hp.head_dim,
                            hp.dec_n_layers, audio_lm::kv_type_of(s)))
      return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                  "voxtral_realtime stream_begin: decoder KV cache allocation failed \xE2\x80\x94 out of memory.");
  }
  vt::backend_buffer_clear(s.kv.buffer, 0);
  if (const auto st = update_ada_scale(s, m, delay)) return st;
  debug_dump_init();
  return TRANSCRIBE_OK;
}

transcribe_status stream_feed(transcribe_session* session, const float* samples, int32_t n,
                              transcribe_stream_update* u) {
  Session* sp = stream_session(session);
  if (sp == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  Session& s = *sp;
  const Model& m = s.vmodel();
  StreamState& st = s.st;
  if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
  if (samples != nullptr && n > 0) st.pcm.insert(st.pcm.end(), samples, samples + n);
  const int64_t rate = rate_of(m), retained = static_cast<int64_t>(st.pcm.size());
  s.received_us = retained * 1000000 / rate;
  bool changed = false;
  if (retained - st.last_pass >= rate * st.interval_ms / 1000) {
    if (const auto status = stream_process(s, m, false, &changed)) return status;
    st.last_pass = static_cast<int64_t>(st.pcm.size());
  }
  if (u != nullptr) {
    u->changed = changed ? 1 : 0;
    u->revision = s.revision;
    u->received_ms = s.received_us / 1000;
    u->processed_ms = s.processed_us / 1000;
    u->pending_ms = 0;
  }
  return TRANSCRIBE_OK;
}

transcribe_status stream_finalize(transcribe_session* session, transcribe_stream_update* u) {
  Session* sp = stream_session(session);
  if (sp == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  Session& s = *sp;
  const Model& m = s.vmodel();
  if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
  if (const auto status = stream_process(s, m, true)) return status;
  if (u != nullptr) {
    const int64_t ms = static_cast<int64_t>(s.st.pcm.size()) * 1000 / rate_of(m);
    u->changed = 1;
    u->revision = s.revision;
    u->received_ms = ms;
    u->processed_ms = ms;
    u->pending_ms = 0;
  }
  return TRANSCRIBE_OK;
}

void stream_reset(transcribe_session* session) {
  if (session == nullptr || session->model == nullptr) return;
  Session& s = *static_cast<Session*>(session);
  s.st = StreamState{};
  s.st.delay = -1;
  s.enc_write = s.enc_base = s.enc_done = 0;
  causal_lm::kv_free(s.enc_kv);
}

bool ext_accepts(transcribe_model*, uint32_t place, uint32_t tag) { return place == 1 && tag == fourcc("VRST"); }

}  // namespace transcribe::voxtral_realtime
