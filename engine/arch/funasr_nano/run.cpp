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
#include "tensor/log.h"
#include "tensor/ops.h"

namespace transcribe::funasr_nano {
namespace {

constexpr char kHeader[] =
    "<|im_start|>system\nYou are a helpful assistant.<|im_end|>\n<|im_start|>user\n";
constexpr char kSuffix[] = "<|im_end|>\n<|im_start|>assistant\n";
constexpr char kImStart[] = "<|im_start|>";
constexpr char kImEnd[] = "<|im_end|>";

transcribe_status fail(transcribe_status st, const char* fmt, auto... args) {
  log(TRANSCRIBE_LOG_ERROR, fmt, args...);
  return st;
}

void dump_prefill(const audio_lm::PrefillGraph& g, int32_t n_layers) {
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

// The single cache holding at least `K` positions, cleared.
transcribe_status ready_cache(FunAsrNanoSession& s, int32_t K) {
  const FunAsrNanoHparams& hp = s.fmodel().hparams;
  if (audio_lm::ready_cache(s, lm_view(s.fmodel()), K)) return TRANSCRIBE_OK;
  return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
              "funasr_nano run: KV cache allocation failed (n_ctx=%d, %d kv-heads x %d head-dim x %d layers) "
              "\xE2\x80\x94 out of memory. Lower transcribe_session_params.n_ctx or shorten the audio.",
              K, hp.n_kv_heads, hp.head_dim, hp.n_layers);
}

// The prompt's split into prefix, audio rows and suffix, as the prefill reads it.
bool decoder_args_ok(int32_t T_prompt, int32_t n_audio, int32_t prefix_len, int32_t suffix_len) {
  if (T_prompt < 1 || n_audio < 0) {
    log(TRANSCRIBE_LOG_ERROR, "funasr_nano decoder: invalid arg (T_prompt=%d, T_audio=%d)", T_prompt, n_audio);
    return false;
  }
  if (prefix_len < 0 || suffix_len < 0 || prefix_len + n_audio + suffix_len != T_prompt) {
    log(TRANSCRIBE_LOG_ERROR, "funasr_nano decoder: prefix_len(%d) + T_audio(%d) + suffix_len(%d) != T_prompt(%d)",
        prefix_len, n_audio, suffix_len, T_prompt);
    return false;
  }
  return true;
}

// The prefill over the prompt; leaves the first token.
transcribe_status prefill(FunAsrNanoSession& s, const std::vector<int32_t>& prompt, int32_t n_audio,
                          int32_t prefix_len, int32_t& first) {
  const FunAsrNanoModel& m = s.fmodel();
  const FunAsrNanoHparams& hp = m.hparams;
  const int32_t T = static_cast<int32_t>(prompt.size()), suffix_len = T - prefix_len - n_audio;
  if (reset_compute_context(s, 16) != TRANSCRIBE_OK) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!decoder_args_ok(T, n_audio, prefix_len, suffix_len)) return TRANSCRIBE_ERR_GGUF_LOAD;
  const audio_lm::PrefillGraph g = audio_lm::build_prefill(s.compute_ctx, lm_view(m), s.kv, T, n_audio, prefix_len,
                                                           suffix_len, s.dec_flash, !debug_dump_enabled());
  if (g.graph == nullptr || g.logits == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!audio_lm::place(s, g.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "funasr_nano run: prefill graph allocation failed (T_prompt=%d) \xE2\x80\x94 out of memory. Lower "
                "transcribe_session_params.n_ctx or shorten the audio.",
                T);
  audio_lm::upload_prefill_inputs(g, prompt, s.adaptor_out);
  set_sched_threads(s.sched, s.n_threads);
  const vt::Status st = vt::sched_graph_compute(s.sched, g.graph);
  if (st != vt::Status::Success)
    return fail(TRANSCRIBE_ERR_GGUF_LOAD, "funasr_nano run: prefill graph compute failed (%d)", static_cast<int>(st));
  s.kv.n_used = s.kv.write_pos = T;
  dump_prefill(g, hp.n_layers);
  first = audio_lm::host_argmax(g.logits, hp.vocab_size);
  return TRANSCRIBE_OK;
}

// Greedy steps after the first token until end-of-stream, the budget or the cache window.
transcribe_status decode_steps(FunAsrNanoSession& s, int32_t T_prompt, int32_t kv_size, std::vector<int32_t>& tokens) {
  const FunAsrNanoModel& m = s.fmodel();
  const int32_t max_n_kv = std::min(kv_size, s.kv.n_ctx);
  if (reset_compute_context(s, 8) != TRANSCRIBE_OK) return TRANSCRIBE_ERR_GGUF_LOAD;
  const audio_lm::Lm lm = lm_view(m);
  const audio_lm::StepGraph g = audio_lm::build_step(s.compute_ctx, lm, s.kv, max_n_kv, s.dec_flash);
  if (g.graph == nullptr || g.argmax == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!audio_lm::place(s, g.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "funasr_nano step: decode graph allocation failed \xE2\x80\x94 out of memory. Lower "
                "transcribe_session_params.n_ctx or shorten the audio.");
  set_sched_threads(s.sched, s.n_threads);
  audio_lm::StepRun run;
  run.T_prompt = T_prompt;
  run.n_kv = max_n_kv;
  run.compute_failed = "funasr_nano run: step graph compute failed (%d)";
  run.after_step = [&](int32_t k) {
    if (k == 8 && debug_dump_enabled()) dump_tensor("dec.logits_raw.gen8", g.logits, "decoder.logits.gen8");
  };
  audio_lm::StepTimes times;
  if (const auto st = audio_lm::step_loop(s, lm, g, run, tokens, times)) return st;
  audio_lm::note_truncation(s, "funasr_nano", tokens, m.hparams.eos_id);
  return TRANSCRIBE_OK;
}

}  // namespace

int32_t context_limit(const FunAsrNanoSession& s) {
  return audio_lm::context_limit(s, s.fmodel().hparams.max_position_embeddings);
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
  audio_lm::set_run_result(s, m.tokenizer_.detokenize(tokens.data(), static_cast<int32_t>(tokens.size())),
                           audio_lm::audio_ms(n, hp.sample_rate));
  s.decode_us = vt::time_us() - dec_start;
  return s.truncated ? TRANSCRIBE_ERR_OUTPUT_TRUNCATED : TRANSCRIBE_OK;
}

}  // namespace transcribe::funasr_nano
