// The canary_qwen runs: features, the encoder, the fixed chat prompt whose placeholders take the
// encoder vectors, one prefill pass and greedy steps of the language model (the decoding shared
// with qwen3_asr), single and batched.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <tuple>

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

constexpr const char* kFamily = "canary_qwen";
constexpr size_t kRunMiB = size_t{1} << 20;
// Its batched phases fail with status 4 and no message of their own.
constexpr audio_lm::BatchContexts kBatchContexts = {32 * kRunMiB, 16 * kRunMiB, false};
// The step after which "step.logits" is dumped.
constexpr int32_t kDumpedStep = 8;

transcribe_status fail(transcribe_status st, const char* fmt, auto... args) {
  log(TRANSCRIBE_LOG_ERROR, fmt, args...);
  return st;
}

double to_ms(int64_t us) { return static_cast<double>(us) / 1000.0; }

int32_t sample_rate(const CanaryQwenModel& m) { return m.frontend_config ? m.frontend_config->sample_rate : 0; }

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
  dump_tensor("dec.block.0.out", g.block0, "decoder.block0");
  for (auto [i, t, stage] : {std::tuple{n_layers / 2, g.block_mid, "decoder.block_mid"},
                             std::tuple{n_layers - 1, g.block_last, "decoder.block_last"}}) {
    std::snprintf(name, sizeof name, "dec.block.%d.out", i);
    dump_tensor(name, t, stage);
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
  audio_lm::StepRun run;
  run.T_prompt = T_prompt;
  run.n_kv = n_kv;
  run.compute_failed = "canary_qwen run: step compute failed (%d)";
  run.after_step = dump_gen8;
  return audio_lm::step_loop(s, model_lm(m), g, run, tokens, times);
}

using audio_lm::status_only;

transcribe_status run_batched(audio_lm::LmSession& session, const float* const* samples, const int32_t* counts,
                              int32_t n, const transcribe_run_params*) {
  auto& s = static_cast<CanaryQwenSession&>(session);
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
  if (!audio_lm::ready_batched_cache(s, lm, n, n_kv))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "canary_qwen run_batch: batched KV cache allocation failed (n_ctx=%d x %d utterances) \xE2\x80\x94 "
                "out of memory. Lower transcribe_session_params.n_ctx or the batch size.",
                n_kv, n);
  std::vector<int32_t> first;
  const auto prefill_graph = [&](vt::Context* ctx, const causal_lm::KvCache& kv, int32_t T, int32_t T_audio, int32_t B) {
    return build_prefill_graph_batched(ctx, m.weights, hp, kv, T, T_audio, B, true);
  };
  if (const auto st = audio_lm::prefill_batched(s, lm, items, enc, kBatchContexts, prefill_graph, first)) return st;
  std::vector<std::vector<int32_t>> outputs;
  causal_lm::GenStats stats;
  std::vector<uint8_t> cut;
  const auto step_graph = [&](vt::Context* ctx, const causal_lm::KvCache& kv, int32_t kv_rows, int32_t B) {
    return build_step_graph_batched(ctx, m.weights, hp, kv, kv_rows, B, true);
  };
  if (const auto st = audio_lm::decode_batched(s, lm, items, first, n_kv, audio_lm::kMaxNewTokens, kBatchContexts,
                                               step_graph, outputs, cut, stats))
    return st;
  audio_lm::push_batch_results(
      s, items, first, outputs, cut, counts, sample_rate(m), {mel_us, enc_us, stats.elapsed_us},
      [&](size_t, std::vector<int32_t> tokens, UtteranceResult& r) { r.text = transcript(m, std::move(tokens)); });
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
  if (ctx == nullptr || T_prompt < 1 || T_audio < 0) {
    log(TRANSCRIBE_LOG_ERROR, "canary_qwen decoder: invalid arg (T_prompt=%d, T_audio=%d)", T_prompt, T_audio);
    return {};
  }
  if (prefix < 0 || suffix < 0 || prefix + T_audio + suffix != T_prompt) {
    log(TRANSCRIBE_LOG_ERROR, "canary_qwen decoder: prefix_len(%d) + T_audio(%d) + suffix_len(%d) != T_prompt(%d)",
        prefix, T_audio, suffix, T_prompt);
    return {};
  }
  return audio_lm::build_prefill(ctx, lm_view(w, hp), kv, T_prompt, T_audio, prefix, suffix, flash,
                                 !debug_dump_enabled());
}

StepGraph build_step_graph(vt::Context* ctx, const CanaryQwenWeights& w, const CanaryQwenHparams& hp,
                           const causal_lm::KvCache& kv, int32_t max_n_kv, bool flash) {
  return audio_lm::build_step(ctx, lm_view(w, hp), kv, max_n_kv, flash);
}

BatchedPrefillGraph build_prefill_graph_batched(vt::Context* ctx, const CanaryQwenWeights& w,
                                                const CanaryQwenHparams& hp, const causal_lm::KvCache& kv,
                                                int32_t T_max, int32_t T_audio_max, int32_t B, bool flash) {
  if (!audio_lm::batched_args_ok(kFamily, "prefill", ctx, kv, T_max, T_audio_max, B, flash)) return {};
  return audio_lm::build_prefill_batched(ctx, lm_view(w, hp), kv, T_max, B, flash);
}

StepGraph build_step_graph_batched(vt::Context* ctx, const CanaryQwenWeights& w, const CanaryQwenHparams& hp,
                                   const causal_lm::KvCache& kv, int32_t n_kv, int32_t B, bool flash) {
  if (!audio_lm::batched_args_ok(kFamily, "step", ctx, kv, n_kv, 1, B, flash)) return {};
  return audio_lm::build_step_batched(ctx, lm_view(w, hp), kv, n_kv, B, flash);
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
  const int32_t K = audio_lm::kv_positions(N, CL);
  if (!audio_lm::ready_cache(s, lm, K))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "canary_qwen run: KV cache allocation failed (n_ctx=%d, %d kv-heads x %d head-dim x %d layers) "
                "\xE2\x80\x94 out of memory. Lower transcribe_session_params.n_ctx or shorten the audio.",
                K, hp.n_kv_heads, hp.head_dim, hp.dec_n_layers);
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
  audio_lm::note_truncation(s, "canary_qwen", tokens, hp.eos_id);
  audio_lm::set_run_result(s, transcript(m, tokens), audio_lm::audio_ms(n, sample_rate(m)));
  s.decode_us = vt::time_us() - dec_start;
  return s.truncated ? TRANSCRIBE_ERR_OUTPUT_TRUNCATED : TRANSCRIBE_OK;
}

transcribe_status run_batch(transcribe_session* session, const float* const* samples, const int32_t* counts,
                            int32_t n, const transcribe_run_params* p) {
  return audio_lm::run_batch(session, samples, counts, n, p, run, false, run_batched);
}

}  // namespace transcribe::canary_qwen
