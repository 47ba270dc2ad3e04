// The qwen3_asr runs: features, the encoder, a chat prompt whose audio placeholders take the
// encoder vectors, one prefill pass of the language model, then greedy steps on one step graph
// built once per run (the arg-max on the device, one id read back per step).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "backend.h"
#include "batch.h"
#include "debug_dump.h"
#include "env.h"
#include "log.h"
#include "qwen3_asr.h"
#include "tensor/log.h"
#include "tensor/ops.h"

namespace transcribe::qwen3_asr {
namespace {

constexpr size_t kMiB = size_t{1} << 20;
constexpr char kAsrTextTag[] = "<asr_text>";
// Its batched phases fail with status 4 and no message of their own.
constexpr audio_lm::BatchContexts kBatchContexts = {32 * kMiB, 16 * kMiB, false};

transcribe_status fail(transcribe_status st, const char* fmt, auto... args) {
  log(TRANSCRIBE_LOG_ERROR, fmt, args...);
  return st;
}

double ms(int64_t us) { return static_cast<double>(us) / 1000.0; }

// One utterance's result fields from its generated tokens (a final end token dropped).
struct Finished {
  std::string text, detected;
};
Finished finish_tokens(const QwenAsrModel& m, std::vector<int32_t> tokens, bool hinted) {
  if (!tokens.empty() && tokens.back() == m.hparams.eos_id) tokens.pop_back();
  Finished f;
  const std::string decoded = m.tokenizer_.detokenize(tokens.data(), static_cast<int32_t>(tokens.size()));
  f.text = clean_transcript(decoded, hinted, f.detected);
  return f;
}

int32_t sample_rate(const QwenAsrModel& m) { return m.frontend_config ? m.frontend_config->sample_rate : 0; }

struct Perf {
  int64_t mel = 0, enc = 0, prefill_build = 0, prefill_compute = 0, prefill_logits = 0, step_loop = 0;
  int64_t ctx_reset = 0, graph_build = 0, sched_alloc = 0, tensor_set = 0, compute = 0, tensor_get = 0;
  int32_t steps = 0, t_prompt = 0, vocab = 0, enc_floats = 0;
};

void log_perf(const Perf& p) {
  const double per = p.steps > 0 ? ms(p.step_loop) / p.steps : 0.0;
  const auto each = [&](int64_t us) { return p.steps > 0 ? ms(us) / p.steps : 0.0; };
  log(TRANSCRIBE_LOG_DEBUG,
      "qwen3_asr perf breakdown:\n  mel=%.2fms\n  enc (build + compute + d2h, %d floats)=%.2fms\n"
      "  prefill_build=%.2fms\n  prefill_compute=%.2fms (T_prompt=%d)\n  prefill_logits=%.2fms (vocab=%d)\n"
      "  step_loop=%.2fms (%d steps, %.3fms/step)\n    ctx_reset=%.3fms/step\n    graph_build=%.3fms/step\n"
      "    sched_alloc=%.3fms/step\n    tensor_set=%.3fms/step\n    compute=%.3fms/step\n    tensor_get=%.3fms/step\n"
      "  sum=%.2fms",
      ms(p.mel), p.enc_floats, ms(p.enc), ms(p.prefill_build), ms(p.prefill_compute), p.t_prompt, ms(p.prefill_logits),
      p.vocab, ms(p.step_loop), p.steps, per, each(p.ctx_reset), each(p.graph_build), each(p.sched_alloc),
      each(p.tensor_set), each(p.compute), each(p.tensor_get),
      ms(p.mel + p.enc + p.prefill_build + p.prefill_compute + p.prefill_logits + p.step_loop));
}

void dump_prefill(const PrefillGraph& g, int32_t n_layers) {
  if (!debug_dump_enabled()) return;
  char last[64];
  std::snprintf(last, sizeof last, "dec.block.%d.out", n_layers - 1);
  dump_tensor("dec.token_emb", g.token_emb, "dec.token_emb");
  dump_tensor("dec.audio_injected", g.injected, "dec.audio_injected");
  dump_tensor("dec.block.0.out", g.block0, "dec.block.0");
  dump_tensor(last, g.block_last, "dec.block.last");
  dump_tensor("dec.out_before_head", g.before_head, "dec.out_before_head");
  dump_tensor("dec.logits_raw", g.logits, "dec.logits_raw");
}

// The prefill pass over the prompt in the encoder's compute context; leaves the first token.
transcribe_status prefill(QwenAsrSession& s, const std::vector<int32_t>& prompt, int32_t T_enc, int32_t& first,
                          Perf& perf) {
  const QwenAsrModel& m = s.qmodel();
  const QwenAsrHparams& hp = m.hparams;
  const int32_t T = static_cast<int32_t>(prompt.size());
  const bool dumps = debug_dump_enabled();
  int64_t t0 = vt::time_us();
  const PrefillGraph g = build_decoder_graph(s.compute_ctx, m.weights, hp, s.kv, T, T_enc, kPromptPrefix,
                                             T - kPromptPrefix - T_enc, s.dec_flash, !dumps);
  if (g.graph == nullptr || g.logits == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!audio_lm::place(s, g.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "qwen3_asr run: prefill graph allocation failed (T_prompt=%d) \xE2\x80\x94 out of memory. Lower "
                "transcribe_session_params.n_ctx or shorten the audio.",
                T);
  audio_lm::upload_prefill_inputs(g, prompt, s.enc_host);
  perf.prefill_build += vt::time_us() - t0;
  t0 = vt::time_us();
  set_sched_threads(s.sched, s.n_threads);
  const vt::Status st = vt::sched_graph_compute(s.sched, g.graph);
  perf.prefill_compute = vt::time_us() - t0;
  if (st != vt::Status::Success)
    return fail(TRANSCRIBE_ERR_GGUF_LOAD, "qwen3_asr run: prefill graph compute failed (%d)", static_cast<int>(st));
  dump_prefill(g, hp.dec_n_layers);
  t0 = vt::time_us();
  first = audio_lm::host_argmax(g.logits, hp.vocab_size);
  perf.prefill_logits = vt::time_us() - t0;
  s.kv.n_used = s.kv.write_pos = T;
  return TRANSCRIBE_OK;
}

// Greedy steps from `tokens` (the first token already there) until the end token, the budget or n_kv.
transcribe_status decode_steps(QwenAsrSession& s, int32_t T_prompt, int32_t n_kv, std::vector<int32_t>& tokens,
                               Perf& perf) {
  const QwenAsrModel& m = s.qmodel();
  const QwenAsrHparams& hp = m.hparams;
  const int64_t t0 = vt::time_us();
  if (!new_compute_ctx(s, 8 * kMiB))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, "qwen3_asr step: compute context allocation failed \xE2\x80\x94 out of memory.");
  perf.ctx_reset = vt::time_us() - t0;
  const StepGraph g = build_step_graph(s.compute_ctx, m.weights, hp, s.kv, n_kv, s.dec_flash);
  if (g.graph == nullptr || g.argmax == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  perf.graph_build = vt::time_us() - t0 - perf.ctx_reset;
  if (!audio_lm::place(s, g.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "qwen3_asr step: decode graph allocation failed \xE2\x80\x94 out of memory. Lower "
                "transcribe_session_params.n_ctx or shorten the audio.");
  perf.sched_alloc = vt::time_us() - t0 - perf.ctx_reset - perf.graph_build;
  set_sched_threads(s.sched, s.n_threads);
  audio_lm::StepRun run;
  run.T_prompt = T_prompt;
  run.n_kv = n_kv;
  run.compute_failed = "qwen3_asr step: graph compute failed (%d)";
  audio_lm::StepTimes times;
  const auto st = audio_lm::step_loop(s, lm_view(m.weights, hp), g, run, tokens, times);
  perf.tensor_set = times.input_set;
  perf.compute = times.compute;
  perf.tensor_get = times.argmax_get;
  perf.steps = times.steps;
  if (st != TRANSCRIBE_OK) return st;
  perf.step_loop = vt::time_us() - t0;
  return TRANSCRIBE_OK;
}

using audio_lm::BatchItem;
using audio_lm::status_only;

transcribe_status run_batched(audio_lm::LmSession& session, const float* const* samples, const int32_t* counts,
                              int32_t n, const transcribe_run_params* p) {
  auto& s = static_cast<QwenAsrSession&>(session);
  const QwenAsrModel& m = s.qmodel();
  const QwenAsrHparams& hp = m.hparams;
  debug_dump_init();
  std::vector<int32_t> hint;
  const bool hinted = p != nullptr && p->language != nullptr && p->language[0] != '\0';
  if (hinted && build_language_hint(m.tokenizer_, p->language, hint) != TRANSCRIBE_OK)
    return TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE;
  std::vector<uint8_t> valid;
  std::vector<std::vector<float>> enc;
  std::vector<int32_t> t_enc;
  int64_t mel_us = 0, enc_us = 0;
  if (const auto st = encode_all_batched(s, samples, counts, n, valid, enc, t_enc, mel_us, enc_us)) return st;

  std::vector<BatchItem> items(static_cast<size_t>(n));
  const int32_t CL = context_limit(s);
  int32_t T_max = 0;
  std::vector<int32_t> audio_pos;
  for (int32_t i = 0; i < n; ++i) {
    BatchItem& it = items[static_cast<size_t>(i)];
    if (!valid[static_cast<size_t>(i)]) continue;
    it.t_enc = t_enc[static_cast<size_t>(i)];
    build_prompt(hp, m.chat, it.t_enc, hinted ? &hint : nullptr, it.prompt, audio_pos);
    const int32_t T_prompt = static_cast<int32_t>(it.prompt.size());
    if (CL < T_prompt + kMaxNewTokens) {
      log(TRANSCRIBE_LOG_ERROR,
          "qwen3_asr run_batch: utterance %d input too long \xE2\x80\x94 %d audio + %d prompt tokens exceed the "
          "%d-token context. See transcribe_capabilities.max_audio_ms.",
          i, it.t_enc, T_prompt - it.t_enc, CL);
      it.status = TRANSCRIBE_ERR_AUDIO_TOO_LONG;
      continue;
    }
    it.valid = true;
    it.status = TRANSCRIBE_OK;
    it.audio_at = kPromptPrefix;
    T_max = std::max(T_max, T_prompt);
  }
  if (T_max == 0) {
    for (const BatchItem& it : items) s.batch_results.push_back(status_only(it.status));
    return TRANSCRIBE_OK;
  }
  const int32_t n_kv = kv_positions(T_max + kMaxNewTokens, CL);
  const audio_lm::Lm lm = lm_view(m.weights, hp, m.backends.primary);
  if (!audio_lm::ready_batched_cache(s, lm, n, n_kv))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "qwen3_asr run_batch: batched KV cache allocation failed (n_ctx=%d x %d utterances) \xE2\x80\x94 out "
                "of memory. Lower transcribe_session_params.n_ctx or the batch size.",
                n_kv, n);
  const int64_t prefill_start = vt::time_us();
  std::vector<int32_t> first;
  const auto prefill_graph = [&](vt::Context* ctx, const causal_lm::KvCache& kv, int32_t T, int32_t T_enc, int32_t B) {
    return build_prefill_graph_batched(ctx, m.weights, hp, kv, T, T_enc, B, true);
  };
  if (const auto st = audio_lm::prefill_batched(s, lm, items, enc, kBatchContexts, prefill_graph, first)) return st;
  const int64_t prefill_us = vt::time_us() - prefill_start;
  std::vector<std::vector<int32_t>> outputs;
  causal_lm::GenStats stats;
  std::vector<uint8_t> cut;
  const auto step_graph = [&](vt::Context* ctx, const causal_lm::KvCache& kv, int32_t kv_rows, int32_t B) {
    return build_step_graph_batched(ctx, m.weights, hp, kv, kv_rows, B, true);
  };
  if (const auto st = audio_lm::decode_batched(s, lm, items, first, n_kv, kMaxNewTokens, kBatchContexts, step_graph,
                                               outputs, cut, stats))
    return st;
  audio_lm::push_batch_results(s, items, first, outputs, cut, counts, sample_rate(m), {mel_us, enc_us, stats.elapsed_us},
                               [&](size_t, std::vector<int32_t> tokens, UtteranceResult& r) {
                                 Finished f = finish_tokens(m, std::move(tokens), hinted);
                                 r.text = std::move(f.text);
                                 r.detected_language = std::move(f.detected);
                               });
  const int64_t k = std::max<int64_t>(
      1, std::count_if(items.begin(), items.end(), [](const BatchItem& it) { return it.valid; }));
  if (env_flag("TRANSCRIBE_PERF_DEBUG"))
    log(TRANSCRIBE_LOG_DEBUG,
        "qwen3_asr run_batch: n=%d valid=%d max_n_kv=%d steps=%d (all phases batched x%d)\n  enc_pass=%.1fms "
        "(mel=%.1f parallel + enc_compute=%.1f, 1 graph)\n  prefill_pass=%.1fms (1 batched graph: "
        "build/sched/compute/readback)\n  step_loop=%.1fms (%.2fms/step)",
        n, static_cast<int>(k), n_kv, stats.steps, n, ms(mel_us + enc_us), ms(mel_us), ms(enc_us), ms(prefill_us),
        ms(stats.elapsed_us), stats.steps > 0 ? ms(stats.elapsed_us) / stats.steps : 0.0);
  return TRANSCRIBE_OK;
}

}  // namespace

const char* language_name(const std::string& code) {
  for (const LanguageName& l : kLanguages)
    if (code == l.code) return l.name;
  return nullptr;
}

const char* language_code(const std::string& name) {
  for (const LanguageName& l : kLanguages)
    if (name == l.name) return l.code;
  return nullptr;
}

transcribe_status build_language_hint(const Tokenizer& tok, const std::string& code, std::vector<int32_t>& out) {
  out.clear();
  if (code.empty()) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const char* name = language_name(code);
  if (name == nullptr)
    return fail(TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE, "qwen3_asr: no canonical publisher name for language=\"%s\"",
                code.c_str());
  if (tok.kind() != Tokenizer::kByteLevelBpe || !tok.can_encode())
    return fail(TRANSCRIBE_ERR_GGUF_LOAD,
                "qwen3_asr: tokenizer missing encoder (merges unavailable); cannot render language hint");
  const int32_t tag = tok.token_to_id(kAsrTextTag);
  if (tag < 0) return fail(TRANSCRIBE_ERR_GGUF_LOAD, "qwen3_asr: tokenizer vocab missing <asr_text> special token");
  if (const auto st = tok.encode(std::string("language ") + name, out)) return st;
  out.push_back(tag);
  return TRANSCRIBE_OK;
}

void build_prompt(const QwenAsrHparams& hp, const ChatTemplateIds& c, int32_t t_enc, const std::vector<int32_t>* hint,
                  std::vector<int32_t>& out, std::vector<int32_t>& audio_positions) {
  out = {c.im_start, c.system, c.newline, c.im_end, c.newline, c.im_start, c.user, c.newline, hp.audio_start_token_id};
  audio_positions.clear();
  for (int32_t i = 0; i < t_enc; ++i) {
    audio_positions.push_back(static_cast<int32_t>(out.size()));
    out.push_back(hp.audio_token_id);
  }
  out.insert(out.end(), {hp.audio_end_token_id, c.im_end, c.newline, c.im_start, c.assistant, c.newline});
  if (hint != nullptr) out.insert(out.end(), hint->begin(), hint->end());
}

int32_t context_limit(const QwenAsrSession& s) {
  return audio_lm::context_limit(s, s.qmodel().hparams.max_position_embeddings);
}

std::string clean_transcript(const std::string& decoded, bool hinted, std::string& detected) {
  detected.clear();
  const size_t tag = decoded.find(kAsrTextTag);
  if (tag == std::string::npos) return decoded;
  if (!hinted) {
    const size_t lang = decoded.find("language ");
    if (lang != std::string::npos && lang < tag) {
      std::string name = decoded.substr(lang + 9, tag - lang - 9);
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\n')) name.pop_back();
      if (const char* code = language_code(name)) detected = code;
    }
  }
  return decoded.substr(tag + std::strlen(kAsrTextTag));
}

PrefillGraph build_decoder_graph(vt::Context* ctx, const QwenAsrWeights& w, const QwenAsrHparams& hp,
                                 const causal_lm::KvCache& kv, int32_t T_prompt, int32_t T_enc, int32_t prefix,
                                 int32_t suffix, bool flash, bool last_only) {
  if (ctx == nullptr || T_prompt <= 0 || T_enc <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "qwen3_asr decoder: invalid arg (T_prompt=%d, T_enc=%d)", T_prompt, T_enc);
    return {};
  }
  if (prefix < 0 || suffix < 0 || prefix + T_enc + suffix != T_prompt) {
    log(TRANSCRIBE_LOG_ERROR, "qwen3_asr decoder: prefix_len(%d) + T_enc(%d) + suffix_len(%d) != T_prompt(%d)", prefix,
        T_enc, suffix, T_prompt);
    return {};
  }
  return audio_lm::build_prefill(ctx, lm_view(w, hp), kv, T_prompt, T_enc, prefix, suffix, flash, last_only);
}

StepGraph build_step_graph(vt::Context* ctx, const QwenAsrWeights& w, const QwenAsrHparams& hp,
                           const causal_lm::KvCache& kv, int32_t n_kv, bool flash) {
  return audio_lm::build_step(ctx, lm_view(w, hp), kv, n_kv, flash);
}

BatchedPrefillGraph build_prefill_graph_batched(vt::Context* ctx, const QwenAsrWeights& w, const QwenAsrHparams& hp,
                                                const causal_lm::KvCache& kv, int32_t T_max, int32_t T_enc_max,
                                                int32_t B, bool flash) {
  if (ctx == nullptr || T_max <= 0 || T_enc_max <= 0 || B <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "qwen3_asr prefill(batched): invalid arg (T_prompt_max=%d, T_enc_max=%d, n_batch=%d)",
        T_max, T_enc_max, B);
    return {};
  }
  if (kv.buffer == nullptr || kv.n_seq != B) {
    log(TRANSCRIBE_LOG_ERROR, "qwen3_asr prefill(batched): kv_cache mismatch");
    return {};
  }
  if (!flash) {
    log(TRANSCRIBE_LOG_ERROR, "qwen3_asr prefill(batched): requires use_flash");
    return {};
  }
  if (T_max > kv.n_ctx) {
    log(TRANSCRIBE_LOG_ERROR, "qwen3_asr prefill(batched): T_prompt_max=%d > n_ctx=%d", T_max, kv.n_ctx);
    return {};
  }
  return audio_lm::build_prefill_batched(ctx, lm_view(w, hp), kv, T_max, B, flash);
}

StepGraph build_step_graph_batched(vt::Context* ctx, const QwenAsrWeights& w, const QwenAsrHparams& hp,
                                   const causal_lm::KvCache& kv, int32_t n_kv, int32_t B, bool flash) {
  if (ctx == nullptr || n_kv <= 0 || B <= 0 || kv.buffer == nullptr || kv.n_seq != B || n_kv > kv.n_ctx) {
    log(TRANSCRIBE_LOG_ERROR, "qwen3_asr step(batched): invalid arg (max_n_kv=%d, n_batch=%d)", n_kv, B);
    return {};
  }
  return audio_lm::build_step_batched(ctx, lm_view(w, hp), kv, n_kv, B, flash);
}

transcribe_status run(transcribe_session* session, const float* samples, int32_t n, const transcribe_run_params* p) {
  if (session == nullptr || samples == nullptr || n < 1 || session->model == nullptr)
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& s = *static_cast<QwenAsrSession*>(session);
  const QwenAsrModel& m = s.qmodel();
  const QwenAsrHparams& hp = m.hparams;
  if (m.backends.backends.empty()) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
  std::vector<int32_t> hint;
  const bool hinted = p != nullptr && p->language != nullptr && p->language[0] != '\0';
  if (hinted)
    if (const auto st = build_language_hint(m.tokenizer_, p->language, hint)) return st;
  debug_dump_init();
  if (!m.frontend) return fail(TRANSCRIBE_ERR_INVALID_ARGUMENT, "qwen3_asr run: model has no MelFrontend");

  Perf perf;
  int64_t t0 = vt::time_us();
  int n_mels = 0, n_frames = 0;
  if (const auto st = m.frontend->compute(samples, static_cast<size_t>(n), s.mel, n_mels, n_frames, s.n_threads))
    return fail(st, "qwen3_asr run: MelFrontend::compute failed (%s)", transcribe_status_string(st));
  perf.mel = vt::time_us() - t0;
  s.mel_us += perf.mel;
  if (debug_dump_enabled()) {
    const int64_t shape[2] = {n_mels, n_frames};
    dump_host_f32("enc.mel.in", s.mel.data(), static_cast<int64_t>(s.mel.size()), shape, 2, "frontend.mel.norm");
  }
  t0 = vt::time_us();
  int32_t T_enc = 0;
  if (const auto st = encode_utterance(s, n_mels, n_frames, T_enc)) return st;
  perf.enc = vt::time_us() - t0;
  perf.enc_floats = static_cast<int32_t>(s.enc_host.size());

  const int64_t dec_start = vt::time_us();
  std::vector<int32_t> prompt, audio_pos;
  build_prompt(hp, m.chat, T_enc, hinted ? &hint : nullptr, prompt, audio_pos);
  const int32_t T_prompt = static_cast<int32_t>(prompt.size());
  const int32_t CL = context_limit(s), N = T_prompt + kMaxNewTokens;
  if (CL < N)
    return fail(TRANSCRIBE_ERR_AUDIO_TOO_LONG,
                "qwen3_asr run: input too long \xE2\x80\x94 %d audio + %d prompt tokens leave no room for output within "
                "the %d-token context (need %d). Shorten the audio (see transcribe_capabilities.max_audio_ms) or split "
                "it into segments.",
                T_enc, T_prompt - T_enc, CL, N);
  const int32_t K = kv_positions(N, CL);
  t0 = vt::time_us();
  if (!audio_lm::ready_cache(s, lm_view(m.weights, hp, m.backends.primary), K))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "qwen3_asr run: KV cache allocation failed (n_ctx=%d, %d kv-heads x %d head-dim x %d layers) "
                "\xE2\x80\x94 out of memory. Lower transcribe_session_params.n_ctx or shorten the audio.",
                K, hp.n_kv_heads, hp.head_dim, hp.dec_n_layers);
  perf.prefill_build = vt::time_us() - t0;
  perf.t_prompt = T_prompt;
  perf.vocab = hp.vocab_size;
  int32_t first = -1;
  if (const auto st = prefill(s, prompt, T_enc, first, perf)) return st;
  std::vector<int32_t> tokens = {first};
  const int32_t n_kv = std::min(kv_positions(N, std::numeric_limits<int32_t>::max()), s.kv.n_ctx);
  if (first != hp.eos_id)
    if (const auto st = decode_steps(s, T_prompt, n_kv, tokens, perf)) return st;
  audio_lm::note_truncation(s, "qwen3_asr", tokens, hp.eos_id);
  const Finished f = finish_tokens(m, tokens, hinted);
  if (!f.detected.empty()) s.detected_language = f.detected;
  if (env_flag("TRANSCRIBE_PERF_DEBUG")) log_perf(perf);
  audio_lm::set_run_result(s, f.text, audio_lm::audio_ms(n, sample_rate(m)));
  s.decode_us = vt::time_us() - dec_start;
  return s.truncated ? TRANSCRIBE_ERR_OUTPUT_TRUNCATED : TRANSCRIBE_OK;
}

transcribe_status run_batch(transcribe_session* session, const float* const* samples, const int32_t* counts,
                            int32_t n, const transcribe_run_params* p) {
  return audio_lm::run_batch(session, samples, counts, n, p, run, false, run_batched);
}

}  // namespace transcribe::qwen3_asr
