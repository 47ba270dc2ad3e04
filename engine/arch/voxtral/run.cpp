// The voxtral run: the instruction prompts, the decoder's prompt and step graphs (the core's
// shared ones, after this family's own checks), and one utterance's encoding, prefill and greedy
// steps on one step graph built once per run (the arg-max on the device, one id read per step).
#include <algorithm>
#include <cstring>

#include "backend.h"
#include "debug_dump.h"
#include "tensor/log.h"
#include "voxtral.h"

namespace transcribe::voxtral {
namespace {

// The step after which "step.logits" is dumped.
constexpr int32_t kDumpedStep = 8;

// The prompt's fixed start and the audio placeholders.
void start_prompt(const VoxtralModel& m, int32_t n_audio, std::vector<int32_t>& ids, int32_t& prefix) {
  const VoxtralControlTokens& c = m.control;
  ids = {c.bos_id, c.inst, c.begin_audio};
  ids.insert(ids.end(), static_cast<size_t>(std::max(n_audio, 0)), m.hparams.audio_token_id);
  prefix = kPromptPrefix;
}

void dump_prefill(const audio_lm::PrefillGraph& g) {
  if (!debug_dump_enabled()) return;
  dump_tensor("dec.token_emb", g.token_emb, "dec.token_emb");
  dump_tensor("dec.audio_injected", g.injected, "dec.audio_injected");
  dump_tensor("dec.block.0.out", g.block0, "dec.block.0");
  dump_tensor(vt::get_name(g.block_mid), g.block_mid, "dec.block.mid");
  dump_tensor(vt::get_name(g.block_last), g.block_last, "dec.block.last");
  dump_tensor("dec.out_before_head", g.before_head, "dec.out_before_head");
  dump_tensor("dec.logits_raw", g.logits, "dec.logits_raw");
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
  const audio_lm::PrefillGraph g =
      build_decoder_graph(s.compute_ctx, m.weights, hp, s.kv, T, n_audio, prefix, T - prefix - n_audio, flags);
  if (g.graph == nullptr || g.logits == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!place(s, g.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "voxtral run: prefill graph allocation failed \xE2\x80\x94 out of memory. Lower "
                "transcribe_session_params.n_ctx or shorten the audio.");
  audio_lm::upload_prefill_inputs(g, prompt, s.enc_host);
  set_sched_threads(s.sched, s.n_threads);
  const vt::Status st = vt::sched_graph_compute(s.sched, g.graph);
  if (st != vt::Status::Success)
    return fail(TRANSCRIBE_ERR_GGUF_LOAD, "voxtral run: prefill compute failed (%d)", static_cast<int>(st));
  dump_prefill(g);
  first = audio_lm::host_argmax(g.logits, hp.vocab_size);
  s.kv.n_used = s.kv.write_pos = T;
  return TRANSCRIBE_OK;
}

// Greedy steps from `tokens` (the first token already there) until the end token, the budget or n_kv.
transcribe_status decode_steps(VoxtralSession& s, int32_t T, int32_t n_kv, int32_t budget,
                               std::vector<int32_t>& tokens) {
  const VoxtralModel& m = s.vmodel();
  if (!new_compute_ctx(s, 16 * kMiB))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, "voxtral run: ggml_init (step) failed \xE2\x80\x94 out of memory.");
  const audio_lm::StepGraph g = build_step_graph(s.compute_ctx, m.weights, m.hparams, s.kv, n_kv, s.dec_flash);
  if (g.graph == nullptr || g.argmax == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!place(s, g.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "voxtral run: step graph allocation failed \xE2\x80\x94 out of memory. Lower "
                "transcribe_session_params.n_ctx or shorten the audio.");
  set_sched_threads(s.sched, s.n_threads);
  audio_lm::StepRun run;
  run.T_prompt = T;
  run.n_kv = n_kv;
  run.max_tokens = budget;
  run.poll_abort = true;
  run.compute_failed = "voxtral run: step compute failed (%d)";
  run.after_step = [&](int32_t step) {
    if (step == kDumpedStep && debug_dump_enabled()) dump_tensor("dec.logits_raw.gen8", g.logits, "dec.step");
  };
  audio_lm::StepTimes times;
  return audio_lm::step_loop(s, lm_view(m.weights, m.hparams), g, run, tokens, times);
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
  return audio_lm::context_limit(s, s.vmodel().hparams.max_position_embeddings);
}

std::string tokens_to_text(const VoxtralModel& m, std::vector<int32_t> tokens) {
  if (!tokens.empty() && tokens.back() == m.hparams.eos_id) tokens.pop_back();
  std::string text = m.tokenizer_.detokenize(tokens.data(), static_cast<int32_t>(tokens.size()));
  const char* blanks = " \t\n\v\f\r";
  const size_t a = text.find_first_not_of(blanks);
  if (a == std::string::npos) return {};
  return text.substr(a, text.find_last_not_of(blanks) - a + 1);
}

audio_lm::PrefillGraph build_decoder_graph(vt::Context* ctx, const VoxtralWeights& w, const VoxtralHparams& hp,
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
  return audio_lm::build_prefill(ctx, lm_view(w, hp), kv, T, n_audio, prefix, suffix, (flags & kPrefillFlash) != 0,
                                 (flags & kPrefillLastOnly) != 0);
}

audio_lm::StepGraph build_step_graph(vt::Context* ctx, const VoxtralWeights& w, const VoxtralHparams& hp,
                                     const causal_lm::KvCache& kv, int32_t n_kv, bool flash) {
  return audio_lm::build_step(ctx, lm_view(w, hp), kv, n_kv, flash);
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
  const int32_t Kc = audio_lm::kv_positions(N, Lc);
  const int64_t dec_start = vt::time_us();
  if (!audio_lm::ready_cache(s, lm_view(m.weights, hp, m.backends.primary), Kc))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "voxtral run: KV cache allocation failed (grow to n_ctx=%d) \xE2\x80\x94 out of memory. Lower "
                "transcribe_session_params.n_ctx or shorten the audio.",
                Kc);
  int32_t first = -1;
  if (const auto st = prefill(s, prompt, n_audio, prefix, first)) return st;
  std::vector<int32_t> tokens = {first};
  const int32_t n_kv = audio_lm::kv_positions(N, s.kv.n_ctx);
  if (first != hp.eos_id && G > 1)
    if (const auto st = decode_steps(s, T, n_kv, G, tokens)) return st;
  s.decode_us = vt::time_us() - dec_start;
  audio_lm::note_truncation(s, "voxtral", tokens, hp.eos_id);
  audio_lm::set_run_result(s, tokens_to_text(m, tokens), audio_lm::audio_ms(n, hp.sample_rate));
  return s.truncated ? TRANSCRIBE_ERR_OUTPUT_TRUNCATED : TRANSCRIBE_OK;
}

}  // namespace transcribe::voxtral
