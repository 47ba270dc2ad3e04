// The parakeet streaming steps: buffered windows re-encoded with the offline graph, and
// cache-aware chunks through the chunk graph with per-layer caches.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "debug_dump.h"
#include "encoder.h"
#include "log.h"
#include "run.h"
#include "stream.h"
#include "tensor/log.h"
#include "tensor/ops.h"

namespace transcribe::parakeet {
namespace {

constexpr float kNegInf = -std::numeric_limits<float>::infinity();

int32_t largest(const std::vector<int32_t>& menu) {
  return menu.empty() ? 0 : *std::max_element(menu.begin(), menu.end());
}

bool in_menu(const std::vector<int32_t>& menu, int32_t v) { return std::find(menu.begin(), menu.end(), v) != menu.end(); }

std::string menu_text(const ParakeetHParams& hp) {
  std::string s = "L=";
  for (int32_t v : hp.att_chunk_left_choices) s += std::to_string(v) + ",";
  s += " C=";
  for (int32_t v : hp.att_chunk_chunk_choices) s += std::to_string(v) + ",";
  s += " R=";
  for (int32_t v : hp.att_chunk_right_choices) s += std::to_string(v) + ",";
  return s;
}

}  // namespace

int64_t buffered_history_bound(const ParakeetStreamState& st) { return st.left_s + st.chunk_s + st.right_s; }

transcribe_status resolve_buffered_window(const ParakeetModel& m, const transcribe_stream_params* sp, int32_t& L,
                                          int32_t& C, int32_t& R) {
  const ParakeetHParams& hp = m.hparams;
  int32_t v[3] = {largest(hp.att_chunk_left_choices), largest(hp.att_chunk_chunk_choices),
                  largest(hp.att_chunk_right_choices)};
  const transcribe_ext_header* ext = sp ? sp->ext : nullptr;
  if (const auto st = transcribe_ext_check(ext, fourcc("PKBS"), 32)) return st;
  if (ext != nullptr) {
    int32_t ms[3];
    std::memcpy(ms, reinterpret_cast<const char*>(ext) + 16, sizeof ms);
    const int32_t frame = std::max(1, hp.subsampling_factor * hp.hop_length * 1000 / std::max(hp.sample_rate, 1));
    for (int i = 0; i < 3; ++i) {
      if (ms[i] == -1) continue;
      if (ms[i] < -1 || ms[i] % frame != 0) {
        log(TRANSCRIBE_LOG_ERROR,
            "parakeet buffered: requested (L, C, R)_ms = (%d, %d, %d) is invalid. Use -1 on any field to select the "
            "model default; otherwise the value must be 0 or a positive exact multiple of the %d ms encoder frame.",
            ms[0], ms[1], ms[2], frame);
        return TRANSCRIBE_ERR_INVALID_ARGUMENT;
      }
      v[i] = ms[i] / frame;
    }
  }
  if (!in_menu(hp.att_chunk_left_choices, v[0]) || !in_menu(hp.att_chunk_chunk_choices, v[1]) ||
      !in_menu(hp.att_chunk_right_choices, v[2])) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet buffered: requested (L, C, R) = (%d, %d, %d) encoder frames not in model menu. "
        "Allowed %s", v[0], v[1], v[2], menu_text(hp).c_str());
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  }
  if (v[1] == 0) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  L = v[0];
  C = v[1];
  R = v[2];
  return TRANSCRIBE_OK;
}

transcribe_status resolve_att_context(const ParakeetModel& m, const transcribe_stream_params* sp, int32_t& left,
                                      int32_t& right) {
  const ParakeetHParams& hp = m.hparams;
  left = hp.att_context_left;
  right = hp.att_context_right;
  const transcribe_ext_header* ext = sp ? sp->ext : nullptr;
  if (const auto st = transcribe_ext_check(ext, fourcc("PKST"), 24)) return st;
  if (ext == nullptr) return TRANSCRIBE_OK;
  int32_t want = 0;
  std::memcpy(&want, reinterpret_cast<const char*>(ext) + 16, sizeof want);
  if (want < -1) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet: att_context_right=%d is invalid; use -1 for the model default or >=0 to pick "
        "an entry from the model's training menu", want);
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  }
  if (want == -1) return TRANSCRIBE_OK;
  for (const auto& [l, r] : hp.att_context_size_choices)
    if (r == want) {
      left = l;
      right = r;
      return TRANSCRIBE_OK;
    }
  std::string list;
  for (const auto& pair : hp.att_context_size_choices) list += std::to_string(pair.second) + " ";
  log(TRANSCRIBE_LOG_ERROR, "parakeet: requested att_context_right=%d not in model's training menu; available: %s", want,
      list.c_str());
  return TRANSCRIBE_ERR_INVALID_ARGUMENT;
}

void reset_stream_decoder(ParakeetSession& s, const ParakeetModel& m) {
  reset_pred_state(s.stream.pred, m.hparams.pred_layers, m.hparams.pred_hidden);
  s.stream.last_token = -1;
  s.stream.frame_offset = 0;
}

transcribe_status buffered_step(ParakeetSession& s, const ParakeetModel& m, int64_t n_new, bool final) {
  ParakeetStreamState& st = s.stream;
  const ParakeetHParams& hp = m.hparams;
  if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
  if (!m.frontend) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet buffered: model has no MelFrontend");
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  }
  const int64_t spf = int64_t{hp.subsampling_factor} * hp.hop_length;
  if (spf < 1) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const int64_t pending = n_new + st.carry;
  const int64_t chunk = final ? pending : st.chunk_s;
  const int64_t carry = final ? 0 : pending - st.chunk_s;
  const int64_t avail_left = st.chunk_used + st.left_used;
  const int64_t excess = std::max<int64_t>(0, pending + avail_left - st.chunk_s - st.left_s - st.right_s);
  const int64_t left_used = avail_left - excess;
  const int64_t length = pending + left_used;
  const int64_t end = st.consumed + n_new, first = end - length;
  std::vector<float> window(static_cast<size_t>(length), 0.0f);
  for (int64_t i = 0; i < length; ++i) {
    const int64_t a = first + i - st.samples_dropped;
    if (a >= 0 && a < static_cast<int64_t>(st.audio.size())) window[static_cast<size_t>(i)] = st.audio[static_cast<size_t>(a)];
  }
  char stage[64];
  std::snprintf(stage, sizeof stage, "stream.chunk.%d.", st.chunk_counter);
  debug_stage_push(stage);
  struct Pop {
    ~Pop() { debug_stage_pop(); }
  } pop;
  const int64_t wshape = length;
  dump_host_f32("audio_in", window.data(), length, &wshape, 1, "buffered_streaming.audio_in");

  int n_mels = 0, T_mel = 0;
  int64_t t0 = vt::time_us();
  const auto fst = m.frontend->compute(window.data(), window.size(), s.mel, n_mels, T_mel, 0);
  if (fst != TRANSCRIBE_OK) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet buffered: MelFrontend::compute failed (%s)", transcribe_status_string(fst));
    return fst;
  }
  s.mel_us += vt::time_us() - t0;
  if (!renew_compute_ctx(s, 4)) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet buffered: ggml_init for compute_ctx failed");
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  const int32_t valid = static_cast<int32_t>(length / spf);
  const BufferedWindowInfo info{valid};
  const ParakeetEncoderGraph g = build_encoder_graph(s.compute_ctx, m.tensors, hp, T_mel,
                                                     flash_kv_type_for(s.compute_type), m.backend_name.c_str(), &info,
                                                     1, false);
  if (!g.mel_in || !g.enc_out || !g.graph) return TRANSCRIBE_ERR_GGUF_LOAD;
  vt::Sched* sched = place_graph(s, g.graph, nullptr, nullptr);
  if (sched == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  upload(g.mel_in, s.mel);
  if (g.pos_emb_in) {
    const int32_t P = static_cast<int32_t>(g.pos_emb_in->ne[1]);
    fill_position_rows(hp.d_model, P, (P - 1) / 2, s.pos_table);
    upload(g.pos_emb_in, s.pos_table);
  }
  const int32_t T = static_cast<int32_t>(g.enc_out->ne[1]);
  if (g.conv_pad_mask_in) {
    std::vector<float> mask(static_cast<size_t>(T), 0.0f);
    std::fill(mask.begin(), mask.begin() + std::min(T, valid), 1.0f);
    upload(g.conv_pad_mask_in, mask);
    dump_tensor("enc.conv.pad_mask", g.conv_pad_mask_in, "encoder.conv.pad_mask");
  }
  if (g.chunked_mask_in) {
    std::vector<float> mask;
    fill_window_mask(mask, T, st.win_left, st.win_chunk, st.win_right, valid);
    upload(g.chunked_mask_in, mask);
  }
  if (g.prompt_one_hot_in) {
    std::vector<float> one_hot;
    const int32_t id = prompt_id_for_language(hp, st.stream_params.language);
    if (id < 0 || !fill_prompt_one_hot(one_hot, hp.num_prompts, T, 1, {id})) return TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE;
    upload(g.prompt_one_hot_in, one_hot);
  }
  set_sched_threads(sched, s.n_threads);
  t0 = vt::time_us();
  const vt::Status cs = vt::sched_graph_compute(sched, g.graph);
  if (cs != vt::Status::Success) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet buffered: sched_graph_compute failed (%d)", static_cast<int>(cs));
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  s.encode_us += vt::time_us() - t0;
  dump_tensor("enc.mel.in", g.mel_in, "encoder.mel");
  dump_tensor("enc.final", g.enc_final, "encoder.final");
  if (T < 1) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet buffered: encoder produced %d frames", T);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  const size_t D = static_cast<size_t>(hp.d_model);
  s.enc_host.resize(static_cast<size_t>(T) * D);
  vt::backend_tensor_get(g.enc_out, s.enc_host.data(), 0, s.enc_host.size() * sizeof(float));
  st.carry = carry;
  st.left_used = left_used;
  st.chunk_used = chunk;
  const int32_t skip = static_cast<int32_t>(left_used / spf);
  const int32_t diff = T - skip;
  if (diff > 0) {
    const int32_t d = final ? diff : std::min<int32_t>(diff, static_cast<int32_t>(chunk / spf));
    if (d >= 1) {
      const int64_t shape[2] = {diff, hp.d_model};
      dump_host_f32("enc_out", s.enc_host.data() + static_cast<size_t>(skip) * D, int64_t{diff} * hp.d_model, shape, 2,
                    "buffered_streaming.enc_out");
      t0 = vt::time_us();
      const auto dst = decode_rnnt_stream(m.decoder, s.enc_host.data() + static_cast<size_t>(skip) * D, d, hp.d_model,
                                          st.pred, st.last_token, st.frame_offset, s.n_threads, s.decoded);
      if (dst != TRANSCRIBE_OK) return dst;
      s.decode_us += vt::time_us() - t0;
      st.frame_offset += d;
    }
  }
  st.consumed += n_new;
  st.chunk_counter += 1;
  st.first_done = true;
  // Bounded history: nothing before the next window's earliest start is ever read again.
  const int64_t keep_from = st.consumed - buffered_history_bound(st);
  if (keep_from > st.samples_dropped) {
    const int64_t drop = std::min<int64_t>(keep_from - st.samples_dropped, static_cast<int64_t>(st.audio.size()));
    st.audio.erase(st.audio.begin(), st.audio.begin() + drop);
    st.samples_dropped += drop;
  }
  return TRANSCRIBE_OK;
}

transcribe_status cache_aware_step(ParakeetSession& s, const ParakeetModel& m, const std::vector<float>& mel,
                                   int32_t n_mel_frames, int32_t n_drop, int32_t mel_advance) {
  ParakeetStreamState& st = s.stream;
  const ParakeetHParams& hp = m.hparams;
  if (!renew_compute_ctx(s, 16)) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet stream: ggml_init compute_ctx failed");
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  }
  // Dumps: the chunk's features and the caches of layers 0, n/2 and n − 1.
  const int32_t n_layers = hp.n_layers;
  const int32_t dumped[3] = {0, n_layers / 2, n_layers - 1};
  char name[96];
  const auto dump_caches = [&](const char* kind, const std::vector<vt::Tensor*>& lc, const std::vector<vt::Tensor*>& lt,
                               const char* group) {
    for (int32_t i : dumped) {
      std::snprintf(name, sizeof name, "stream.chunk.%d.cache_lc_%s_%d", st.chunk_counter, kind, i);
      if (static_cast<size_t>(i) < lc.size()) dump_tensor(name, lc[static_cast<size_t>(i)], group);
      std::snprintf(name, sizeof name, "stream.chunk.%d.cache_lt_%s_%d", st.chunk_counter, kind, i);
      if (static_cast<size_t>(i) < lt.size()) dump_tensor(name, lt[static_cast<size_t>(i)], group);
    }
  };
  if (debug_dump_enabled()) {
    std::snprintf(name, sizeof name, "stream.chunk.%d.mel_in", st.chunk_counter);
    const int64_t shape[2] = {hp.num_mels, n_mel_frames};
    dump_host_f32(name, mel.data(), shape[0] * shape[1], shape, 2, "streaming.mel_in");
    dump_caches("in", st.last_channel, st.last_time, "streaming.cache_in");
  }
  ParakeetStreamCacheIO io;
  io.channel_in = st.last_channel;
  io.time_in = st.last_time;
  io.k_in = st.last_k;
  io.v_in = st.last_v;
  io.pos_proj_memo = st.pos_proj;
  io.pos_proj_len = st.pos_proj_len;
  const ParakeetEncoderGraph g = build_stream_encoder_graph(s.compute_ctx, m.tensors, hp, n_mel_frames, n_drop, io,
                                                            flash_kv_type_for(s.compute_type), m.backend_name.c_str());
  if (!g.enc_out || !g.graph) return TRANSCRIBE_ERR_GGUF_LOAD;
  vt::Sched* sched = place_graph(s, g.graph, "parakeet stream: sched_new failed", "parakeet stream: alloc_graph failed");
  if (sched == nullptr) return TRANSCRIBE_ERR_BACKEND;
  upload(g.mel_in, mel);
  const int32_t T_kv = static_cast<int32_t>(g.chunked_mask_in->ne[0]), T_q = static_cast<int32_t>(g.chunked_mask_in->ne[1]);
  if (g.pos_emb_in) {
    fill_position_rows(hp.d_model, static_cast<int32_t>(g.pos_emb_in->ne[1]), T_kv - 1, s.pos_table);
    upload(g.pos_emb_in, s.pos_table);
  }
  {
    const int32_t J = st.ctx_right + 1, b = st.ctx_left / std::max(J, 1), K = st.cache_len - st.channel_len;
    std::vector<float> mask(static_cast<size_t>(T_kv) * static_cast<size_t>(T_q), kNegInf);
    for (int32_t q = 0; q < T_q; ++q) {
      const int32_t j = T_kv - T_q + q, c = j / J;
      const int32_t lo = std::max(c - b, 0) * J, hi = (c + 1) * J;
      for (int32_t e = std::max(lo, K); e < std::min(hi, T_kv); ++e)
        mask[static_cast<size_t>(q) * static_cast<size_t>(T_kv) + static_cast<size_t>(e)] = 0.0f;
    }
    upload(g.chunked_mask_in, mask);
  }
  if (g.prompt_one_hot_in) {
    const int32_t id = prompt_id_for_language(hp, st.stream_params.language);
    if (id < 0) {
      log(TRANSCRIBE_LOG_ERROR, "parakeet stream: language %s not in prompt dictionary",
          language_text(st.stream_params.language).c_str());
      return TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE;
    }
    std::vector<float> one_hot;
    if (!fill_prompt_one_hot(one_hot, hp.num_prompts, T_q, 1, {id})) {
      log(TRANSCRIBE_LOG_ERROR, "parakeet stream: prompt_id %d out of range [0, %d)", id, hp.num_prompts);
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
    upload(g.prompt_one_hot_in, one_hot);
  }
  set_sched_threads(sched, s.n_threads);
  const int64_t t0 = vt::time_us();
  const vt::Status cs = vt::sched_graph_compute(sched, g.graph);
  if (cs != vt::Status::Success) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet stream: graph_compute failed (%d)", static_cast<int>(cs));
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  s.encode_us += vt::time_us() - t0;
  const int32_t M = T_kv - st.cache_len;
  const size_t D = static_cast<size_t>(hp.d_model);
  s.enc_host.resize(static_cast<size_t>(std::max(M, 0)) * D);
  vt::backend_tensor_get(g.enc_out, s.enc_host.data(), 0, s.enc_host.size() * sizeof(float));
  if (debug_dump_enabled()) {
    std::snprintf(name, sizeof name, "stream.chunk.%d.enc_out", st.chunk_counter);
    const int64_t shape[2] = {M, hp.d_model};
    dump_host_f32(name, s.enc_host.data(), int64_t{M} * hp.d_model, M == 1 ? shape + 1 : shape, M == 1 ? 1 : 2,
                  "streaming.enc_out");
    dump_caches("out", io.channel_out, io.time_out, "streaming.cache_out");
  }
  const bool kv = !io.k_out.empty();
  for (int32_t i = 0; i < hp.n_layers; ++i) {
    const size_t u = static_cast<size_t>(i);
    vt::Tensor* a = kv ? io.k_out[u] : io.channel_out[u];
    vt::Tensor* b = kv ? io.v_out[u] : nullptr;
    vt::Tensor* t = io.time_out[u];
    if (a == nullptr || a->data == nullptr || t == nullptr || t->data == nullptr || (kv && (b == nullptr || b->data == nullptr))) {
      log(TRANSCRIBE_LOG_ERROR, "parakeet stream: cache_out unallocated at layer %d (att_context_right=%d) — builder bug",
          i, st.ctx_right);
      return TRANSCRIBE_ERR_BACKEND;
    }
    vt::backend_tensor_copy(a, kv ? st.last_k[u] : st.last_channel[u]);
    if (kv) vt::backend_tensor_copy(b, st.last_v[u]);
    vt::backend_tensor_copy(t, st.last_time[u]);
  }
  st.channel_len = std::min(st.channel_len + M, st.cache_len);
  if (g.pos_emb_in && g.pos_emb_in->ne[1] != st.pos_proj_len) {
    const auto pst = fill_pos_proj_cache(s, m, static_cast<int32_t>(g.pos_emb_in->ne[1]));
    if (pst != TRANSCRIBE_OK)
      log(TRANSCRIBE_LOG_WARN, "parakeet stream: pos_proj cache fill failed (%s) — continuing without memoization",
          transcribe_status_string(pst));
  }
  if (debug_dump_enabled()) {
    std::snprintf(name, sizeof name, "stream.chunk.%d.channel_len", st.chunk_counter);
    const float len = static_cast<float>(st.channel_len);
    const int64_t one = 1;
    dump_host_f32(name, &len, 1, &one, 1, "streaming.channel_len");
  }
  st.chunk_counter += 1;
  if (M < 1) {
    st.mel_consumed += mel_advance;
    return TRANSCRIBE_OK;
  }
  const int64_t d0 = vt::time_us();
  const auto dst = decode_rnnt_stream(m.decoder, s.enc_host.data(), M, hp.d_model, st.pred, st.last_token,
                                      st.frame_offset, s.n_threads, s.decoded);
  if (dst != TRANSCRIBE_OK) return dst;
  s.decode_us += vt::time_us() - d0;
  st.frame_offset += M;
  st.mel_consumed += mel_advance;
  return TRANSCRIBE_OK;
}

transcribe_status fill_pos_proj_cache(ParakeetSession& s, const ParakeetModel& m, int32_t L) {
  ParakeetStreamState& st = s.stream;
  const ParakeetHParams& hp = m.hparams;
  const int32_t D = hp.d_model, H = hp.n_heads, dh = D / H, n = hp.n_layers;
  if (s.pos_table.size() < static_cast<size_t>(L) * static_cast<size_t>(D)) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet stream: pos_proj cache fill without pos_buf (%zu < %d*%d)", s.pos_table.size(), L, D);
    return TRANSCRIBE_ERR_BACKEND;
  }
  free_context_and_buffer(st.pos_proj_ctx, st.pos_proj_buffer);
  st.pos_proj.clear();
  st.pos_proj_len = -1;
  st.pos_proj_ctx = vt::init({(static_cast<size_t>(n) + 2) * vt::tensor_overhead(), nullptr, true});
  if (st.pos_proj_ctx == nullptr) return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  char name[64];
  for (int32_t i = 0; i < n; ++i) {
    vt::Tensor* t = vt::new_tensor_3d(st.pos_proj_ctx, vt::Type::F32, dh, L, H);
    if (t == nullptr) return TRANSCRIBE_ERR_OUT_OF_MEMORY;
    std::snprintf(name, sizeof name, "stream.pos_proj.%d", i);
    vt::set_name(t, name);
    st.pos_proj.push_back(t);
  }
  st.pos_proj_buffer = vt::backend_alloc_ctx_tensors(st.pos_proj_ctx, s.pmodel().backends.primary);
  if (st.pos_proj_buffer == nullptr) return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  vt::Context* c = vt::init({size_t(4) << 20, nullptr, true});
  if (c == nullptr) return TRANSCRIBE_ERR_BACKEND;
  vt::Graph* g = vt::new_graph_custom(c, 512, false);
  vt::Tensor* in = vt::new_tensor_2d(c, vt::Type::F32, D, L);
  vt::set_name(in, "pos_proj.pos_emb.in");
  vt::set_input(in);
  for (int32_t i = 0; i < n; ++i) {
    vt::Tensor* p = vt::mul_mat(c, m.tensors.layers[static_cast<size_t>(i)].w.linear_pos_w, in);
    p = vt::cont(c, vt::permute(c, vt::reshape_4d(c, p, dh, H, L, 1), 0, 2, 1, 3));
    vt::build_forward_expand(g, vt::cpy(c, p, st.pos_proj[static_cast<size_t>(i)]));
  }
  vt::Sched* sched = s.sched;
  vt::sched_reset(sched);
  bool ok = vt::sched_alloc_graph(sched, g) && vt::backend_tensor_set(in, s.pos_table.data(), 0, vt::nbytes(in)) &&
            vt::sched_graph_compute(sched, g) == vt::Status::Success;
  vt::free(c);
  if (!ok) return TRANSCRIBE_ERR_BACKEND;
  st.pos_proj_len = L;
  return TRANSCRIBE_OK;
}

void refresh_stream_results(ParakeetSession& s, const ParakeetModel& m) {
  s.tokens.clear();
  s.words.clear();
  s.segments.clear();
  s.text.clear();
  if (s.decoded.empty()) {
    s.has_result = 0;
    s.returned_timestamps = 0;
    return;
  }
  const Tokenizer& tok = *m.tokenizer();
  std::vector<int32_t> ids;
  for (const DecodedToken& d : s.decoded) {
    if (s.stream.stream_params.special_tokens != 1 && is_special_token(tok, d.token)) continue;
    TokenElement e;
    e.id = d.token;
    e.p = d.confidence;
    e.t0_ms = frame_ms(m.hparams, d.frame);
    e.t1_ms = frame_ms(m.hparams, int64_t{d.frame} + d.duration);
    e.word = -1;
    e.text = tok.detokenize(&d.token, 1);
    s.tokens.push_back(std::move(e));
    ids.push_back(d.token);
  }
  s.text = tok.detokenize(ids.data(), static_cast<int32_t>(ids.size()));
  collapse_spaces(s.text);
  s.returned_timestamps = TRANSCRIBE_TIMESTAMPS_TOKEN;
  s.has_result = 1;
}

}  // namespace transcribe::parakeet
