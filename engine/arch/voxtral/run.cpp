// The voxtral run: the instruction prompts, the decoder's prompt and step graphs (the core's
// shared ones, after this family's own checks), and one utterance's encoding, prefill and greedy
// steps on one step graph built once per run (the arg-max on the device, one id read per step).
#include <algorithm>
#include <cstring>
#include <limits>

#include "backend.h"
#include "debug_dump.h"
#include "tensor/fp16.h"
#include "tensor/log.h"
#include "voxtral.h"

namespace transcribe::voxtral {
namespace {

constexpr const char* kLmFamily = "voxtral";
const uint16_t kHalfZero = vt::fp32_to_fp16(0.0f);
const uint16_t kHalfNegInf = vt::fp32_to_fp16(-std::numeric_limits<float>::infinity());

causal_lm::LayerWeights layer_weights(const DecoderLayer& d) {
  causal_lm::LayerWeights w;
  w.attn_norm = d.norm_attn;
  w.ffn_norm = d.norm_ffn;
  w.wq = d.q;
  w.wk = d.k;
  w.wv = d.v;
  w.wo = d.o;
  w.gate_up = d.gate_up;
  w.down = d.down;
  return w;
}

template <typename T>
void upload(vt::Tensor* t, const T* data, size_t count) {
  vt::backend_tensor_set(t, data, 0, count * sizeof(T));
}

// The prompt's fixed start and the audio placeholders.
void start_prompt(const VoxtralModel& m, int32_t n_audio, std::vector<int32_t>& ids, int32_t& prefix) {
  const VoxtralControlTokens& c = m.control;
  ids = {c.bos_id, c.inst, c.begin_audio};
  ids.insert(ids.end(), static_cast<size_t>(std::max(n_audio, 0)), m.hparams.audio_token_id);
  prefix = kPromptPrefix;
}

void dump_prefill(const causal_lm::PrefillGraph& g) {
  if (!debug_dump_enabled()) return;
  dump_tensor("dec.token_emb", g.token_emb, "dec.token_emb");
  dump_tensor("dec.audio_injected", g.injected, "dec.audio_injected");
  dump_tensor("dec.block.0.out", g.block0, "dec.block.0");
  dump_tensor(vt::get_name(g.block_mid), g.block_mid, "dec.block.mid");
  dump_tensor(vt::get_name(g.block_last), g.block_last, "dec.block.last");
  dump_tensor("dec.out_before_head", g.before_head, "dec.out_before_head");
  dump_tensor("dec.logits_raw", g.logits, "dec.logits_raw");
}

// The single cache holding at least K positions: kept when it does (it only grows), made anew
// otherwise; cleared either way.
transcribe_status ready_cache(VoxtralSession& s, int32_t K) {
  const VoxtralHparams& hp = s.vmodel().hparams;
  if (s.kv.buffer == nullptr || s.kv.n_ctx < K) {
    causal_lm::kv_free(s.kv);
    if (!causal_lm::kv_init(s.kv, s.vmodel().backends.primary, K, hp.n_kv_heads, hp.head_dim, hp.dec_n_layers,
                            kv_type_of(s)))
      return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                  "voxtral run: KV cache allocation failed (grow to n_ctx=%d) \xE2\x80\x94 out of memory. Lower "
                  "transcribe_session_params.n_ctx or shorten the audio.",
                  K);
  }
  vt::backend_buffer_clear(s.kv.buffer, 0);
  s.kv.n_used = s.kv.write_pos = 0;
  return TRANSCRIBE_OK;
}

// The prefill over the prompt; the first token from the last position's scores.
transcribe_status prefill(VoxtralSession& s, const std::vector<int32_t>& prompt, int32_t n_audio, int32_t prefix,
                          int32_t& first) {
  const VoxtralModel& m = s.vmodel();
  const VoxtralHparams& hp = m.hparams;
  const int32_t T = static_cast<int32_t>(prompt.size());
  if (!new_compute_ctx(s, 64 * kMiB))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, "voxtral run: ggml_init (prefill) failed \xE2\x80\x94 out of memory.");
  const uint32_t flags = (s.dec_flash ? kPrefillFlash : 0u) | (debug_dump_enabled() ? 0u : kPrefillLastOnly);
  const causal_lm::PrefillGraph g =
      build_decoder_graph(s.compute_ctx, m.weights, hp, s.kv, T, n_audio, prefix, T - prefix - n_audio, flags);
  if (g.graph == nullptr || g.logits == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!place(s, g.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "voxtral run: prefill graph allocation failed \xE2\x80\x94 out of memory. Lower "
                "transcribe_session_params.n_ctx or shorten the audio.");
  upload(g.input_ids, prompt.data(), prompt.size());
  upload(g.audio, s.audio_emb.data(), static_cast<size_t>(hp.hidden_size) * static_cast<size_t>(n_audio));
  std::vector<int32_t> pos(static_cast<size_t>(T));
  for (int32_t i = 0; i < T; ++i) pos[static_cast<size_t>(i)] = i;
  upload(g.positions, pos.data(), pos.size());
  std::vector<uint16_t> mask(static_cast<size_t>(T) * static_cast<size_t>(T), kHalfNegInf);
  for (int32_t r = 0; r < T; ++r) std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(r) * T, r + 1, kHalfZero);
  upload(g.attn_mask, mask.data(), mask.size());
  set_sched_threads(s.sched, s.n_threads);
  const vt::Status st = vt::sched_graph_compute(s.sched, g.graph);
  if (st != vt::Status::Success)
    return fail(TRANSCRIBE_ERR_GGUF_LOAD, "voxtral run: prefill compute failed (%d)", static_cast<int>(st));
  dump_prefill(g);
  std::vector<float> logits(static_cast<size_t>(hp.vocab_size));
  vt::backend_tensor_get(g.logits, logits.data(), 0, logits.size() * sizeof(float));
  first = static_cast<int32_t>(std::max_element(logits.begin(), logits.end()) - logits.begin());
  s.kv.n_used = s.kv.write_pos = T;
  return TRANSCRIBE_OK;
}

// Greedy steps from `tokens` (the first token already there) until the end token, the budget or n_kv.
transcribe_status decode_steps(VoxtralSession& s, int32_t T, int32_t n_kv, int32_t budget,
                               std::vector<int32_t>& tokens) {
  const VoxtralModel& m = s.vmodel();
  const VoxtralHparams& hp = m.hparams;
  if (!new_compute_ctx(s, 16 * kMiB))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, "voxtral run: ggml_init (step) failed \xE2\x80\x94 out of memory.");
  const causal_lm::StepGraph g = build_step_graph(s.compute_ctx, m.weights, hp, s.kv, n_kv, s.dec_flash);
  if (g.graph == nullptr || g.argmax == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!place(s, g.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "voxtral run: step graph allocation failed \xE2\x80\x94 out of memory. Lower "
                "transcribe_session_params.n_ctx or shorten the audio.");
  set_sched_threads(s.sched, s.n_threads);
  std::vector<uint16_t> mask(static_cast<size_t>(n_kv), kHalfNegInf);
  for (int32_t p = T; tokens.back() != hp.eos_id && static_cast<int32_t>(tokens.size()) < budget && p != n_kv; ++p) {
    if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
    const int32_t last = tokens.back();
    const int64_t row = p;
    upload(g.input_id, &last, 1);
    upload(g.position, &p, 1);
    upload(g.kv_idx, &row, 1);
    if (p == T) std::fill_n(mask.begin(), T + 1, kHalfZero);
    else mask[static_cast<size_t>(p)] = kHalfZero;
    upload(g.mask, mask.data(), mask.size());
    const vt::Status st = vt::sched_graph_compute(s.sched, g.graph);
    if (st != vt::Status::Success)
      return fail(TRANSCRIBE_ERR_GGUF_LOAD, "voxtral run: step compute failed (%d)", static_cast<int>(st));
    if (p == T + 7 && debug_dump_enabled()) dump_tensor("dec.logits_raw.gen8", g.logits, "dec.step");
    int32_t next = -1;
    vt::backend_tensor_get(g.argmax, &next, 0, sizeof next);
    tokens.push_back(next);
    s.kv.n_used = s.kv.write_pos = p + 1;
  }
  return TRANSCRIBE_OK;
}

}  // namespace

const char* language_name(const char* code) {
  if (code == nullptr || code[0] == '\0') return "English";
  for (const LanguageName& l : kLanguageNames)
    if (std::strcmp(code, l.code) == 0) return l.name;
  return code;
}

std::string translate_instruction(const char* target) {
  return std::string("Translate this to ") + language_name(target) + ".";
}

transcribe_status build_translate_prompt(const VoxtralModel& m, const std::string& instruction, int32_t n_audio,
                                         std::vector<int32_t>& ids, int32_t& prefix, int32_t& suffix) {
  std::vector<int32_t> text;
  if (const auto st = m.tokenizer_.encode(instruction, text))
    return fail(st, "voxtral: failed to encode instruction text");
  start_prompt(m, n_audio, ids, prefix);
  ids.insert(ids.end(), text.begin(), text.end());
  ids.push_back(m.control.inst_end);
  suffix = static_cast<int32_t>(ids.size()) - prefix - n_audio;
  return TRANSCRIBE_OK;
}

transcribe_status build_transcribe_prompt(const VoxtralModel& m, const char* language, int32_t n_audio,
                                          std::vector<int32_t>& ids, int32_t& prefix, int32_t& suffix) {
  std::vector<int32_t> lang;
  if (language != nullptr && language[0] != '\0') {
    const std::string text = std::string("lang:") + language;
    if (const auto st = m.tokenizer_.encode(text, lang)) return fail(st, "voxtral: failed to encode \"%s\"", text.c_str());
  }
  start_prompt(m, n_audio, ids, prefix);
  ids.push_back(m.control.inst_end);
  ids.insert(ids.end(), lang.begin(), lang.end());
  ids.push_back(m.control.transcribe);
  suffix = static_cast<int32_t>(ids.size()) - prefix - n_audio;
  return TRANSCRIBE_OK;
}

PromptRequest prompt_request(const transcribe_run_params* p) {
  PromptRequest r;
  if (p != nullptr && p->task == 1) {
    r.translate = true;
    r.instruction = translate_instruction(p->target_language);
  } else if (p != nullptr) {
    r.language = p->language;
  }
  return r;
}

transcribe_status build_prompt(const VoxtralModel& m, const PromptRequest& r, int32_t n_audio,
                               std::vector<int32_t>& ids, int32_t& prefix, int32_t& suffix) {
  return r.translate ? build_translate_prompt(m, r.instruction, n_audio, ids, prefix, suffix)
                     : build_transcribe_prompt(m, r.language, n_audio, ids, prefix, suffix);
}

int32_t generation_budget(int32_t n_audio, int32_t T, int32_t limit) {
  return std::min(std::max(n_audio, kOutputReserve), limit - T);
}

int32_t context_limit(const VoxtralSession& s) {
  return causal_lm::context_limit(s.n_ctx, s.vmodel().hparams.max_position_embeddings);
}

std::string tokens_to_text(const VoxtralModel& m, std::vector<int32_t> tokens) {
  if (!tokens.empty() && tokens.back() == m.hparams.eos_id) tokens.pop_back();
  std::string text = m.tokenizer_.detokenize(tokens.data(), static_cast<int32_t>(tokens.size()));
  const char* blanks = " \t\n\v\f\r";
  const size_t a = text.find_first_not_of(blanks);
  if (a == std::string::npos) return {};
  return text.substr(a, text.find_last_not_of(blanks) - a + 1);
}

int64_t audio_ms(const VoxtralModel& m, int32_t n_samples) {
  const int32_t sr = m.hparams.sample_rate;
  return sr > 0 ? static_cast<int64_t>(n_samples) * 1000 / sr : 0;
}

causal_lm::LmWeights lm_weights(const VoxtralWeights& w) {
  causal_lm::LmWeights lm;
  lm.token_embd = w.token_embd;
  lm.output = w.output;
  lm.output_norm = w.output_norm;
  for (const DecoderLayer& d : w.dec) lm.layers.push_back(layer_weights(d));
  return lm;
}

causal_lm::HParams block_params(const VoxtralHparams& hp) {
  causal_lm::HParams p;
  p.n_head = hp.dec_n_heads;
  p.n_kv_head = hp.n_kv_heads;
  p.head_dim = hp.head_dim;
  p.rope_n_ctx_orig = hp.max_position_embeddings;
  p.rms_eps = hp.rms_norm_eps;
  p.rope_freq_base = hp.rope_theta;
  return p;
}

causal_lm::PrefillGraph build_decoder_graph(vt::Context* ctx, const VoxtralWeights& w, const VoxtralHparams& hp,
                                            const causal_lm::KvCache& kv, int32_t T, int32_t n_audio, int32_t prefix,
                                            int32_t suffix, uint32_t flags) {
  if (ctx == nullptr || T <= 0 || n_audio <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "voxtral decoder: invalid arg (T_prompt=%d, T_enc=%d)", T, n_audio);
    return {};
  }
  if (prefix < 0 || suffix < 0 || prefix + n_audio + suffix != T) {
    log(TRANSCRIBE_LOG_ERROR, "voxtral decoder: prefix(%d)+T_enc(%d)+suffix(%d) != T_prompt(%d)", prefix, n_audio,
        suffix, T);
    return {};
  }
  return causal_lm::build_prefill(ctx, lm_weights(w), block_params(hp), kv, T, n_audio, prefix, suffix,
                                  (flags & kPrefillFlash) != 0, (flags & kPrefillLastOnly) != 0, kLmFamily);
}

causal_lm::StepGraph build_step_graph(vt::Context* ctx, const VoxtralWeights& w, const VoxtralHparams& hp,
                                      const causal_lm::KvCache& kv, int32_t n_kv, bool flash) {
  return causal_lm::build_step(ctx, lm_weights(w), block_params(hp), kv, n_kv, flash, kLmFamily);
}

transcribe_status run(transcribe_session* session, const float* samples, int32_t n, const transcribe_run_params* p) {
  if (session == nullptr || samples == nullptr || n <= 0 || session->model == nullptr)
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& s = *static_cast<VoxtralSession*>(session);
  const VoxtralModel& m = s.vmodel();
  const VoxtralHparams& hp = m.hparams;
  if (m.backends.backends.empty()) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
  debug_dump_init();
  const PromptRequest request = prompt_request(p);
  if (!m.frontend) return fail(TRANSCRIBE_ERR_INVALID_ARGUMENT, "voxtral run: model has no MelFrontend");

  int32_t n_audio = 0;
  if (const auto st = encode_utterance(s, samples, n, n_audio)) return st;
  std::vector<int32_t> prompt;
  int32_t prefix = 0, suffix = 0;
  if (const auto st = build_prompt(m, request, n_audio, prompt, prefix, suffix)) return st;
  const int32_t Lc = context_limit(s), T = static_cast<int32_t>(prompt.size());
  if (T + kOutputReserve > Lc)
    return fail(TRANSCRIBE_ERR_AUDIO_TOO_LONG,
                "voxtral run: input too long \xE2\x80\x94 %d audio tokens + %d prompt exceed the %d-token context (need "
                "%d incl. generation reserve). Shorten the audio (see transcribe_capabilities.max_audio_ms) or split it "
                "into segments.",
                n_audio, T - n_audio, Lc, T + kOutputReserve);
  const int32_t G = generation_budget(n_audio, T, Lc), N = T + G;
  const int32_t Kc = causal_lm::kv_positions(N, Lc);
  const int64_t dec_start = vt::time_us();
  if (const auto st = ready_cache(s, Kc)) return st;
  int32_t first = -1;
  if (const auto st = prefill(s, prompt, n_audio, prefix, first)) return st;
  std::vector<int32_t> tokens = {first};
  const int32_t n_kv = causal_lm::kv_positions(N, s.kv.n_ctx);
  if (first != hp.eos_id && G > 1)
    if (const auto st = decode_steps(s, T, n_kv, G, tokens)) return st;
  s.decode_us = vt::time_us() - dec_start;
  if (tokens.back() != hp.eos_id) {
    s.truncated = 1;
    log(TRANSCRIBE_LOG_WARN,
        "voxtral run: output truncated at %d tokens \xE2\x80\x94 decode reached the generation budget before "
        "end-of-stream; the transcript may be incomplete.",
        static_cast<int>(tokens.size()));
  }
  const std::string text = tokens_to_text(m, tokens);
  s.text = text;
  s.returned_timestamps = 0;
  s.has_result = 1;
  SegmentElement seg;
  seg.text = text;
  seg.t0_ms = 0;
  seg.t1_ms = audio_ms(m, n);
  s.segments.push_back(std::move(seg));
  return s.truncated ? TRANSCRIBE_ERR_OUTPUT_TRUNCATED : TRANSCRIBE_OK;
}

}  // namespace transcribe::voxtral
