// The canary_qwen runs: features, the encoder, the fixed chat prompt whose placeholders take the
// encoder vectors, one prefill pass and greedy steps of the language model (the decoding shared
// with qwen3_asr), single and batched.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>

#include "backend.h"
#include "batch.h"
#include "canary_qwen.h"
#include "debug_dump.h"
#include "env.h"
#include "log.h"
#include "tensor/log.h"
#include "tensor/ops.h"
#include "threads.h"

namespace transcribe::canary_qwen {
namespace {

constexpr size_t kRunMiB = size_t{1} << 20;
constexpr int kPrefillNodes = 16384;
constexpr int kStepNodes = 8192;
// The step after which "step.logits" is dumped.
constexpr int32_t kDumpedStep = 8;

transcribe_status fail(transcribe_status st, const char* fmt, auto... args) {
  log(TRANSCRIBE_LOG_ERROR, fmt, args...);
  return st;
}

double to_ms(int64_t us) { return static_cast<double>(us) / 1000.0; }

int64_t audio_ms(const CanaryQwenModel& m, int32_t n_samples) {
  const int32_t sr = m.frontend_config ? m.frontend_config->sample_rate : 0;
  return sr > 0 ? static_cast<int64_t>(n_samples) * 1000 / sr : 0;
}

// The text of generated ids: a final end token dropped, the rest detokenised as it is.
std::string transcript(const CanaryQwenModel& m, std::vector<int32_t> tokens) {
  if (!tokens.empty() && tokens.back() == m.hparams.eos_id) tokens.pop_back();
  return m.tokenizer_.detokenize(tokens.data(), static_cast<int32_t>(tokens.size()));
}

audio_lm::Lm model_lm(const CanaryQwenModel& m) { return lm_view(m.weights, m.hparams, m.backends.primary); }

void dump_prefill(const PrefillGraph& g, int32_t n_layers) {
  if (!debug_dump_enabled()) return;
  char name[64];
  dump_tensor("dec.audio_injected", g.injected, "decoder.audio_injected");
  dump_tensor("dec.block.0.out", g.layers.front(), "decoder.block0");
  for (auto [i, stage] : {std::pair{n_layers / 2, "decoder.block_mid"}, std::pair{n_layers - 1, "decoder.block_last"}}) {
    std::snprintf(name, sizeof name, "dec.block.%d.out", i);
    dump_tensor(name, g.layers[static_cast<size_t>(i)], stage);
  }
  dump_tensor("dec.out_before_head", g.before_head, "decoder.out_before_head");
  dump_tensor("dec.logits_raw.gen0", g.logits, "decoder.logits.gen0");
}

// The debug-level decode profile of one run.
struct Profile {
  bool on = false;
  int64_t prefill_compute = 0;
  std::vector<int64_t> per_step;
};

void log_step_graph(const vt::Graph* graph) {
  log(TRANSCRIBE_LOG_DEBUG, "[profile_decode] step graph: n_nodes=%d", vt::graph_n_nodes(graph));
  std::vector<vt::Op> order;
  std::map<vt::Op, int> counts;
  for (int i = 0; i < vt::graph_n_nodes(graph); ++i) {
    const vt::Op op = vt::graph_node(graph, i)->op;
    if (counts[op]++ == 0) order.push_back(op);
  }
  for (size_t i = 0; i < order.size() && i < 12; ++i) {
    const std::string name(vt::op_name(order[i]));
    log(TRANSCRIBE_LOG_DEBUG, "[profile_decode]   op %-22s x %4d", name.c_str(), counts[order[i]]);
  }
}

void log_profile(const Profile& p, const audio_lm::StepTimes& t, int32_t T_prompt, int32_t n_kv, bool flash) {
  log(TRANSCRIBE_LOG_DEBUG, "[profile_decode] T_prompt=%d max_n_kv=%d steps=%d use_flash=%d", T_prompt, n_kv, t.steps,
      flash ? 1 : 0);
  log(TRANSCRIBE_LOG_DEBUG, "[profile_decode] prefill_compute=%.2f ms", to_ms(p.prefill_compute));
  log(TRANSCRIBE_LOG_DEBUG, "[profile_decode] step totals: input_set=%.2f ms compute=%.2f ms argmax_get=%.2f ms",
      to_ms(t.input_set), to_ms(t.compute), to_ms(t.argmax_get));
  if (t.steps < 1 || p.per_step.empty()) return;
  std::vector<int64_t> d = p.per_step;
  std::sort(d.begin(), d.end());
  const auto at = [&](double q) {
    const size_t i = std::min(static_cast<size_t>((d.size() - 1) * q), d.size() - 1);
    return to_ms(d[i]);
  };
  double sum = 0;
  for (const int64_t x : d) sum += to_ms(x);
  log(TRANSCRIBE_LOG_DEBUG,
      "[profile_decode] per-step compute ms: mean=%.2f p50=%.2f p90=%.2f p99=%.2f min=%.2f max=%.2f",
      sum / static_cast<double>(d.size()), at(0.5), at(0.9), at(0.99), to_ms(d.front()), to_ms(d.back()));
  log(TRANSCRIBE_LOG_DEBUG, "[profile_decode] per-step input_set ms: mean=%.3f", to_ms(t.input_set) / t.steps);
  log(TRANSCRIBE_LOG_DEBUG, "[profile_decode] per-step argmax_get ms: mean=%.3f", to_ms(t.argmax_get) / t.steps);
}

// The prefill over the prompt in a new 32 MiB context; leaves the first token.
transcribe_status prefill(CanaryQwenSession& s, const std::vector<int32_t>& prompt, int32_t T_audio, int32_t& first,
                          Profile& profile) {
  const CanaryQwenModel& m = s.cmodel();
  const CanaryQwenHparams& hp = m.hparams;
  const int32_t T = static_cast<int32_t>(prompt.size());
  if (!audio_lm::new_compute_ctx(s, 32 * kRunMiB))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "canary_qwen run: prefill compute context allocation failed \xE2\x80\x94 out of memory.");
  const int32_t prefix = static_cast<int32_t>(m.prefix_ids.size());
  const PrefillGraph g = build_decoder_graph(s.compute_ctx, m.weights, hp, s.kv, T, T_audio, prefix,
                                             T - prefix - T_audio, s.dec_flash);
  if (g.graph == nullptr || g.logits == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!audio_lm::place(s, g.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "canary_qwen run: prefill graph allocation failed (T_prompt=%d) \xE2\x80\x94 out of memory. Lower "
                "transcribe_session_params.n_ctx or shorten the audio.",
                T);
  audio_lm::upload_prefill_inputs(g, prompt, s.enc_host);
  profile.on = env_flag("TRANSCRIBE_PERF_DEBUG");
  set_sched_threads(s.sched, s.n_threads);
  const int64_t t0 = vt::time_us();
  const vt::Status st = vt::sched_graph_compute(s.sched, g.graph);
  profile.prefill_compute = vt::time_us() - t0;
  if (st != vt::Status::Success)
    return fail(TRANSCRIBE_ERR_GGUF_LOAD, "canary_qwen run: prefill compute failed (%d)", static_cast<int>(st));
  dump_prefill(g, hp.dec_n_layers);
  first = audio_lm::host_argmax(g.logits, hp.vocab_size);
  s.kv.n_used = s.kv.write_pos = T;
  return TRANSCRIBE_OK;
}

// Greedy steps in a new 16 MiB context on a step graph built once.
transcribe_status decode_steps(CanaryQwenSession& s, int32_t T_prompt, int32_t n_kv, std::vector<int32_t>& tokens,
                               Profile& profile, audio_lm::StepTimes& times) {
  const CanaryQwenModel& m = s.cmodel();
  if (!audio_lm::new_compute_ctx(s, 16 * kRunMiB))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "canary_qwen step: compute context allocation failed \xE2\x80\x94 out of memory.");
  const StepGraph g = build_step_graph(s.compute_ctx, m.weights, m.hparams, s.kv, n_kv, s.dec_flash);
  if (g.graph == nullptr || g.argmax == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (profile.on) log_step_graph(g.graph);
  if (!audio_lm::place(s, g.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "canary_qwen step: decode graph allocation failed \xE2\x80\x94 out of memory. Lower "
                "transcribe_session_params.n_ctx or shorten the audio.");
  set_sched_threads(s.sched, s.n_threads);
  if (profile.on) times.per_step = &profile.per_step;
  const auto dump_gen8 = [&](int32_t step) {
    if (step == kDumpedStep && debug_dump_enabled()) dump_tensor("dec.logits_raw.gen8", g.logits, "decoder.logits.gen8");
  };
  return audio_lm::step_loop(s, model_lm(m), g, T_prompt, n_kv, tokens,
                             "canary_qwen run: step compute failed (%d)", times, dump_gen8);
}

// The single result of a run: the text, one segment over the audio.
void set_result(CanaryQwenSession& s, const std::string& text, int32_t n_samples) {
  s.text = text;
  s.returned_timestamps = 0;
  s.has_result = 1;
  SegmentElement seg;
  seg.text = text;
  seg.t0_ms = 0;
  seg.t1_ms = audio_ms(s.cmodel(), n_samples);
  s.segments.push_back(std::move(seg));
}

UtteranceResult status_only(int32_t status) {
  UtteranceResult r;
  r.status = status;
  return r;
}

transcribe_status run_batched(CanaryQwenSession& s, const float* const* samples, const int32_t* counts, int32_t n) {
  const CanaryQwenModel& m = s.cmodel();
  const CanaryQwenHparams& hp = m.hparams;
  debug_dump_init();
  const size_t N = static_cast<size_t>(n);
  std::vector<std::vector<float>> mel(N), enc(N);
  std::vector<int32_t> frames(N, 0);
  const int64_t mel_start = vt::time_us();
  parallel_for(n, s.n_threads >= 1 ? s.n_threads : resolve_threads(8), [&](int32_t i) {
    const size_t b = static_cast<size_t>(i);
    int mels = 0, nf = 0;
    if (samples[i] == nullptr || counts[i] < 1) return true;
    if (m.frontend->compute(samples[i], static_cast<size_t>(counts[i]), mel[b], mels, nf, 1) == TRANSCRIBE_OK)
      frames[b] = nf;
    return true;
  });
  const int64_t mel_us = vt::time_us() - mel_start;
  std::vector<audio_lm::BatchItem> items(N);
  int64_t enc_us = 0;
  for (size_t b = 0; b < N; ++b) {
    if (frames[b] < 1) continue;
    if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
    audio_lm::BatchItem& it = items[b];
    if (encode_quietly(s, mel[b], frames[b], enc[b], it.t_enc, enc_us) != TRANSCRIBE_OK) continue;
    it.prompt = build_prompt(m, it.t_enc);
    it.audio_at = static_cast<int32_t>(m.prefix_ids.size());
    const int32_t T_prompt = static_cast<int32_t>(it.prompt.size()), CL = context_limit(s);
    if (CL < T_prompt + audio_lm::kMaxNewTokens) {
      log(TRANSCRIBE_LOG_ERROR,
          "canary_qwen run_batch: utterance %d input too long \xE2\x80\x94 %d audio + %d prompt tokens leave no room "
          "for output within the %d-token context (need %d). Shorten the audio (see "
          "transcribe_capabilities.max_audio_ms) or split it.",
          static_cast<int>(b), it.t_enc, T_prompt - it.t_enc, CL, T_prompt + audio_lm::kMaxNewTokens);
      it.status = TRANSCRIBE_ERR_AUDIO_TOO_LONG;
      continue;
    }
    it.valid = true;
    it.status = TRANSCRIBE_OK;
  }
  int32_t T_max = 0;
  for (const audio_lm::BatchItem& it : items)
    if (it.valid) T_max = std::max(T_max, static_cast<int32_t>(it.prompt.size()));
  if (T_max == 0) {
    for (const audio_lm::BatchItem& it : items) s.batch_results.push_back(status_only(it.status));
    return TRANSCRIBE_OK;
  }
  const int32_t n_kv = audio_lm::kv_positions(T_max + audio_lm::kMaxNewTokens, context_limit(s));
  const audio_lm::Lm lm = model_lm(m);
  if (const auto st = audio_lm::ready_batched_cache(s, lm, n, n_kv)) return st;
  std::vector<int32_t> first;
  const auto prefill_graph = [&](vt::Context* ctx, const causal_lm::KvCache& kv, int32_t T, int32_t T_audio, int32_t B) {
    return build_prefill_graph_batched(ctx, m.weights, hp, kv, T, T_audio, B, true);
  };
  if (const auto st = audio_lm::prefill_batched(s, lm, items, enc, prefill_graph, first)) return st;
  std::vector<std::vector<int32_t>> outputs;
  causal_lm::GenStats stats;
  std::vector<uint8_t> cut;
  const auto step_graph = [&](vt::Context* ctx, const causal_lm::KvCache& kv, int32_t kv_rows, int32_t B) {
    return build_step_graph_batched(ctx, m.weights, hp, kv, kv_rows, B, true);
  };
  if (const auto st = audio_lm::decode_batched(s, lm, items, first, n_kv, step_graph, outputs, cut, stats)) return st;
  const int64_t k = std::max<int64_t>(
      1, std::count_if(items.begin(), items.end(), [](const audio_lm::BatchItem& it) { return it.valid; }));
  for (size_t b = 0; b < N; ++b) {
    if (!items[b].valid) {
      s.batch_results.push_back(status_only(items[b].status));
      continue;
    }
    std::vector<int32_t> tokens = {first[b]};
    tokens.insert(tokens.end(), outputs[b].begin(), outputs[b].end());
    UtteranceResult r;
    r.text = transcript(m, tokens);
    SegmentElement seg;
    seg.text = r.text;
    seg.t1_ms = audio_ms(m, counts[b]);
    r.segments.push_back(std::move(seg));
    r.has_result = 1;
    const bool truncated = b < cut.size() && cut[b] != 0;
    if (truncated) s.truncated = 1;
    r.status = truncated ? TRANSCRIBE_ERR_OUTPUT_TRUNCATED : TRANSCRIBE_OK;
    r.mel_us = mel_us / k;
    r.encode_us = enc_us / k;
    r.decode_us = stats.elapsed_us / k;
    s.batch_results.push_back(std::move(r));
  }
  return TRANSCRIBE_OK;
}

}  // namespace

std::vector<int32_t> build_prompt(const CanaryQwenModel& m, int32_t t_audio) {
  std::vector<int32_t> out = m.prefix_ids;
  out.insert(out.end(), static_cast<size_t>(std::max(t_audio, 0)), m.hparams.audio_locator_id);
  out.insert(out.end(), m.suffix_ids.begin(), m.suffix_ids.end());
  return out;
}

int32_t context_limit(const CanaryQwenSession& s) {
  return audio_lm::context_limit(s, s.cmodel().hparams.max_position_embeddings);
}

PrefillGraph build_decoder_graph(vt::Context* ctx, const CanaryQwenWeights& w, const CanaryQwenHparams& hp,
                                 const causal_lm::KvCache& kv, int32_t T_prompt, int32_t T_audio, int32_t prefix,
                                 int32_t suffix, bool flash) {
  PrefillGraph g;
  if (ctx == nullptr || T_prompt < 1 || T_audio < 0) {
    log(TRANSCRIBE_LOG_ERROR, "canary_qwen decoder: invalid arg (T_prompt=%d, T_audio=%d)", T_prompt, T_audio);
    return g;
  }
  if (prefix < 0 || suffix < 0 || prefix + T_audio + suffix != T_prompt) {
    log(TRANSCRIBE_LOG_ERROR, "canary_qwen decoder: prefix_len(%d) + T_audio(%d) + suffix_len(%d) != T_prompt(%d)",
        prefix, T_audio, suffix, T_prompt);
    return g;
  }
  if (kv.buffer == nullptr || kv.k == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "canary_qwen decoder: kv_cache not initialized");
    return g;
  }
  if (T_prompt > kv.n_ctx) {
    log(TRANSCRIBE_LOG_ERROR, "canary_qwen decoder: T_prompt=%d exceeds kv_cache.n_ctx=%d", T_prompt, kv.n_ctx);
    return g;
  }
  vt::Graph* graph = vt::new_graph_custom(ctx, kPrefillNodes, false);
  if (graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "canary_qwen decoder: ggml_new_graph_custom failed");
    return g;
  }
  const bool dumps = debug_dump_enabled();
  g = audio_lm::build_prefill(ctx, graph, lm_view(w, hp), kv, T_prompt, T_audio, prefix, suffix, "dec.audio_in", flash,
                              !dumps);
  if (g.graph == nullptr) return g;
  const int32_t L = static_cast<int32_t>(g.layers.size());
  for (const int32_t l : {0, L / 2, L - 1}) {
    if (l < 0 || l >= L) continue;
    char name[64];
    std::snprintf(name, sizeof name, "dec.block.%d.out", l);
    debug_dump_tag(vt::set_name(g.layers[static_cast<size_t>(l)], name));
  }
  vt::set_name(g.logits, "dec.logits_raw.gen0");
  if (dumps) {
    for (vt::Tensor* d : {g.injected, g.before_head}) vt::build_forward_expand(g.graph, d);
    for (const int32_t l : {0, L / 2, L - 1})
      if (l >= 0 && l < L) vt::build_forward_expand(g.graph, g.layers[static_cast<size_t>(l)]);
  }
  return g;
}

StepGraph build_step_graph(vt::Context* ctx, const CanaryQwenWeights& w, const CanaryQwenHparams& hp,
                           const causal_lm::KvCache& kv, int32_t max_n_kv, bool flash) {
  if (ctx == nullptr || max_n_kv < 1) {
    log(TRANSCRIBE_LOG_ERROR, "canary_qwen step: invalid arg (max_n_kv=%d)", max_n_kv);
    return {};
  }
  if (kv.buffer == nullptr || kv.k == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "canary_qwen step: kv_cache not initialized");
    return {};
  }
  if (max_n_kv > kv.n_ctx) {
    log(TRANSCRIBE_LOG_ERROR, "canary_qwen step: max_n_kv=%d exceeds kv_cache.n_ctx=%d", max_n_kv, kv.n_ctx);
    return {};
  }
  vt::Graph* graph = vt::new_graph_custom(ctx, kStepNodes, false);
  if (graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "canary_qwen step: ggml_new_graph_custom failed");
    return {};
  }
  StepGraph g = audio_lm::build_step(ctx, graph, lm_view(w, hp), kv, max_n_kv, flash);
  if (g.logits != nullptr) vt::set_output(g.logits);
  return g;
}

BatchedPrefillGraph build_prefill_graph_batched(vt::Context* ctx, const CanaryQwenWeights& w,
                                                const CanaryQwenHparams& hp, const causal_lm::KvCache& kv,
                                                int32_t T_max, int32_t T_audio_max, int32_t B, bool flash) {
  vt::Graph* graph = nullptr;
  if (ctx == nullptr || T_max < 1 || T_audio_max < 1 || B < 1 || kv.buffer == nullptr || kv.n_seq != B ||
      T_max > kv.n_ctx || !flash || (graph = vt::new_graph_custom(ctx, kPrefillNodes, false)) == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "canary_qwen prefill(batched): invalid arg");
    return {};
  }
  return audio_lm::build_prefill_batched(ctx, graph, lm_view(w, hp), kv, T_max, B, flash, false, nullptr);
}

BatchedStepGraph build_step_graph_batched(vt::Context* ctx, const CanaryQwenWeights& w, const CanaryQwenHparams& hp,
                                          const causal_lm::KvCache& kv, int32_t n_kv, int32_t B, bool flash) {
  vt::Graph* graph = nullptr;
  if (ctx == nullptr || n_kv < 1 || B < 1 || kv.buffer == nullptr || kv.n_seq != B || n_kv > kv.n_ctx || !flash ||
      (graph = vt::new_graph_custom(ctx, kStepNodes, false)) == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "canary_qwen step(batched): invalid arg");
    return {};
  }
  return audio_lm::build_step_batched(ctx, graph, lm_view(w, hp), kv, n_kv, B, flash, false);
}

transcribe_status run(transcribe_session* session, const float* samples, int32_t n, const transcribe_run_params*) {
  if (session == nullptr || samples == nullptr || n < 1 || session->model == nullptr)
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& s = *static_cast<CanaryQwenSession*>(session);
  const CanaryQwenModel& m = s.cmodel();
  const CanaryQwenHparams& hp = m.hparams;
  if (m.backends.backends.empty() || !m.frontend) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
  debug_dump_init();
  s.clear_result();

  const int64_t mel_start = vt::time_us();
  int n_mels = 0, n_frames = 0;
  if (const auto st = m.frontend->compute(samples, static_cast<size_t>(n), s.mel, n_mels, n_frames, s.n_threads))
    return fail(st, "canary_qwen run: MelFrontend::compute failed (%s)", transcribe_status_string(st));
  s.mel_us = vt::time_us() - mel_start;
  int32_t T_audio = 0;
  if (const auto st = encode_utterance(s, n_frames, T_audio)) return st;

  const std::vector<int32_t> prompt = build_prompt(m, T_audio);
  const int32_t T_prompt = static_cast<int32_t>(prompt.size());
  const int32_t CL = context_limit(s), N = T_prompt + audio_lm::kMaxNewTokens;
  if (CL < N)
    return fail(TRANSCRIBE_ERR_AUDIO_TOO_LONG,
                "canary_qwen run: input too long \xE2\x80\x94 %d audio + %d prompt tokens leave no room for output "
                "within the %d-token context (need %d). Shorten the audio (see transcribe_capabilities.max_audio_ms) "
                "or split it into segments.",
                T_audio, T_prompt - T_audio, CL, N);
  const audio_lm::Lm lm = model_lm(m);
  if (const auto st = audio_lm::ready_cache(s, lm, audio_lm::kv_positions(N, CL))) return st;
  const int64_t dec_start = vt::time_us();
  Profile profile;
  int32_t first = -1;
  if (const auto st = prefill(s, prompt, T_audio, first, profile)) return st;
  std::vector<int32_t> tokens = {first};
  const int32_t n_kv = std::min(audio_lm::kv_positions(N, std::numeric_limits<int32_t>::max()), s.kv.n_ctx);
  audio_lm::StepTimes times;
  if (first != hp.eos_id)
    if (const auto st = decode_steps(s, T_prompt, n_kv, tokens, profile, times)) return st;
  if (profile.on) log_profile(profile, times, T_prompt, n_kv, s.dec_flash);
  if (tokens.back() != hp.eos_id) {
    s.truncated = 1;
    log(TRANSCRIBE_LOG_WARN,
        "canary_qwen run: output truncated at %d tokens \xE2\x80\x94 decode reached the generation budget before "
        "end-of-stream; the transcript may be incomplete.",
        static_cast<int>(tokens.size()));
  }
  set_result(s, transcript(m, tokens), n);
  s.decode_us = vt::time_us() - dec_start;
  return s.truncated ? TRANSCRIBE_ERR_OUTPUT_TRUNCATED : TRANSCRIBE_OK;
}

transcribe_status run_batch(transcribe_session* session, const float* const* samples, const int32_t* counts,
                            int32_t n, const transcribe_run_params* p) {
  if (session == nullptr || samples == nullptr || counts == nullptr || n < 1 || session->model == nullptr)
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& s = *static_cast<CanaryQwenSession*>(session);
  const CanaryQwenModel& m = s.cmodel();
  if (m.backends.backends.empty() || !m.frontend) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (s.dec_flash && !debug_dump_enabled() && n >= 2) return run_batched(s, samples, counts, n);
  return run_batch_single_runs(s, samples, counts, n,
                               [&](const float* x, int32_t count) { return run(&s, x, count, p); });
}

}  // namespace transcribe::canary_qwen
