// The parakeet offline run: features, the encoder graph on the session's scheduler, the head's
// decoder, and the result lists; the batched run with one padded encoder graph.
#include "run.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "batch.h"
#include "debug_dump.h"
#include "encoder.h"
#include "log.h"
#include "row.h"
#include "tensor/log.h"
#include "threads.h"

namespace transcribe::parakeet {
namespace {

// Installs the abort paths of one graph computation and removes them again.
class AbortGuard {
 public:
  AbortGuard(ParakeetSession& s, vt::Sched* sched, const std::vector<vt::Tensor*>& stops)
      : s_(s), sched_(sched), stops_(stops) {
    const bool hook = thread_abort_installed();
    if (s.abort_callback != nullptr || hook) set_backend_callbacks(&AbortGuard::backend_abort);
    bool gpu = false;
    for (int i = 0; i < vt::sched_get_n_backends(sched); ++i)
      gpu = gpu || vt::dev_type(vt::backend_get_device(vt::sched_get_backend(sched, i))) != vt::DeviceType::CPU;
    if (hook && gpu) {
      vt::sched_set_eval_callback(sched, &AbortGuard::eval, this);
      eval_installed_ = true;
    }
  }
  ~AbortGuard() {
    if (backend_installed_) set_backend_callbacks(nullptr);
    if (eval_installed_) vt::sched_set_eval_callback(sched_, nullptr, nullptr);
  }
  AbortGuard(const AbortGuard&) = delete;
  AbortGuard& operator=(const AbortGuard&) = delete;

  bool aborted = false;

 private:
  using SetAbort = void (*)(vt::Backend*, vt::AbortCallback, void*);

  void set_backend_callbacks(vt::AbortCallback cb) {
    for (int i = 0; i < vt::sched_get_n_backends(sched_); ++i) {
      vt::Backend* b = vt::sched_get_backend(sched_, i);
      auto fn = reinterpret_cast<SetAbort>(
          vt::reg_get_proc_address(vt::dev_backend_reg(vt::backend_get_device(b)), "backend_set_abort_callback"));
      if (fn == nullptr) continue;
      fn(b, cb, cb ? this : nullptr);
      backend_installed_ = true;
    }
  }
  // True when the session callback or the thread hook asks to stop.
  bool poll() {
    if (abort_requested(s_)) return aborted = true;
    if (poll_thread_abort() != 0) return aborted = true;
    return false;
  }
  static bool backend_abort(void* user) {
    auto* g = static_cast<AbortGuard*>(user);
    return g->aborted || g->poll();
  }
  static bool eval(vt::Tensor* t, bool ask, void* user) {
    auto* g = static_cast<AbortGuard*>(user);
    if (ask) return g->aborted || std::find(g->stops_.begin(), g->stops_.end(), t) != g->stops_.end();
    return !(g->aborted || g->poll());
  }

  ParakeetSession& s_;
  vt::Sched* sched_;
  std::vector<vt::Tensor*> stops_;
  bool backend_installed_ = false, eval_installed_ = false;
};

// The prompt input of a graph for one language: 0, 10 (unknown language) or 4.
transcribe_status set_prompt(const ParakeetModel& m, const ParakeetEncoderGraph& g, const char* language, int32_t B,
                             const char* who) {
  if (g.prompt_one_hot_in == nullptr) return TRANSCRIBE_OK;
  const int32_t id = prompt_id_for_language(m.hparams, language);
  if (id < 0) {
    log(TRANSCRIBE_LOG_ERROR, "%s: language %s not in prompt dictionary", who, language_text(language).c_str());
    return TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE;
  }
  const int32_t Q = static_cast<int32_t>(g.prompt_one_hot_in->ne[0]), T = static_cast<int32_t>(g.prompt_one_hot_in->ne[1]);
  std::vector<float> one_hot;
  if (!fill_prompt_one_hot(one_hot, Q, T, B, std::vector<int32_t>(static_cast<size_t>(B), id))) {
    log(TRANSCRIBE_LOG_ERROR, "%s: prompt_id %d out of range [0, %d)", who, id, Q);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  return upload(g.prompt_one_hot_in, one_hot) ? TRANSCRIBE_OK : TRANSCRIBE_ERR_GGUF_LOAD;
}

void set_positions_and_mask(ParakeetSession& s, const ParakeetHParams& hp, const ParakeetEncoderGraph& g) {
  if (g.pos_emb_in) {
    fill_relative_positions(hp, static_cast<int32_t>(g.pos_emb_in->ne[1]), s.pos_table);
    upload(g.pos_emb_in, s.pos_table);
    dump_tensor("enc.pos_emb", g.pos_emb_in, "encoder.pos_emb");
  }
  if (g.chunked_mask_in) {
    std::vector<float> mask;
    fill_chunked_mask(hp, static_cast<int32_t>(g.chunked_mask_in->ne[0]), mask);
    upload(g.chunked_mask_in, mask);
    dump_tensor("enc.attn.chunked_mask", g.chunked_mask_in, "encoder.attn.chunked_mask");
  }
}

void dump_taps(const ParakeetEncoderGraph& g) {
  if (!debug_dump_enabled()) return;
  dump_tensor("enc.pre_encode.out", g.pre_encode_out, "encoder.pre_encode");
  static const char* kNames[] = {"enc.block.0.ff1", "enc.block.0.attn", "enc.block.0.conv", "enc.block.0.ff2",
                                 "enc.block.0.out"};
  static const char* kTags[] = {"encoder.block0.ff1", "encoder.block0.attn", "encoder.block0.conv",
                                "encoder.block0.ff2", "encoder.block0.out"};
  for (int i = 0; i < 5; ++i)
    if (g.layer0_taps[i]) dump_tensor(kNames[i], g.layer0_taps[i], kTags[i]);
  char name[64];
  if (g.mid_out) {
    std::snprintf(name, sizeof name, "enc.block.%d.out", g.mid_layer);
    dump_tensor(name, g.mid_out, "encoder.block.mid.out");
  }
  if (g.last_out) {
    std::snprintf(name, sizeof name, "enc.block.%d.out", g.last_layer);
    dump_tensor(name, g.last_out, "encoder.block.last.out");
  }
  dump_tensor("enc.final", g.enc_final, "encoder.final");
  if (g.enc_prompted) dump_tensor("enc.prompted", g.enc_prompted, "encoder.prompted");
}

void collect(ParakeetSession& s, const ParakeetModel& m, const transcribe_run_params& p) {
  const Tokenizer& tok = *m.tokenizer();
  const ParakeetHParams& hp = m.hparams;
  std::vector<int32_t> ids;
  for (const DecodedToken& d : s.decoded) {
    if (p.special_tokens != 1 && is_special_token(tok, d.token)) continue;
    TokenElement e;
    e.id = d.token;
    e.text = tok.detokenize(&d.token, 1);
    e.p = d.confidence;
    e.t0_ms = frame_ms(hp, d.frame);
    e.t1_ms = frame_ms(hp, int64_t{d.frame} + d.duration);
    e.segment = 0;
    e.word = -1;
    s.tokens.push_back(std::move(e));
    ids.push_back(d.token);
  }
  if (s.tokens.empty()) return;
  // A token that shows nothing (the word marker alone) is no word of its own: it joins the word
  // that follows it, or the one before it at the end. A word's times are those of its tokens
  // that show text.
  const auto shows_text = [&](size_t i) { return s.tokens[i].text.find_first_not_of(' ') != std::string::npos; };
  const auto close_word = [&](size_t first, size_t end) {
    size_t a = first, b = end;
    while (!shows_text(a)) ++a;
    while (!shows_text(b - 1)) --b;
    WordElement w;
    w.t0_ms = s.tokens[a].t0_ms;
    w.t1_ms = s.tokens[b - 1].t1_ms;
    w.first_token = static_cast<int32_t>(first);
    w.n_tokens = static_cast<int32_t>(end - first);
    w.text = tok.detokenize(ids.data() + first, w.n_tokens);
    w.text.erase(0, std::min(w.text.find_first_not_of(' '), w.text.size()));
    for (size_t i = first; i < end; ++i) s.tokens[i].word = static_cast<int32_t>(s.words.size());
    s.words.push_back(std::move(w));
  };
  size_t open = 0;
  bool open_shows = shows_text(0);
  for (size_t i = 1; i < s.tokens.size(); ++i) {
    const std::string& piece = tok.token_piece(s.tokens[i].id);
    if (open_shows && piece.size() > 2 && std::memcmp(piece.data(), "\xE2\x96\x81", 3) == 0) {
      close_word(open, i);
      open = i;
      open_shows = false;
    }
    open_shows = open_shows || shows_text(i);
  }
  if (open_shows) {
    close_word(open, s.tokens.size());
  } else if (!s.words.empty()) {
    auto& last = s.words.back();
    last.n_tokens += static_cast<int32_t>(s.tokens.size() - open);
    for (size_t i = open; i < s.tokens.size(); ++i) s.tokens[i].word = static_cast<int32_t>(s.words.size() - 1);
  }
  SegmentElement seg;
  seg.text = tok.detokenize(ids.data(), static_cast<int32_t>(ids.size()));
  collapse_spaces(seg.text);
  s.text = seg.text;
  seg.t0_ms = s.tokens.front().t0_ms;
  seg.t1_ms = s.tokens.back().t1_ms;
  seg.n_words = static_cast<int32_t>(s.words.size());
  seg.n_tokens = static_cast<int32_t>(s.tokens.size());
  s.segments.push_back(std::move(seg));

  uint32_t kind = p.timestamps == TRANSCRIBE_TIMESTAMPS_DEFAULT ? static_cast<uint32_t>(m.caps.timestamps)
                                                                  : static_cast<uint32_t>(p.timestamps);
  SegmentElement& sg = s.segments.front();
  if (kind == TRANSCRIBE_TIMESTAMPS_WORD) {
    s.tokens.clear();
    for (auto& w : s.words) w.first_token = w.n_tokens = 0;
    sg.first_token = sg.n_tokens = 0;
  } else if (kind == TRANSCRIBE_TIMESTAMPS_SEGMENT || kind == TRANSCRIBE_TIMESTAMPS_NONE) {
    s.tokens.clear();
    s.words.clear();
    sg.first_word = sg.n_words = sg.first_token = sg.n_tokens = 0;
    if (kind == TRANSCRIBE_TIMESTAMPS_NONE) sg.t0_ms = sg.t1_ms = 0;
  }
  s.returned_timestamps = kind;
  s.has_result = 1;
}

// Features of one utterance into the session buffer: 0 or the front end's status.
transcribe_status features(ParakeetSession& s, const ParakeetModel& m, const float* samples, int32_t n,
                           int& n_mels, int& frames, const char* who) {
  const int64_t t0 = vt::time_us();
  const transcribe_status st = m.frontend->compute(samples, static_cast<size_t>(n), s.mel, n_mels, frames, 0);
  if (st != TRANSCRIBE_OK) {
    log(TRANSCRIBE_LOG_ERROR, "%s: MelFrontend::compute failed (%s)", who, transcribe_status_string(st));
    return st;
  }
  s.mel_us = vt::time_us() - t0;
  return TRANSCRIBE_OK;
}

transcribe_status run_single(ParakeetSession& s, const ParakeetModel& m, const float* samples, int32_t n,
                             const transcribe_run_params& p) {
  if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
  debug_dump_init();
  if (!m.frontend) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet run: model has no MelFrontend (load skipped?)");
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  }
  int n_mels = 0, T_mel = 0;
  if (const auto st = features(s, m, samples, n, n_mels, T_mel, "parakeet run")) return st;
  s.enc_out = nullptr;
  if (!renew_compute_ctx(s, 4)) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet run: ggml_init for compute_ctx failed");
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  const ParakeetEncoderGraph g = build_encoder_graph(s.compute_ctx, m.tensors, m.hparams, T_mel,
                                                     flash_kv_type_for(s.compute_type), m.backend_name.c_str(),
                                                     nullptr, 1, false);
  if (!g.mel_in || !g.enc_out || !g.graph) return TRANSCRIBE_ERR_GGUF_LOAD;
  vt::Sched* sched = place_graph(s, g.graph, "parakeet run: ggml_backend_sched_new failed",
                                 "parakeet run: ggml_backend_sched_alloc_graph failed");
  if (sched == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  upload(g.mel_in, s.mel);
  dump_tensor("enc.mel.in", g.mel_in, "encoder.mel");
  if (const auto st = set_prompt(m, g, p.language, 1, "parakeet run")) return st;
  set_positions_and_mask(s, m.hparams, g);
  set_sched_threads(sched, s.n_threads);
  const int64_t t0 = vt::time_us();
  vt::Status cs;
  {
    AbortGuard guard(s, sched, g.layer_outputs);
    cs = vt::sched_graph_compute(sched, g.graph);
    if (cs == vt::Status::Aborted || guard.aborted) {
      s.aborted = 1;
      return TRANSCRIBE_ERR_ABORTED;
    }
  }
  if (cs != vt::Status::Success) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet run: ggml_backend_sched_graph_compute failed (%d)", static_cast<int>(cs));
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  s.encode_us = vt::time_us() - t0;
  s.decode_us = 0;
  dump_taps(g);
  s.enc_out = g.enc_out;
  const int32_t D = static_cast<int32_t>(g.enc_out->ne[0]), T = static_cast<int32_t>(g.enc_out->ne[1]);
  if (D < 1 || T < 1) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet run: encoder output has degenerate shape [%d, %d]", D, T);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  s.enc_host.resize(static_cast<size_t>(T) * static_cast<size_t>(D));
  vt::backend_tensor_get(g.enc_out, s.enc_host.data(), 0, s.enc_host.size() * sizeof(float));
  if (m.hparams.has_prompt && debug_dump_enabled()) {
    std::vector<float> fin(s.enc_host.size());
    vt::backend_tensor_get(g.enc_final, fin.data(), 0, fin.size() * sizeof(float));
    const int64_t shape[2] = {T, D};
    dump_host_f32("dec.enc_out", fin.data(), int64_t{T} * D, shape, 2, "decoder.enc_out");
  }
  return decode_and_collect(s, m, p, s.enc_host.data(), T, D, -1,
                            m.hparams.has_prompt ? "dec.enc_out_prompted" : nullptr);
}

transcribe_status run_batch_encode(ParakeetSession& s, const ParakeetModel& m, const float* const* samples,
                                   const int32_t* counts, int32_t n, const transcribe_run_params& p) {
  std::vector<std::vector<float>> feats(static_cast<size_t>(n));
  std::vector<int> mels(static_cast<size_t>(n)), frames(static_cast<size_t>(n));
  std::vector<uint8_t> ok(static_cast<size_t>(n), 0);
  const int64_t mel_t0 = vt::time_us();
  parallel_for(n, s.n_threads, [&](int32_t i) {
    const size_t u = static_cast<size_t>(i);
    if (samples[i] == nullptr || counts[i] < 1) return true;
    const auto st = m.frontend->compute(samples[i], static_cast<size_t>(counts[i]), feats[u], mels[u], frames[u], 0);
    ok[u] = st == TRANSCRIBE_OK && frames[u] > 0;
    return true;
  });
  const int64_t mel_total = vt::time_us() - mel_t0;
  if (std::find(ok.begin(), ok.end(), 0) != ok.end()) {
    for (int32_t i = 0; i < n; ++i) {
      if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
      if (samples[i] == nullptr || counts[i] < 1) {
        UtteranceResult r;
        r.status = TRANSCRIBE_ERR_INVALID_ARGUMENT;
        s.batch_results.push_back(std::move(r));
        continue;
      }
      s.clear_result();
      const transcribe_status st = run_single(s, m, samples[i], counts[i], p);
      s.batch_results.push_back(take_utterance_result(s, static_cast<int32_t>(st)));
    }
    return TRANSCRIBE_OK;
  }
  const int T_max = *std::max_element(frames.begin(), frames.end());
  const int R = *std::max_element(mels.begin(), mels.end());
  const bool needs_masks = *std::min_element(frames.begin(), frames.end()) < T_max;
  pack_batch_rows(s.mel, feats, frames, R, T_max);
  if (!renew_compute_ctx(s, 4)) return TRANSCRIBE_ERR_GGUF_LOAD;
  const ParakeetEncoderGraph g = build_encoder_graph(s.compute_ctx, m.tensors, m.hparams, T_max,
                                                     flash_kv_type_for(s.compute_type), m.backend_name.c_str(),
                                                     nullptr, n, needs_masks);
  if (!g.mel_in || !g.enc_out || !g.graph) return TRANSCRIBE_ERR_GGUF_LOAD;
  vt::Sched* sched = place_graph(s, g.graph, nullptr, nullptr);
  if (sched == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  upload(g.mel_in, s.mel);
  const int32_t D = static_cast<int32_t>(g.enc_out->ne[0]), T = static_cast<int32_t>(g.enc_out->ne[1]);
  if (D < 1 || T < 1) return TRANSCRIBE_ERR_GGUF_LOAD;
  std::vector<int> lengths(static_cast<size_t>(n), T);
  if (needs_masks) {
    for (size_t i = 0; i < lengths.size(); ++i) lengths[i] = std::min((frames[i] - 1) / 8 + 1, T);
    fill_batch_mask(g.attn_pad_mask_in, lengths, T, n);
    fill_batch_mask_alt(g.conv_pad_mask_in, lengths, T, n);
    for (int st = 1; st <= 3; ++st) set_stage_valid_mask(n, frames, g.stage_mask_in[st - 1], st);
  }
  set_positions_and_mask(s, m.hparams, g);
  if (const auto st = set_prompt(m, g, p.language, n, "parakeet run_batch")) return st;
  set_sched_threads(sched, s.n_threads);
  const int64_t t0 = vt::time_us();
  const vt::Status cs = vt::sched_graph_compute(sched, g.graph);
  if (cs != vt::Status::Success) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet run_batch: graph_compute failed (%d)", static_cast<int>(cs));
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  const int64_t encode_total = vt::time_us() - t0;
  const size_t per = static_cast<size_t>(T) * static_cast<size_t>(D);
  s.enc_host.resize(per * static_cast<size_t>(n));
  vt::backend_tensor_get(g.enc_out, s.enc_host.data(), 0, s.enc_host.size() * sizeof(float));
  if (m.hparams.has_prompt && debug_dump_enabled()) {
    std::vector<float> fin(s.enc_host.size());
    vt::backend_tensor_get(g.enc_final, fin.data(), 0, fin.size() * sizeof(float));
    char name[64];
    for (int32_t i = 0; i < n; ++i) {
      std::snprintf(name, sizeof name, "dec.enc_out.b%d", i);
      const int64_t shape[2] = {lengths[static_cast<size_t>(i)], D};
      dump_host_f32(name, fin.data() + per * static_cast<size_t>(i), shape[0] * D, shape, 2, "decoder.enc_out");
    }
  }
  return run_batch_per_utterance(s, n, s.enc_host.data(), per, encode_total, mel_total, [&](int i, const float* block) {
    return decode_and_collect(s, m, p, block, lengths[static_cast<size_t>(i)], D, i,
                              m.hparams.has_prompt ? "dec.enc_out_prompted" : nullptr);
  });
}

}  // namespace

std::string language_text(const char* language) {
  if (language == nullptr) return "<null>";
  std::string text(1, '"');
  text += language;
  text += '"';
  return text;
}

bool upload(vt::Tensor* t, const std::vector<float>& v) {
  if (t == nullptr) return false;
  const size_t bytes = std::min(v.size() * sizeof(float), vt::nbytes(t));
  return vt::backend_tensor_set(t, v.data(), 0, bytes);
}

bool renew_compute_ctx(ParakeetSession& s, size_t mib) {
  if (s.compute_ctx) vt::free(s.compute_ctx);
  s.compute_ctx = vt::init({mib << 20, nullptr, true});
  return s.compute_ctx != nullptr;
}

vt::Sched* place_graph(ParakeetSession& s, vt::Graph* graph, const char* new_message, const char* alloc_message) {
  if (s.sched == nullptr) {
    auto& list = s.pmodel().backends.backends;
    s.sched = vt::sched_new(list.data(), static_cast<int>(list.size()), 8192, false, true);
    if (s.sched == nullptr) {
      if (new_message) log(TRANSCRIBE_LOG_ERROR, "%s", new_message);
      return nullptr;
    }
  }
  vt::sched_reset(s.sched);
  if (vt::sched_alloc_graph(s.sched, graph)) return s.sched;
  if (alloc_message) log(TRANSCRIBE_LOG_ERROR, "%s", alloc_message);
  return nullptr;
}

int64_t frame_ms(const ParakeetHParams& hp, int64_t frame) {
  return std::llround(ms_per_frame(hp) * static_cast<double>(frame));
}

bool fill_prompt_one_hot(std::vector<float>& out, int32_t Q, int32_t T, int32_t B, const std::vector<int32_t>& ids) {
  out.assign(static_cast<size_t>(Q) * static_cast<size_t>(T) * static_cast<size_t>(B), 0.0f);
  if (ids.empty()) return false;
  for (int32_t b = 0; b < B; ++b) {
    const int32_t id = static_cast<size_t>(b) < ids.size() ? ids[static_cast<size_t>(b)] : ids[0];
    if (id < 0 || id >= Q) return false;
    for (int32_t t = 0; t < T; ++t) out[(static_cast<size_t>(b) * T + t) * static_cast<size_t>(Q) + id] = 1.0f;
  }
  return true;
}

bool is_special_token(const Tokenizer& tok, int32_t id) {
  if (tok.is_control_token(id)) return true;
  const std::string& p = tok.token_piece(id);
  if (p.size() < 7 || p.front() != '<' || p.back() != '>') return false;
  const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  const auto letter = [&](char c) { return lower(c) || (c >= 'A' && c <= 'Z'); };
  size_t i = 1;
  while (i < p.size() && lower(p[i])) ++i;
  const size_t n_lang = i - 1;
  if (n_lang < 2 || n_lang > 3 || p[i] != '-') return false;
  const size_t region = p.size() - 1 - (i + 1);
  if (region < 2 || region > 4) return false;
  for (size_t k = i + 1; k + 1 < p.size(); ++k)
    if (!letter(p[k])) return false;
  return true;
}

void collapse_spaces(std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  const size_t a = out.find_first_not_of(' ');
  if (a == std::string::npos) {
    text.clear();
    return;
  }
  text = out.substr(a, out.find_last_not_of(' ') - a + 1);
}

transcribe_status decode_and_collect(ParakeetSession& s, const ParakeetModel& m, const transcribe_run_params& p,
                                     const float* frames, int32_t T, int32_t D, int32_t batch_index,
                                     const char* dump_tag) {
  if (debug_dump_enabled()) {
    std::string name = dump_tag && *dump_tag ? dump_tag : "dec.enc_out";
    if (batch_index >= 0) name += ".b" + std::to_string(batch_index);
    const int64_t shape[2] = {T, D};
    dump_host_f32(name.c_str(), frames, int64_t{T} * D, shape, 2,
                  dump_tag && *dump_tag ? "decoder.enc_out_prompted" : "decoder.enc_out");
  }
  s.decoded.clear();
  const int64_t t0 = vt::time_us();
  transcribe_status st = TRANSCRIBE_OK;
  switch (m.hparams.head_kind) {
    case ParakeetHeadKind::Tdt: st = decode_tdt(m.decoder, frames, T, D, s.n_threads, s.decoded); break;
    case ParakeetHeadKind::Ctc: st = decode_ctc(m.decoder, frames, T, D, s.n_threads, s.decoded); break;
    case ParakeetHeadKind::Rnnt: {
      RescoreRecorder storage;
      RescoreState state;
      RescoreRecorder* rec = batch_index < 0 ? rescore_install(m.rescore, ms_per_frame(m.hparams), s.n_threads,
                                                               &storage, &state)
                                             : nullptr;
      st = decode_rnnt(m.decoder, frames, T, D, s.n_threads, s.decoded, rec);
      break;
    }
  }
  s.decode_us = vt::time_us() - t0;
  // An abort keeps the tokens decoded so far as a usable partial result.
  if (st != TRANSCRIBE_OK && st != TRANSCRIBE_ERR_ABORTED) return st;
  collect(s, m, p);
  return st;
}

transcribe_status run(transcribe_session* session, const float* samples, int32_t n, const transcribe_run_params* p) {
  if (session == nullptr || samples == nullptr || n < 1 || p == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& s = static_cast<ParakeetSession&>(*session);
  const ParakeetModel& m = s.pmodel();
  if (m.backends.backends.empty()) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  s.clear_result();
  return run_single(s, m, samples, n, *p);
}

transcribe_status run_batch(transcribe_session* session, const float* const* samples, const int32_t* counts, int32_t n,
                            const transcribe_run_params* p) {
  if (session == nullptr || samples == nullptr || counts == nullptr || n < 1 || p == nullptr)
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& s = static_cast<ParakeetSession&>(*session);
  const ParakeetModel& m = s.pmodel();
  if (m.backends.backends.empty() || !m.frontend) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  debug_dump_init();
  return run_batch_encode(s, m, samples, counts, n, *p);
}

}  // namespace transcribe::parakeet
