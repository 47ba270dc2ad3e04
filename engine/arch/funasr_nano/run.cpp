// The funasr_nano single run: front end, encoder and adaptor, a chat prompt whose placeholders
// take the adaptor rows, one prefill pass of the language model, then greedy steps on one step
// graph (the arg-max on the device, one id read back per step).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "backend.h"
#include "debug_dump.h"
#include "env.h"
#include "funasr_nano.h"
#include "log.h"
#include "tensor/fp16.h"
#include "tensor/log.h"
#include "tensor/ops.h"

namespace transcribe::funasr_nano {
namespace {

constexpr int kPrefillGraphNodes = 16384;
constexpr int kStepGraphNodes = 8192;
constexpr char kHeader[] =
    "<|im_start|>system\nYou are a helpful assistant.<|im_end|>\n<|im_start|>user\n";
constexpr char kSuffix[] = "<|im_end|>\n<|im_start|>assistant\n";
constexpr char kImStart[] = "<|im_start|>";
constexpr char kImEnd[] = "<|im_end|>";

transcribe_status fail(transcribe_status st, const char* fmt, auto... args) {
  log(TRANSCRIBE_LOG_ERROR, fmt, args...);
  return st;
}

bool place(FunAsrNanoSession& s, vt::Graph* graph) {
  vt::sched_reset(s.sched);
  return vt::sched_alloc_graph(s.sched, graph);
}

template <typename T>
void upload(vt::Tensor* t, const T* data, size_t count) {
  vt::backend_tensor_set(t, data, 0, count * sizeof(T));
}

void dump_prefill(const PrefillGraph& g, int32_t n_layers) {
  if (!debug_dump_enabled()) return;
  char last[64];
  std::snprintf(last, sizeof last, "dec.block.%d.out", n_layers - 1);
  dump_tensor("dec.token_emb", g.token_emb, "dec.token_emb");
  dump_tensor("dec.inputs_embeds.with_audio", g.injected, "dec.audio_injected");
  dump_tensor("dec.block.0.out", g.block0, "dec.block.0");
  if (g.block_last != nullptr) dump_tensor(last, g.block_last, "dec.block.last");
  dump_tensor("dec.out_before_head", g.before_head, "dec.out_before_head");
  dump_tensor("dec.logits_raw.prefill", g.logits, "decoder.logits.prefill");
}

// The single cache holding at least `K` positions: cleared when it does, made anew otherwise.
transcribe_status ready_cache(FunAsrNanoSession& s, int32_t K) {
  const FunAsrNanoHparams& hp = s.fmodel().hparams;
  if (s.kv.buffer != nullptr && s.kv.n_ctx >= K) {
    vt::backend_buffer_clear(s.kv.buffer, 0);
    s.kv.n_used = s.kv.write_pos = 0;
    return TRANSCRIBE_OK;
  }
  causal_lm::kv_free(s.kv);
  if (causal_lm::kv_init(s.kv, s.fmodel().backends.primary, K, hp.n_kv_heads, hp.head_dim, hp.n_layers,
                         kv_type_of(s)))
    return TRANSCRIBE_OK;
  return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
              "funasr_nano run: KV cache allocation failed (n_ctx=%d, %d kv-heads x %d head-dim x %d layers) "
              "\xE2\x80\x94 out of memory. Lower transcribe_session_params.n_ctx or shorten the audio.",
              K, hp.n_kv_heads, hp.head_dim, hp.n_layers);
}

// The prefill over the prompt; leaves the first token.
transcribe_status prefill(FunAsrNanoSession& s, const std::vector<int32_t>& prompt, int32_t n_audio,
                          int32_t prefix_len, int32_t& first) {
  const FunAsrNanoModel& m = s.fmodel();
  const FunAsrNanoHparams& hp = m.hparams;
  const int32_t T = static_cast<int32_t>(prompt.size());
  if (reset_compute_context(s, 16) != TRANSCRIBE_OK) return TRANSCRIBE_ERR_GGUF_LOAD;
  const int32_t flags = (s.dec_flash ? 1 : 0) | (debug_dump_enabled() ? 0 : kLastOnly);
  const PrefillGraph g =
      build_decoder_graph(s.compute_ctx, m.weights, hp, s.kv, T, n_audio, prefix_len, T - prefix_len - n_audio, flags);
  if (g.graph == nullptr || g.logits == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!place(s, g.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "funasr_nano run: prefill graph allocation failed (T_prompt=%d) \xE2\x80\x94 out of memory. Lower "
                "transcribe_session_params.n_ctx or shorten the audio.",
                T);
  upload(g.input_ids, prompt.data(), prompt.size());
  if (n_audio > 0) upload(g.audio_in, s.adaptor_out.data(), static_cast<size_t>(n_audio) * hp.llm_dim);
  std::vector<int32_t> pos(static_cast<size_t>(T));
  for (int32_t i = 0; i < T; ++i) pos[static_cast<size_t>(i)] = i;
  upload(g.positions, pos.data(), pos.size());
  const std::vector<uint16_t> mask = causal_mask(T);
  upload(g.attn_mask, mask.data(), mask.size());
  set_sched_threads(s.sched, s.n_threads);
  const vt::Status st = vt::sched_graph_compute(s.sched, g.graph);
  if (st != vt::Status::Success)
    return fail(TRANSCRIBE_ERR_GGUF_LOAD, "funasr_nano run: prefill graph compute failed (%d)", static_cast<int>(st));
  s.kv.n_used = s.kv.write_pos = T;
  dump_prefill(g, hp.n_layers);
  std::vector<float> logits(static_cast<size_t>(hp.vocab_size));
  vt::backend_tensor_get(g.logits, logits.data(), 0, logits.size() * sizeof(float));
  first = static_cast<int32_t>(std::max_element(logits.begin(), logits.end()) - logits.begin());
  return TRANSCRIBE_OK;
}

void warn_truncated(size_t n) {
  log(TRANSCRIBE_LOG_WARN,
      "funasr_nano run: output truncated at %d tokens \xE2\x80\x94 decode reached the generation budget before "
      "end-of-stream; the transcript may be incomplete.",
      static_cast<int>(n));
}

// Greedy steps after the first token until end-of-stream, the budget or the cache window.
transcribe_status decode_steps(FunAsrNanoSession& s, int32_t T_prompt, int32_t kv_size, std::vector<int32_t>& tokens) {
  const FunAsrNanoModel& m = s.fmodel();
  const FunAsrNanoHparams& hp = m.hparams;
  const int32_t max_n_kv = std::min(kv_size, s.kv.n_ctx);
  if (reset_compute_context(s, 8) != TRANSCRIBE_OK) return TRANSCRIBE_ERR_GGUF_LOAD;
  const StepGraph g = build_step_graph(s.compute_ctx, m.weights, hp, s.kv, max_n_kv, s.dec_flash);
  if (g.graph == nullptr || g.argmax == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!place(s, g.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "funasr_nano step: decode graph allocation failed \xE2\x80\x94 out of memory. Lower "
                "transcribe_session_params.n_ctx or shorten the audio.");
  set_sched_threads(s.sched, s.n_threads);
  std::vector<uint16_t> mask(static_cast<size_t>(max_n_kv), half_neg_inf());
  if (tokens.back() == hp.eos_id) return TRANSCRIBE_OK;
  const int32_t window = std::max(max_n_kv, T_prompt) - T_prompt;
  for (int32_t p = T_prompt, j = 0;; ++p, ++j) {
    if (tokens.size() > kMaxNewTokens - 1 || j == window) {
      s.truncated = 1;
      warn_truncated(tokens.size());
      return TRANSCRIBE_OK;
    }
    const int32_t last = tokens.back();
    const int64_t row = p;
    upload(g.input_id, &last, 1);
    upload(g.position, &p, 1);
    upload(g.kv_idx, &row, 1);
    if (p == T_prompt) std::fill_n(mask.begin(), T_prompt + 1, half_zero());
    else mask[static_cast<size_t>(p)] = half_zero();
    upload(g.mask, mask.data(), mask.size());
    const vt::Status st = vt::sched_graph_compute(s.sched, g.graph);
    if (st != vt::Status::Success)
      return fail(TRANSCRIBE_ERR_GGUF_LOAD, "funasr_nano run: step graph compute failed (%d)", static_cast<int>(st));
    int32_t next = -1;
    vt::backend_tensor_get(g.argmax, &next, 0, sizeof next);
    tokens.push_back(next);
    s.kv.n_used = s.kv.write_pos = p + 1;
    if (j == 7 && debug_dump_enabled()) dump_tensor("dec.logits_raw.gen8", g.logits, "decoder.logits.gen8");
    if (next == hp.eos_id) return TRANSCRIBE_OK;
  }
}

}  // namespace

uint16_t half_zero() { return vt::fp32_to_fp16(0.0f); }
uint16_t half_neg_inf() { return vt::fp32_to_fp16(-std::numeric_limits<float>::infinity()); }

std::vector<uint16_t> causal_mask(int32_t T) {
  const size_t n = static_cast<size_t>(std::max(T, 0));
  std::vector<uint16_t> mask(n * n, half_neg_inf());
  for (size_t r = 0; r < n; ++r) std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(r * n), r + 1, half_zero());
  return mask;
}

causal_lm::HParams block_params(const FunAsrNanoHparams& hp) {
  causal_lm::HParams p;
  p.n_head = hp.dec_n_heads;
  p.n_kv_head = hp.n_kv_heads;
  p.head_dim = hp.head_dim;
  p.rope_n_ctx_orig = hp.max_position_embeddings;
  p.rms_eps = hp.rms_norm_eps;
  p.rope_freq_base = hp.rope_theta;
  return p;
}

causal_lm::LayerWeights layer_weights(const DecoderLayer& d) {
  causal_lm::LayerWeights w;
  w.attn_norm = d.norm_attn;
  w.ffn_norm = d.norm_ffn;
  w.wq = d.q;
  w.wk = d.k;
  w.wv = d.v;
  w.wo = d.o;
  w.q_norm = d.q_norm;
  w.k_norm = d.k_norm;
  w.gate_up = d.gate_up;
  w.down = d.down;
  return w;
}

vt::Tensor* final_norm(vt::Context* ctx, const FunAsrNanoWeights& w, const FunAsrNanoHparams& hp, vt::Tensor* x) {
  return vt::mul(ctx, vt::rms_norm(ctx, x, hp.rms_norm_eps), w.output_norm);
}

vt::Tensor* head_logits(vt::Context* ctx, const FunAsrNanoWeights& w, const FunAsrNanoHparams& hp, vt::Tensor* x) {
  return vt::mul_mat(ctx, w.token_embd, final_norm(ctx, w, hp, x));
}

int32_t context_limit(const FunAsrNanoSession& s) {
  const int32_t P = s.fmodel().hparams.max_position_embeddings;
  return s.n_ctx > 0 ? std::min(s.n_ctx, P) : P;
}

int32_t kv_positions(int32_t need, int32_t limit) {
  int64_t p = 1024;
  while (p < need) p *= 2;
  return static_cast<int32_t>(std::min<int64_t>(p, limit));
}

transcribe_status encode_with_chat_markers(const Tokenizer& tok, const ChatPieceIds& ids, const std::string& text,
                                           std::vector<int32_t>& out) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t a = text.find(kImStart, at), b = text.find(kImEnd, at);
    const size_t next = std::min(a, b);
    const size_t end = next == std::string::npos ? text.size() : next;
    if (end > at) {
      std::vector<int32_t> piece;
      if (const auto st = tok.encode(text.substr(at, end - at), piece)) return st;
      out.insert(out.end(), piece.begin(), piece.end());
    }
    if (next == std::string::npos) break;
    const bool start = next == a;
    out.push_back(start ? ids.im_start : ids.im_end);
    at = next + (start ? std::strlen(kImStart) : std::strlen(kImEnd));
  }
  return TRANSCRIBE_OK;
}

std::string instruction_text(const char* language, bool itn) {
  std::string s = language == nullptr || language[0] == '\0' ? "语音转写" : std::string("语音转写成") + language;
  if (!itn) s += "，不进行文本规整";
  return s + "：";
}

transcribe_status build_prompt(const Tokenizer& tok, const ChatPieceIds& ids, const char* language, bool itn,
                               int32_t n_audio, std::vector<int32_t>& out, int32_t& prefix_len) {
  out.clear();
  if (const auto st = encode_with_chat_markers(tok, ids, kHeader + instruction_text(language, itn), out)) return st;
  prefix_len = static_cast<int32_t>(out.size());
  out.insert(out.end(), static_cast<size_t>(std::max(n_audio, 0)), 0);
  return encode_with_chat_markers(tok, ids, kSuffix, out);
}

PrefillGraph build_decoder_graph(vt::Context* ctx, const FunAsrNanoWeights& w, const FunAsrNanoHparams& hp,
                                 const causal_lm::KvCache& kv, int32_t T_prompt, int32_t n_audio, int32_t prefix_len,
                                 int32_t suffix_len, int32_t flags) {
  PrefillGraph g;
  if (ctx == nullptr || T_prompt < 1 || n_audio < 0) {
    log(TRANSCRIBE_LOG_ERROR, "funasr_nano decoder: invalid arg (T_prompt=%d, T_audio=%d)", T_prompt, n_audio);
    return g;
  }
  if (prefix_len < 0 || suffix_len < 0 || prefix_len + n_audio + suffix_len != T_prompt) {
    log(TRANSCRIBE_LOG_ERROR, "funasr_nano decoder: prefix_len(%d) + T_audio(%d) + suffix_len(%d) != T_prompt(%d)",
        prefix_len, n_audio, suffix_len, T_prompt);
    return g;
  }
  if (kv.buffer == nullptr || kv.k == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "funasr_nano decoder: kv_cache not initialized");
    return g;
  }
  if (T_prompt > kv.n_ctx) {
    log(TRANSCRIBE_LOG_ERROR, "funasr_nano decoder: T_prompt=%d exceeds kv_cache.n_ctx=%d", T_prompt, kv.n_ctx);
    return g;
  }
  g.graph = vt::new_graph_custom(ctx, kPrefillGraphNodes, false);
  if (g.graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "funasr_nano decoder: ggml_new_graph_custom failed");
    return g;
  }
  const bool flash = (flags & 0xff) != 0, last_only = (flags & kLastOnly) != 0;
  const int64_t H = hp.hidden_size;
  g.input_ids = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, T_prompt), "dec.input_ids");
  if (n_audio > 0) g.audio_in = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F32, H, n_audio), "dec.audio_in");
  g.positions = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, T_prompt), "dec.positions");
  g.attn_mask = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F16, T_prompt, T_prompt), "dec.attn_mask");
  g.token_emb = debug_dump_tag(vt::set_name(vt::get_rows(ctx, w.token_embd, g.input_ids), "dec.token_emb"));
  vt::Tensor* emb = g.token_emb;
  const auto rows = [&](int32_t first, int32_t n) {
    return vt::cont(ctx, vt::view_2d(ctx, emb, H, n, emb->nb[1], static_cast<size_t>(first) * emb->nb[1]));
  };
  vt::Tensor* x = emb;
  if (n_audio > 0) {
    x = g.audio_in;
    if (prefix_len > 0) x = vt::concat(ctx, rows(0, prefix_len), x, 1);
    if (suffix_len > 0) x = vt::concat(ctx, x, rows(prefix_len + n_audio, suffix_len), 1);
  }
  g.injected = x = debug_dump_tag(vt::set_name(x, "dec.inputs_embeds.with_audio"));
  const causal_lm::HParams bp = block_params(hp);
  const int32_t L = static_cast<int32_t>(w.dec.size());
  char last_name[64];
  std::snprintf(last_name, sizeof last_name, "dec.block.%d.out", L - 1);
  for (int32_t l = 0; l < L; ++l) {
    x = causal_lm::block_prefill(ctx, g.graph, x, layer_weights(w.dec[static_cast<size_t>(l)]), bp, kv, l, T_prompt,
                                 g.attn_mask, g.positions, flash, last_only && l == L - 1, 0, 1);
    if (x == nullptr) return PrefillGraph{};
    if (l == 0) g.block0 = debug_dump_tag(vt::set_name(x, "dec.block.0.out"));
    else if (l == L - 1) g.block_last = debug_dump_tag(vt::set_name(x, last_name));
  }
  vt::Tensor* n = g.before_head = debug_dump_tag(vt::set_name(final_norm(ctx, w, hp, x), "dec.out_before_head"));
  if (n->ne[1] > 1) n = vt::view_2d(ctx, n, H, 1, n->nb[1], static_cast<size_t>(n->ne[1] - 1) * n->nb[1]);
  g.logits = vt::set_name(vt::mul_mat(ctx, w.token_embd, n), "dec.logits_raw.prefill");
  if (g.logits == nullptr) return PrefillGraph{};
  vt::set_output(g.logits);
  vt::build_forward_expand(g.graph, g.logits);
  if (debug_dump_enabled())
    for (vt::Tensor* d : {g.token_emb, g.injected, g.block0, g.block_last, g.before_head})
      if (d != nullptr) vt::build_forward_expand(g.graph, d);
  return g;
}

StepGraph build_step_graph(vt::Context* ctx, const FunAsrNanoWeights& w, const FunAsrNanoHparams& hp,
                           const causal_lm::KvCache& kv, int32_t max_n_kv, bool flash) {
  StepGraph g;
  if (ctx == nullptr || max_n_kv < 1) {
    log(TRANSCRIBE_LOG_ERROR, "funasr_nano step: invalid arg (max_n_kv=%d)", max_n_kv);
    return g;
  }
  if (kv.buffer == nullptr || kv.k == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "funasr_nano step: kv_cache not initialized");
    return g;
  }
  if (max_n_kv > kv.n_ctx) {
    log(TRANSCRIBE_LOG_ERROR, "funasr_nano step: max_n_kv=%d exceeds kv_cache.n_ctx=%d", max_n_kv, kv.n_ctx);
    return g;
  }
  g.graph = vt::new_graph_custom(ctx, kStepGraphNodes, false);
  if (g.graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "funasr_nano step: ggml_new_graph_custom failed");
    return g;
  }
  g.max_n_kv = max_n_kv;
  g.input_id = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, 1), "step.input_id");
  g.position = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I32, 1), "step.position");
  g.kv_idx = vt::set_name(vt::new_tensor_1d(ctx, vt::Type::I64, 1), "step.kv_idx");
  g.mask = vt::set_name(vt::new_tensor_2d(ctx, vt::Type::F16, max_n_kv, 1), "step.mask");
  vt::Tensor* x = vt::get_rows(ctx, w.token_embd, g.input_id);
  const causal_lm::HParams bp = block_params(hp);
  for (size_t l = 0; l < w.dec.size(); ++l) {
    x = causal_lm::block_step(ctx, g.graph, x, layer_weights(w.dec[l]), bp, kv, static_cast<int32_t>(l), max_n_kv,
                              g.mask, g.position, g.kv_idx, flash);
    if (x == nullptr) return StepGraph{};
  }
  g.logits = vt::set_name(head_logits(ctx, w, hp, x), "step.logits");
  g.argmax = vt::set_name(vt::argmax(ctx, g.logits), "step.argmax");
  if (g.argmax == nullptr) return StepGraph{};
  vt::set_output(g.logits);
  vt::set_output(g.argmax);
  vt::build_forward_expand(g.graph, g.logits);
  vt::build_forward_expand(g.graph, g.argmax);
  return g;
}

transcribe_status run(transcribe_session* session, const float* samples, int32_t n, const transcribe_run_params* p) {
  if (session == nullptr || samples == nullptr || n < 1 || session->model == nullptr)
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& s = *static_cast<FunAsrNanoSession*>(session);
  const FunAsrNanoModel& m = s.fmodel();
  const FunAsrNanoHparams& hp = m.hparams;
  if (m.backends.backends.empty() || m.frontend == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
  debug_dump_init();
  s.clear_result();
  s.truncated = 0;
  s.mel_us = s.encode_us = s.decode_us = 0;

  int64_t t0 = vt::time_us();
  const int32_t T_lfr = m.frontend->compute(samples, static_cast<size_t>(n), s.features);
  s.mel_us = vt::time_us() - t0;
  if (T_lfr <= 0)
    return fail(TRANSCRIBE_ERR_INVALID_ARGUMENT, "funasr_nano run: input too short (n_samples=%d -> T_lfr=0)", n);
  if (debug_dump_enabled()) {
    const int64_t shape[2] = {T_lfr, hp.d_input};
    dump_host_f32("frontend.fbank.lfr.cmvn.out", s.features.data(), static_cast<int64_t>(s.features.size()), shape, 2,
                  "frontend.lfr.cmvn");
  }
  int32_t n_audio = 0;
  if (const auto st = encode_features(s, T_lfr, false, n_audio, s.encode_us)) return st;

  const char* language = p != nullptr ? p->language : nullptr;
  const bool itn = p != nullptr && p->itn == 2;
  std::vector<int32_t> prompt;
  int32_t prefix_len = 0;
  if (const auto st = build_prompt(m.tokenizer_, m.chat, language, itn, n_audio, prompt, prefix_len)) return st;
  const int32_t T_prompt = static_cast<int32_t>(prompt.size());
  const int32_t L = context_limit(s), need = T_prompt + kMaxNewTokens;
  if (need > L)
    return fail(TRANSCRIBE_ERR_AUDIO_TOO_LONG,
                "funasr_nano run: input too long \xE2\x80\x94 %d audio + %d prompt tokens leave no room for output "
                "within the %d-token context (need %d). Shorten the audio (see transcribe_capabilities.max_audio_ms) "
                "or split it into segments.",
                n_audio, T_prompt - n_audio, L, need);
  const int32_t kv_size = kv_positions(need, std::numeric_limits<int32_t>::max());
  if (const auto st = ready_cache(s, std::min(kv_size, L))) return st;
  const int64_t dec_start = vt::time_us();
  int32_t first = -1;
  if (const auto st = prefill(s, prompt, n_audio, prefix_len, first)) return st;
  std::vector<int32_t> tokens = {first};
  const int64_t steps_start = vt::time_us();
  if (const auto st = decode_steps(s, T_prompt, kv_size, tokens)) return st;
  if (env_flag("TRANSCRIBE_PERF_DEBUG")) {
    const double prefill_ms = static_cast<double>(steps_start - dec_start) / 1000.0;
    const double loop_ms = static_cast<double>(vt::time_us() - steps_start) / 1000.0;
    const int steps = static_cast<int>(tokens.size()) - 1;
    log(TRANSCRIBE_LOG_DEBUG, "funasr_nano perf: T_prompt=%d prefill=%.2fms step_loop=%.2fms (%d steps, %.3fms/step)",
        T_prompt, prefill_ms, loop_ms, steps, steps > 0 ? loop_ms / steps : 0.0);
  }
  if (!tokens.empty() && tokens.back() == hp.eos_id) tokens.pop_back();
  s.text = m.tokenizer_.detokenize(tokens.data(), static_cast<int32_t>(tokens.size()));
  s.decode_us = vt::time_us() - dec_start;
  s.returned_timestamps = 0;
  s.has_result = 1;
  SegmentElement seg;
  seg.text = s.text;
  seg.t0_ms = 0;
  seg.t1_ms = hp.sample_rate > 0 ? static_cast<int64_t>(n) * 1000 / hp.sample_rate : 0;
  s.segments.push_back(std::move(seg));
  return s.truncated ? TRANSCRIBE_ERR_OUTPUT_TRUNCATED : TRANSCRIBE_OK;
}

}  // namespace transcribe::funasr_nano
