// The granite_speech runs: features, encoder and projector, the chat prompt around the audio
// embeddings, one prefill pass of the language model and greedy steps on one step graph per run;
// and the batched run, which decodes the prompts of several utterances together.
#include <algorithm>
#include <limits>

#include "backend.h"
#include "batch.h"
#include "debug_dump.h"
#include "env.h"
#include "granite.h"
#include "log.h"
#include "tensor/fp16.h"
#include "tensor/log.h"
#include "threads.h"

namespace transcribe::granite {
namespace {

constexpr size_t kPrefillCtxMiB = 64;
constexpr size_t kStepCtxMiB = 32;
constexpr audio_lm::BatchContexts kBatchContexts = {
    kPrefillCtxMiB << 20,
    kStepCtxMiB << 20,
    true,
    "granite run_batch: prefill compute context allocation failed \xE2\x80\x94 out of memory.",
    "granite run_batch: batched prefill graph allocation failed \xE2\x80\x94 out of memory.",
    "granite run_batch: step compute context allocation failed \xE2\x80\x94 out of memory.",
    "granite run_batch: batched step graph allocation failed \xE2\x80\x94 out of memory.",
};

double ms(int64_t us) { return static_cast<double>(us) / 1000.0; }

int64_t duration_ms(const GraniteModel& m, int32_t n_samples) {
  const int32_t sr = m.hparams.sample_rate;
  return sr > 0 ? static_cast<int64_t>(n_samples) * 1000 / sr : 0;
}

// The text, words, segment and returned granularity of one utterance's decoded text.
struct Finished {
  std::string text;
  std::vector<WordElement> words;
  std::vector<SegmentElement> segments;
  uint32_t granularity = 0;
};
Finished finish(const std::string& decoded, int64_t duration, const transcribe_run_params* p) {
  Finished f;
  if (p != nullptr && p->timestamps == TRANSCRIBE_TIMESTAMPS_WORD) {
    TimedWords t = parse_word_timestamps(decoded, duration);
    if (!t.words.empty()) {
      f.text = std::move(t.text);
      f.words = std::move(t.words);
      f.segments = std::move(t.segments);
      f.granularity = TRANSCRIBE_TIMESTAMPS_WORD;
      return f;
    }
  }
  f.text = decoded;
  SegmentElement seg;
  seg.text = decoded;
  seg.t0_ms = 0;
  seg.t1_ms = duration;
  f.segments.push_back(std::move(seg));
  return f;
}

// The token list of a prompt: prefix, n_audio placeholders, suffix.
std::vector<int32_t> prompt_tokens(const std::vector<int32_t>& prefix, int32_t n_audio, const std::vector<int32_t>& suffix) {
  std::vector<int32_t> ids(prefix);
  ids.resize(ids.size() + static_cast<size_t>(n_audio), 0);
  ids.insert(ids.end(), suffix.begin(), suffix.end());
  return ids;
}

transcribe_status ready_single_cache(GraniteSession& s, int32_t K) {
  const GraniteParams& hp = s.gmodel().hparams;
  if (audio_lm::ready_cache(s, lm_view(s.gmodel()), K)) return TRANSCRIBE_OK;
  return fail_with(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                   "granite run: KV cache allocation failed (n_ctx=%d, %d kv-heads x %d head-dim x %d layers) \xE2\x80\x94 "
                   "out of memory. Lower transcribe_session_params.n_ctx or shorten the audio.",
                   K, hp.dec_n_kv_heads, hp.dec_head_dim, hp.dec_n_layers);
}

void dump_prefill(const audio_lm::PrefillGraph& g, int32_t n_layers) {
  if (!debug_dump_enabled()) return;
  char mid[64], last[64];
  std::snprintf(mid, sizeof mid, "dec.block.%d.out", n_layers / 2);
  std::snprintf(last, sizeof last, "dec.block.%d.out", n_layers - 1);
  dump_tensor("dec.token_emb", g.token_emb, "decoder");
  dump_tensor("dec.audio_injected", g.injected, "decoder");
  dump_tensor("dec.block.0.out", g.block0, "decoder");
  dump_tensor(mid, g.block_mid, "decoder");
  dump_tensor(last, g.block_last, "decoder");
  dump_tensor("dec.out_before_head", g.before_head, "decoder");
  dump_tensor("dec.logits_raw", g.logits, "decoder");
}

// The prefill over the prompt; the first token (host arg-max, first maximum) in `first`.
transcribe_status prefill(GraniteSession& s, const std::vector<int32_t>& ids, int32_t prefix, int32_t suffix,
                          int32_t& first) {
  const GraniteModel& m = s.gmodel();
  const GraniteParams& hp = m.hparams;
  const int32_t T = static_cast<int32_t>(ids.size());
  if (reset_compute_context(s, kPrefillCtxMiB) != TRANSCRIBE_OK)
    return fail_with(TRANSCRIBE_ERR_OUT_OF_MEMORY, "granite run: decoder compute context allocation failed \xE2\x80\x94 out of memory.");
  if (T <= 0 || s.n_audio <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "granite decoder: invalid arg (T_prompt=%d, n_audio=%d)", T, s.n_audio);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  if (prefix < 0 || suffix < 0 || prefix + s.n_audio + suffix != T) {
    log(TRANSCRIBE_LOG_ERROR, "granite decoder: prefix(%d)+n_audio(%d)+suffix(%d) != T_prompt(%d)", prefix, s.n_audio,
        suffix, T);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  const audio_lm::PrefillGraph g = audio_lm::build_prefill(s.compute_ctx, lm_view(m), s.kv, T, s.n_audio, prefix,
                                                           suffix, s.dec_flash, !debug_dump_enabled());
  if (g.graph == nullptr || g.logits == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!audio_lm::place(s, g.graph))
    return fail_with(TRANSCRIBE_ERR_OUT_OF_MEMORY, "granite run: decoder prefill graph allocation failed \xE2\x80\x94 out of memory.");
  audio_lm::upload_prefill_inputs(g, ids, s.audio);
  set_sched_threads(s.sched, s.n_threads);
  const int64_t t0 = vt::time_us();
  const vt::Status st = vt::sched_graph_compute(s.sched, g.graph);
  s.decode_us = vt::time_us() - t0;
  if (st != vt::Status::Success)
    return fail_with(TRANSCRIBE_ERR_GGUF_LOAD, "granite run: decoder prefill compute failed (%d)", static_cast<int>(st));
  s.kv.n_used = s.kv.write_pos = T;
  dump_prefill(g, hp.dec_n_layers);
  first = audio_lm::host_argmax(g.logits, hp.dec_vocab_size);
  return TRANSCRIBE_OK;
}

// Greedy steps from `tokens` (the first token already there) until the end token or `budget`
// tokens; one step more tells whether the budget cut the output short.
transcribe_status decode_steps(GraniteSession& s, int32_t T_prompt, int32_t budget, std::vector<int32_t>& tokens) {
  const GraniteModel& m = s.gmodel();
  if (budget < 1 || tokens.back() == m.hparams.eos_id) return TRANSCRIBE_OK;
  const audio_lm::Lm lm = lm_view(m);
  audio_lm::StepGraph g;
  if (reset_compute_context(s, kStepCtxMiB) == TRANSCRIBE_OK)
    g = audio_lm::build_step(s.compute_ctx, lm, s.kv, s.kv.n_ctx, s.dec_flash);
  if (g.graph == nullptr || g.argmax == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!audio_lm::place(s, g.graph))
    return fail_with(TRANSCRIBE_ERR_OUT_OF_MEMORY, "granite run: decode step graph allocation failed \xE2\x80\x94 out of memory.");
  set_sched_threads(s.sched, s.n_threads);
  audio_lm::StepRun run;
  run.T_prompt = T_prompt;
  run.n_kv = s.kv.n_ctx;
  run.max_tokens = budget + 1;
  run.compute_failed = "granite run: step compute failed (%d)";
  audio_lm::StepTimes times;
  return audio_lm::step_loop(s, lm, g, run, tokens, times);
}

// The features of one utterance of a batch.
struct Item {
  std::vector<float> features;
  int32_t T = 0;
};

transcribe_status run_batched(GraniteSession& s, const float* const* samples, const int32_t* counts, int32_t n,
                              const transcribe_run_params* p) {
  const GraniteModel& m = s.gmodel();
  const GraniteParams& hp = m.hparams;
  debug_dump_init();
  s.truncated = 0;  // set again below when an utterance of this call is cut short
  std::vector<int32_t> prefix, suffix;
  if (build_prompt(m, p, prefix, suffix) != TRANSCRIBE_OK) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const int32_t cap = context_cap(s), text_len = static_cast<int32_t>(prefix.size() + suffix.size());
  std::vector<Item> items(static_cast<size_t>(n));
  std::vector<audio_lm::BatchItem> batch(static_cast<size_t>(n));
  std::vector<std::vector<float>> audio(static_cast<size_t>(n));
  int64_t t0 = vt::time_us();
  parallel_for(n, s.n_threads > 0 ? s.n_threads : resolve_threads(8), [&](int32_t k) {
    Item& it = items[static_cast<size_t>(k)];
    if (stack_mel_frames(*m.frontend, samples[k], counts[k], 1, it.features, it.T) != TRANSCRIBE_OK) it.T = 0;
    return true;
  });
  const int64_t mel_us = vt::time_us() - t0;
  int64_t enc_us = 0;
  int32_t T_max = 0, A_max = 0, n_ready = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
    Item& it = items[static_cast<size_t>(k)];
    audio_lm::BatchItem& b = batch[static_cast<size_t>(k)];
    if (it.T < 1) continue;
    s.features = std::move(it.features);
    if (encode_one(s, it.T, true, enc_us) != TRANSCRIBE_OK || s.n_audio < 1) continue;
    audio[static_cast<size_t>(k)] = s.audio;
    b.t_enc = s.n_audio;
    b.audio_at = static_cast<int32_t>(prefix.size());
    b.prompt = prompt_tokens(prefix, b.t_enc, suffix);
    const int32_t T_prompt = static_cast<int32_t>(b.prompt.size());
    if (T_prompt + kMaxNewTokens > cap) {
      log(TRANSCRIBE_LOG_ERROR,
          "granite run_batch: utterance %d input too long \xE2\x80\x94 %d audio + %d prompt tokens leave no room for "
          "output within the %d-token context (need %d). Shorten the audio (see transcribe_capabilities.max_audio_ms) "
          "or split it.",
          k, b.t_enc, text_len, cap, T_prompt + kMaxNewTokens);
      b.status = TRANSCRIBE_ERR_AUDIO_TOO_LONG;
      continue;
    }
    b.valid = true;
    b.status = TRANSCRIBE_OK;
    ++n_ready;
    T_max = std::max(T_max, T_prompt);
    A_max = std::max(A_max, b.t_enc);
  }
  if (n_ready == 0) {
    for (const audio_lm::BatchItem& b : batch) s.batch_results.push_back(audio_lm::status_only(b.status));
    return TRANSCRIBE_OK;
  }
  const int32_t length = batched_cache_length(T_max, cap);
  const audio_lm::Lm lm = lm_view(m);
  if (!audio_lm::ready_batched_cache(s, lm, n, length))
    return fail_with(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                     "granite run_batch: batched KV cache allocation failed (n_ctx=%d, batch=%d) \xE2\x80\x94 out of memory.",
                     length, n);
  const audio_lm::BatchedPrefillBuilder prefill_graph = audio_lm::checked_prefill_builder(lm, s.dec_flash);
  const audio_lm::BatchedStepBuilder step_graph = audio_lm::checked_step_builder(lm, s.dec_flash);
  t0 = vt::time_us();
  std::vector<int32_t> first;
  if (const auto st = audio_lm::prefill_batched(s, lm, batch, audio, kBatchContexts, prefill_graph, first)) return st;
  const int64_t prefill_us = vt::time_us() - t0;
  std::vector<std::vector<int32_t>> outputs;
  causal_lm::GenStats stats;
  std::vector<uint8_t> cut;
  if (const auto st = audio_lm::decode_batched(s, lm, batch, first, length, kMaxNewTokens, kBatchContexts, step_graph,
                                               outputs, cut, stats))
    return st;
  size_t longest = 0;
  for (size_t b = 0; b < batch.size(); ++b)
    if (batch[b].valid) longest = std::max(longest, outputs[b].size() + 1);
  if (env_flag("TRANSCRIBE_PERF_DEBUG"))
    log(TRANSCRIBE_LOG_DEBUG,
        "granite run_batch: n=%d max_n_kv=%d steps=%d max_T_prompt=%d n_audio_max=%d\n  mel=%.1fms enc+proj=%.1fms "
        "(serial x%d)  prefill=%.1fms (batched)  step_loop=%.1fms (%.2fms/step, batched)",
        n, length, static_cast<int>(longest), T_max, std::max(A_max, 1), ms(mel_us), ms(enc_us), n, ms(prefill_us),
        ms(stats.elapsed_us), stats.steps > 0 ? ms(stats.elapsed_us) / stats.steps : 0.0);
  audio_lm::push_batch_results(s, batch, first, outputs, cut, counts, hp.sample_rate, {mel_us, enc_us, stats.elapsed_us},
                               [&](size_t b, std::vector<int32_t> tokens, UtteranceResult& r) {
                                 if (tokens.back() == hp.eos_id) tokens.pop_back();
                                 const std::string decoded =
                                     m.tokenizer_.detokenize(tokens.data(), static_cast<int32_t>(tokens.size()));
                                 Finished f = finish(decoded, duration_ms(m, counts[b]), p);
                                 r.text = std::move(f.text);
                                 r.words = std::move(f.words);
                                 r.segments = std::move(f.segments);
                                 r.returned_timestamps = f.granularity;
                               });
  return TRANSCRIBE_OK;
}

}  // namespace

transcribe_status run(transcribe_session* session, const float* samples, int32_t n, const transcribe_run_params* p) {
  if (session == nullptr || samples == nullptr || n < 1 || session->model == nullptr)
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& s = *static_cast<GraniteSession*>(session);
  const GraniteModel& m = s.gmodel();
  const GraniteParams& hp = m.hparams;
  debug_dump_init();
  if (m.backends.backends.empty()) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (!m.frontend) return fail_with(TRANSCRIBE_ERR_INVALID_ARGUMENT, "granite run: model has no MelFrontend");
  int64_t t0 = vt::time_us();
  int32_t T = 0;
  if (const auto st = stack_mel_frames(*m.frontend, samples, n, s.n_threads, s.features, T))
    return fail_with(st, "granite run: mel/stack failed (%s)", transcribe_status_string(st));
  s.mel_us = vt::time_us() - t0;
  if (debug_dump_enabled()) {
    const int64_t shape[2] = {T, hp.enc.input_dim};
    dump_host_f32("enc.mel.in", s.features.data(), static_cast<int64_t>(s.features.size()), shape, 2, "encoder");
  }
  int64_t enc_us = 0;
  if (const auto st = encode_one(s, T, false, enc_us)) return st;
  s.encode_us = enc_us;

  std::vector<int32_t> prefix, suffix;
  if (const auto st = build_prompt(m, p, prefix, suffix)) return st;
  const std::vector<int32_t> ids = prompt_tokens(prefix, s.n_audio, suffix);
  const int32_t T_prompt = static_cast<int32_t>(ids.size()), cap = context_cap(s);
  const int32_t text_len = static_cast<int32_t>(prefix.size() + suffix.size());
  if (T_prompt + kMaxNewTokens > cap)
    return fail_with(TRANSCRIBE_ERR_AUDIO_TOO_LONG,
                     "granite run: input too long \xE2\x80\x94 %d audio + %d prompt tokens leave no room for output within "
                     "the %d-token context (need %d). Shorten the audio (see transcribe_capabilities.max_audio_ms) or split "
                     "it into segments.",
                     s.n_audio, text_len, cap, T_prompt + kMaxNewTokens);
  if (const auto st = ready_single_cache(s, single_cache_length(T_prompt))) return st;
  if (s.kv.n_ctx < T_prompt)
    return fail_with(TRANSCRIBE_ERR_AUDIO_TOO_LONG, "granite run: T_prompt=%d exceeds kv.n_ctx=%d", T_prompt, s.kv.n_ctx);
  int32_t current = -1;
  if (const auto st = prefill(s, ids, static_cast<int32_t>(prefix.size()), static_cast<int32_t>(suffix.size()), current))
    return st;
  const int32_t budget = std::min({kMaxNewTokens, s.kv.n_ctx - T_prompt, cap - T_prompt});
  std::vector<int32_t> out = {current};
  if (const auto st = decode_steps(s, T_prompt, budget, out)) return st;
  // The last token is the end token, or the one past the budget.
  const bool ended = out.back() == hp.eos_id;
  out.pop_back();
  if (!ended) audio_lm::note_truncation(s, "granite", out, hp.eos_id);
  const std::string decoded = m.tokenizer_.detokenize(out.data(), static_cast<int32_t>(out.size()));
  Finished f = finish(decoded, duration_ms(m, n), p);
  s.has_result = 1;
  s.text = std::move(f.text);
  s.words = std::move(f.words);
  s.segments = std::move(f.segments);
  s.returned_timestamps = f.granularity;
  return s.truncated ? TRANSCRIBE_ERR_OUTPUT_TRUNCATED : TRANSCRIBE_OK;
}

transcribe_status run_batch(transcribe_session* session, const float* const* samples, const int32_t* counts,
                            int32_t n, const transcribe_run_params* p) {
  if (session == nullptr || samples == nullptr || counts == nullptr || n < 1 || session->model == nullptr)
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& s = *static_cast<GraniteSession*>(session);
  const GraniteModel& m = s.gmodel();
  if (m.backends.backends.empty() || !m.frontend) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (s.dec_flash && n != 1 && !debug_dump_init()) return run_batched(s, samples, counts, n, p);
  // One run per utterance; a truncated one keeps no text here (unlike the single run).
  return run_batch_single_runs(s, samples, counts, n, [&](const float* x, int32_t count) {
    const transcribe_status st = run(&s, x, count, p);
    if (st == TRANSCRIBE_ERR_OUTPUT_TRUNCATED) s.clear_result();
    return st;
  });
}

}  // namespace transcribe::granite
