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
const uint16_t kHalfZero = vt::fp32_to_fp16(0.0f);
const uint16_t kHalfNegInf = vt::fp32_to_fp16(-std::numeric_limits<float>::infinity());

template <typename T>
void upload(vt::Tensor* t, const T* data, size_t count) {
  vt::backend_tensor_set(t, data, 0, count * sizeof(T));
}

bool place(GraniteSession& s, vt::Graph* graph) {
  vt::sched_reset(s.sched);
  return vt::sched_alloc_graph(s.sched, graph);
}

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
  if (s.kv.buffer != nullptr && s.kv.n_ctx >= K) return TRANSCRIBE_OK;
  causal_lm::kv_free(s.kv);
  if (causal_lm::kv_init(s.kv, s.gmodel().backends.primary, K, hp.dec_n_kv_heads, hp.dec_head_dim, hp.dec_n_layers,
                         kv_type_of(s)))
    return TRANSCRIBE_OK;
  return fail_with(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                   "granite run: KV cache allocation failed (n_ctx=%d, %d kv-heads x %d head-dim x %d layers) \xE2\x80\x94 "
                   "out of memory. Lower transcribe_session_params.n_ctx or shorten the audio.",
                   K, hp.dec_n_kv_heads, hp.dec_head_dim, hp.dec_n_layers);
}

void dump_prefill(const PrefillGraph& g, int32_t n_layers) {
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
  const PrefillGraph g =
      build_decoder_graph(s.compute_ctx, m.weights, hp, s.kv, T, s.n_audio, prefix, suffix, s.dec_flash);
  if (g.graph == nullptr || g.logits == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!place(s, g.graph))
    return fail_with(TRANSCRIBE_ERR_OUT_OF_MEMORY, "granite run: decoder prefill graph allocation failed \xE2\x80\x94 out of memory.");
  upload(g.input_ids, ids.data(), ids.size());
  upload(g.audio_features, s.audio.data(), s.audio.size());
  std::vector<int32_t> pos(static_cast<size_t>(T));
  for (int32_t i = 0; i < T; ++i) pos[static_cast<size_t>(i)] = i;
  upload(g.positions, pos.data(), pos.size());
  const std::vector<uint16_t> mask = causal_lm::causal_mask(T);
  upload(g.attn_mask, mask.data(), mask.size());
  set_sched_threads(s.sched, s.n_threads);
  const int64_t t0 = vt::time_us();
  const vt::Status st = vt::sched_graph_compute(s.sched, g.graph);
  s.decode_us = vt::time_us() - t0;
  if (st != vt::Status::Success)
    return fail_with(TRANSCRIBE_ERR_GGUF_LOAD, "granite run: decoder prefill compute failed (%d)", static_cast<int>(st));
  s.kv.n_used = s.kv.write_pos = T;
  dump_prefill(g, hp.dec_n_layers);
  std::vector<float> logits(static_cast<size_t>(hp.dec_vocab_size));
  vt::backend_tensor_get(g.logits, logits.data(), 0, logits.size() * sizeof(float));
  first = static_cast<int32_t>(std::max_element(logits.begin(), logits.end()) - logits.begin());
  return TRANSCRIBE_OK;
}

// Greedy steps from `current` within `budget` appended tokens; the output (no end token) in `out`.
transcribe_status decode_steps(GraniteSession& s, int32_t T_prompt, int32_t budget, int32_t& current,
                               std::vector<int32_t>& out) {
  const GraniteModel& m = s.gmodel();
  const GraniteParams& hp = m.hparams;
  if (budget < 1 || current == hp.eos_id) return TRANSCRIBE_OK;
  const int32_t n_kv = s.kv.n_ctx;
  StepGraph g;
  if (reset_compute_context(s, kStepCtxMiB) == TRANSCRIBE_OK)
    g = build_step_graph(s.compute_ctx, m.weights, hp, s.kv, n_kv, s.dec_flash);
  if (g.graph == nullptr || g.argmax == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!place(s, g.graph))
    return fail_with(TRANSCRIBE_ERR_OUT_OF_MEMORY, "granite run: decode step graph allocation failed \xE2\x80\x94 out of memory.");
  set_sched_threads(s.sched, s.n_threads);
  std::vector<uint16_t> mask(static_cast<size_t>(n_kv), kHalfNegInf);
  std::fill_n(mask.begin(), T_prompt, kHalfZero);
  while (current != hp.eos_id && static_cast<int32_t>(out.size()) < budget) {
    out.push_back(current);
    const int32_t p = T_prompt + static_cast<int32_t>(out.size()) - 1;
    const int64_t row = p;
    mask[static_cast<size_t>(p)] = kHalfZero;
    upload(g.token_ids, &current, 1);
    upload(g.positions, &p, 1);
    upload(g.row_idx, &row, 1);
    upload(g.mask, mask.data(), mask.size());
    const vt::Status st = vt::sched_graph_compute(s.sched, g.graph);
    if (st != vt::Status::Success)
      return fail_with(TRANSCRIBE_ERR_GGUF_LOAD, "granite run: step compute failed (%d)", static_cast<int>(st));
    s.kv.n_used = s.kv.write_pos = p + 1;
    vt::backend_tensor_get(g.argmax, &current, 0, sizeof current);
  }
  return TRANSCRIBE_OK;
}

// One utterance of a batch.
struct Item {
  std::vector<float> features;
  int32_t T = 0;
  std::vector<float> audio;
  int32_t n_audio = 0;
  std::vector<int32_t> ids;
  bool ready = false;
  int32_t status = TRANSCRIBE_ERR_INVALID_ARGUMENT;
};

transcribe_status ready_batched_cache(GraniteSession& s, int32_t length, int32_t n) {
  const GraniteParams& hp = s.gmodel().hparams;
  if (s.kv_batched.buffer != nullptr && s.kv_batch == n && s.kv_batched.n_ctx == length) {
    vt::backend_buffer_clear(s.kv_batched.buffer, 0);
    return TRANSCRIBE_OK;
  }
  causal_lm::kv_free(s.kv_batched);
  s.kv_batch = 0;
  if (!causal_lm::kv_init_batched(s.kv_batched, s.gmodel().backends.primary, length, hp.dec_n_kv_heads,
                                  hp.dec_head_dim, hp.dec_n_layers, kv_type_of(s), n))
    return fail_with(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                     "granite run_batch: batched KV cache allocation failed (n_ctx=%d, batch=%d) \xE2\x80\x94 out of memory.",
                     length, n);
  s.kv_batch = n;
  return TRANSCRIBE_OK;
}

// The batched prefill over every ready utterance (audio after `prefix` tokens); first tokens in `first`.
transcribe_status prefill_batched(GraniteSession& s, const std::vector<Item>& items, int32_t prefix, int32_t T_max,
                                  int32_t A_max, std::vector<int32_t>& first) {
  const GraniteModel& m = s.gmodel();
  const GraniteParams& hp = m.hparams;
  const int32_t n = static_cast<int32_t>(items.size());
  if (reset_compute_context(s, kPrefillCtxMiB) != TRANSCRIBE_OK)
    return fail_with(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                     "granite run_batch: prefill compute context allocation failed \xE2\x80\x94 out of memory.");
  const BatchedPrefillGraph g =
      build_prefill_graph_batched(s.compute_ctx, m.weights, hp, s.kv_batched, T_max, std::max(A_max, 1), n, s.dec_flash);
  if (g.graph == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!place(s, g.graph))
    return fail_with(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                     "granite run_batch: batched prefill graph allocation failed \xE2\x80\x94 out of memory.");
  std::vector<causal_lm::PrefillSequence> seqs(items.size());
  for (size_t b = 0; b < items.size(); ++b)
    if (items[b].ready) seqs[b] = {&items[b].ids, items[b].audio.data(), prefix, items[b].n_audio};
  const causal_lm::BatchedPrefillInputs in = causal_lm::batched_prefill_inputs(seqs, T_max, hp.dec_hidden_size);
  upload(g.input_ids, in.ids.data(), in.ids.size());
  upload(g.audio_features, in.spliced.data(), in.spliced.size());
  upload(g.text_weight, in.text_weight.data(), in.text_weight.size());
  upload(g.positions, in.positions.data(), in.positions.size());
  upload(g.mask, in.mask.data(), in.mask.size());
  upload(g.cache_rows, in.rows.data(), in.rows.size());
  upload(g.last_idx, in.last.data(), in.last.size());
  set_sched_threads(s.sched, s.n_threads);
  if (vt::sched_graph_compute(s.sched, g.graph) != vt::Status::Success) return TRANSCRIBE_ERR_GGUF_LOAD;
  first.assign(items.size(), 0);
  vt::backend_tensor_get(g.argmax, first.data(), 0, first.size() * sizeof(int32_t));
  return TRANSCRIBE_OK;
}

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
    if (it.T < 1) continue;
    s.features = std::move(it.features);
    if (encode_one(s, it.T, true, enc_us) != TRANSCRIBE_OK || s.n_audio < 1) continue;
    it.audio = s.audio;
    it.n_audio = s.n_audio;
    it.ids = prompt_tokens(prefix, it.n_audio, suffix);
    const int32_t T_prompt = static_cast<int32_t>(it.ids.size());
    if (T_prompt + kMaxNewTokens > cap) {
      log(TRANSCRIBE_LOG_ERROR,
          "granite run_batch: utterance %d input too long \xE2\x80\x94 %d audio + %d prompt tokens leave no room for "
          "output within the %d-token context (need %d). Shorten the audio (see transcribe_capabilities.max_audio_ms) "
          "or split it.",
          k, it.n_audio, text_len, cap, T_prompt + kMaxNewTokens);
      it.status = TRANSCRIBE_ERR_AUDIO_TOO_LONG;
      continue;
    }
    it.ready = true;
    it.status = TRANSCRIBE_OK;
    ++n_ready;
    T_max = std::max(T_max, T_prompt);
    A_max = std::max(A_max, it.n_audio);
  }
  const auto empty = [](int32_t status) {
    UtteranceResult r;
    r.status = status;
    return r;
  };
  if (n_ready == 0) {
    for (const Item& it : items) s.batch_results.push_back(empty(it.status));
    return TRANSCRIBE_OK;
  }
  const int32_t length = batched_cache_length(T_max, cap);
  if (const auto st = ready_batched_cache(s, length, n)) return st;
  t0 = vt::time_us();
  std::vector<int32_t> first;
  if (const auto st = prefill_batched(s, items, static_cast<int32_t>(prefix.size()), T_max, A_max, first)) return st;
  const int64_t prefill_us = vt::time_us() - t0;

  if (reset_compute_context(s, kStepCtxMiB) != TRANSCRIBE_OK)
    return fail_with(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                     "granite run_batch: step compute context allocation failed \xE2\x80\x94 out of memory.");
  const StepGraph g = build_step_graph_batched(s.compute_ctx, m.weights, hp, s.kv_batched, length, n, s.dec_flash);
  if (g.graph == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!place(s, g.graph))
    return fail_with(TRANSCRIBE_ERR_OUT_OF_MEMORY, "granite run_batch: batched step graph allocation failed \xE2\x80\x94 out of memory.");
  set_sched_threads(s.sched, s.n_threads);
  causal_lm::GenState state;
  for (size_t b = 0; b < items.size(); ++b) {
    state.last_token.push_back(first[b]);
    state.position.push_back(static_cast<int32_t>(items[b].ids.size()));
    state.active.push_back(items[b].ready ? 1 : 0);
  }
  std::vector<std::vector<int32_t>> outputs;
  causal_lm::GenStats stats;
  std::vector<uint8_t> cut;
  // The first token is the output list's first entry, so the steps may add one fewer.
  if (const auto st = causal_lm::generate(&s, s.sched, g, n, length, hp.eos_id, kMaxNewTokens - 1, state, outputs,
                                          &stats, &cut))
    return st;
  size_t longest = 0;
  for (size_t b = 0; b < items.size(); ++b)
    if (items[b].ready) longest = std::max(longest, outputs[b].size() + 1);
  if (env_flag("TRANSCRIBE_PERF_DEBUG"))
    log(TRANSCRIBE_LOG_DEBUG,
        "granite run_batch: n=%d max_n_kv=%d steps=%d max_T_prompt=%d n_audio_max=%d\n  mel=%.1fms enc+proj=%.1fms "
        "(serial x%d)  prefill=%.1fms (batched)  step_loop=%.1fms (%.2fms/step, batched)",
        n, length, static_cast<int>(longest), T_max, std::max(A_max, 1), ms(mel_us), ms(enc_us), n, ms(prefill_us),
        ms(stats.elapsed_us), stats.steps > 0 ? ms(stats.elapsed_us) / stats.steps : 0.0);
  const int64_t share = std::max(n_ready, 1);
  for (size_t b = 0; b < items.size(); ++b) {
    const Item& it = items[b];
    if (!it.ready) {
      s.batch_results.push_back(empty(it.status));
      continue;
    }
    std::vector<int32_t> tokens = {first[b]};
    tokens.insert(tokens.end(), outputs[b].begin(), outputs[b].end());
    if (tokens.back() == hp.eos_id) tokens.pop_back();
    const std::string decoded = m.tokenizer_.detokenize(tokens.data(), static_cast<int32_t>(tokens.size()));
    Finished f = finish(decoded, duration_ms(m, counts[b]), p);
    UtteranceResult r;
    r.text = std::move(f.text);
    r.words = std::move(f.words);
    r.segments = std::move(f.segments);
    r.returned_timestamps = f.granularity;
    r.has_result = 1;
    const bool truncated = b < cut.size() && cut[b] != 0;
    if (truncated) s.truncated = 1;
    r.status = truncated ? TRANSCRIBE_ERR_OUTPUT_TRUNCATED : TRANSCRIBE_OK;
    r.mel_us = mel_us / share;
    r.encode_us = enc_us / share;
    r.decode_us = stats.elapsed_us / share;
    s.batch_results.push_back(std::move(r));
  }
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
  std::vector<int32_t> out;
  if (const auto st = decode_steps(s, T_prompt, budget, current, out)) return st;
  if (current != hp.eos_id) {
    s.truncated = 1;
    log(TRANSCRIBE_LOG_WARN,
        "granite run: output truncated at %d tokens \xE2\x80\x94 decode reached the generation budget before "
        "end-of-stream; the transcript may be incomplete.",
        static_cast<int>(out.size()));
  }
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
