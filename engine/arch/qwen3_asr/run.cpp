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
#include "tensor/fp16.h"
#include "tensor/log.h"
#include "tensor/ops.h"

namespace transcribe::qwen3_asr {
namespace {

constexpr size_t kMiB = size_t{1} << 20;
constexpr const char* kLmFamily = "qwen3_asr";
constexpr char kAsrTextTag[] = "<asr_text>";
const uint16_t kHalfZero = vt::fp32_to_fp16(0.0f);
const uint16_t kHalfNegInf = vt::fp32_to_fp16(-std::numeric_limits<float>::infinity());

transcribe_status fail(transcribe_status st, const char* fmt, auto... args) {
  log(TRANSCRIBE_LOG_ERROR, fmt, args...);
  return st;
}

causal_lm::HParams block_params(const QwenAsrHparams& hp) {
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

// The decoder as the shared graphs read it: the head is the token embedding.
causal_lm::LmWeights lm_weights(const QwenAsrWeights& w) {
  causal_lm::LmWeights lm;
  lm.token_embd = lm.output = w.token_embd;
  lm.output_norm = w.output_norm;
  for (const DecoderLayer& d : w.dec) lm.layers.push_back(layer_weights(d));
  return lm;
}

bool place(QwenAsrSession& s, vt::Graph* graph) {
  vt::sched_reset(s.sched);
  return vt::sched_alloc_graph(s.sched, graph);
}

template <typename T>
void upload(vt::Tensor* t, const T* data, size_t count) {
  vt::backend_tensor_set(t, data, 0, count * sizeof(T));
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

int64_t audio_ms(const QwenAsrModel& m, int32_t n_samples) {
  const int32_t sr = m.frontend_config ? m.frontend_config->sample_rate : 0;
  return sr > 0 ? static_cast<int64_t>(n_samples) * 1000 / sr : 0;
}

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
  if (!place(s, g.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "qwen3_asr run: prefill graph allocation failed (T_prompt=%d) \xE2\x80\x94 out of memory. Lower "
                "transcribe_session_params.n_ctx or shorten the audio.",
                T);
  upload(g.input_ids, prompt.data(), prompt.size());
  upload(g.audio, s.enc_host.data(), s.enc_host.size());
  std::vector<int32_t> pos(static_cast<size_t>(T));
  for (int32_t i = 0; i < T; ++i) pos[static_cast<size_t>(i)] = i;
  upload(g.positions, pos.data(), pos.size());
  std::vector<uint16_t> mask(static_cast<size_t>(T) * static_cast<size_t>(T), kHalfNegInf);
  for (int32_t r = 0; r < T; ++r)
    std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(r) * T, r + 1, kHalfZero);
  upload(g.attn_mask, mask.data(), mask.size());
  perf.prefill_build += vt::time_us() - t0;
  t0 = vt::time_us();
  set_sched_threads(s.sched, s.n_threads);
  const vt::Status st = vt::sched_graph_compute(s.sched, g.graph);
  perf.prefill_compute = vt::time_us() - t0;
  if (st != vt::Status::Success)
    return fail(TRANSCRIBE_ERR_GGUF_LOAD, "qwen3_asr run: prefill graph compute failed (%d)", static_cast<int>(st));
  dump_prefill(g, hp.dec_n_layers);
  t0 = vt::time_us();
  std::vector<float> logits(static_cast<size_t>(hp.vocab_size));
  vt::backend_tensor_get(g.logits, logits.data(), 0, logits.size() * sizeof(float));
  first = static_cast<int32_t>(std::max_element(logits.begin(), logits.end()) - logits.begin());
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
  if (!place(s, g.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "qwen3_asr step: decode graph allocation failed \xE2\x80\x94 out of memory. Lower "
                "transcribe_session_params.n_ctx or shorten the audio.");
  perf.sched_alloc = vt::time_us() - t0 - perf.ctx_reset - perf.graph_build;
  set_sched_threads(s.sched, s.n_threads);
  std::vector<uint16_t> mask(static_cast<size_t>(n_kv), kHalfNegInf);
  for (int32_t p = T_prompt; tokens.back() != hp.eos_id && static_cast<int32_t>(tokens.size()) < kMaxNewTokens &&
                             p < n_kv;
       ++p) {
    int64_t t = vt::time_us();
    const int32_t last = tokens.back();
    const int64_t row = p;
    upload(g.input_id, &last, 1);
    upload(g.position, &p, 1);
    upload(g.kv_idx, &row, 1);
    if (p == T_prompt) std::fill_n(mask.begin(), T_prompt + 1, kHalfZero);
    else mask[static_cast<size_t>(p)] = kHalfZero;
    upload(g.mask, mask.data(), mask.size());
    perf.tensor_set += vt::time_us() - t;
    t = vt::time_us();
    const vt::Status st = vt::sched_graph_compute(s.sched, g.graph);
    perf.compute += vt::time_us() - t;
    if (st != vt::Status::Success)
      return fail(TRANSCRIBE_ERR_GGUF_LOAD, "qwen3_asr step: graph compute failed (%d)", static_cast<int>(st));
    t = vt::time_us();
    int32_t next = -1;
    vt::backend_tensor_get(g.argmax, &next, 0, sizeof next);
    perf.tensor_get += vt::time_us() - t;
    tokens.push_back(next);
    s.kv.n_used = s.kv.write_pos = p + 1;
    ++perf.steps;
  }
  perf.step_loop = vt::time_us() - t0;
  return TRANSCRIBE_OK;
}

// The single cache holding at least `K` positions: cleared when it does, made anew otherwise.
transcribe_status ready_cache(QwenAsrSession& s, int32_t K) {
  const QwenAsrHparams& hp = s.qmodel().hparams;
  if (s.kv.buffer != nullptr && s.kv.n_ctx >= K) {
    vt::backend_buffer_clear(s.kv.buffer, 0);
    s.kv.n_used = s.kv.write_pos = 0;
    return TRANSCRIBE_OK;
  }
  causal_lm::kv_free(s.kv);
  if (causal_lm::kv_init(s.kv, s.qmodel().backends.primary, K, hp.n_kv_heads, hp.head_dim, hp.dec_n_layers,
                         kv_type_of(s)))
    return TRANSCRIBE_OK;
  return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
              "qwen3_asr run: KV cache allocation failed (n_ctx=%d, %d kv-heads x %d head-dim x %d layers) "
              "\xE2\x80\x94 out of memory. Lower transcribe_session_params.n_ctx or shorten the audio.",
              K, hp.n_kv_heads, hp.head_dim, hp.dec_n_layers);
}

UtteranceResult status_only(int32_t status) {
  UtteranceResult r;
  r.status = status;
  return r;
}


// One utterance of a batch.
struct BatchItem {
  bool valid = false;
  int32_t status = TRANSCRIBE_ERR_INVALID_ARGUMENT;
  std::vector<int32_t> prompt;
  int32_t t_enc = 0;
};

// The batched prefill over every valid utterance's prompt; the first token of each in `first`.
transcribe_status prefill_batched(QwenAsrSession& s, std::vector<BatchItem>& items,
                                  const std::vector<std::vector<float>>& enc, std::vector<int32_t>& first) {
  const QwenAsrModel& m = s.qmodel();
  const QwenAsrHparams& hp = m.hparams;
  const int32_t B = static_cast<int32_t>(items.size());
  int32_t T_max = 0, T_enc_max = 0;
  for (const BatchItem& it : items)
    if (it.valid) {
      T_max = std::max(T_max, static_cast<int32_t>(it.prompt.size()));
      T_enc_max = std::max(T_enc_max, it.t_enc);
    }
  first.assign(static_cast<size_t>(B), 0);
  if (T_max == 0) return TRANSCRIBE_OK;
  if (!new_compute_ctx(s, 32 * kMiB)) return TRANSCRIBE_ERR_GGUF_LOAD;
  const BatchedPrefillGraph g =
      build_prefill_graph_batched(s.compute_ctx, m.weights, hp, s.kv_batched, T_max, std::max(T_enc_max, 1), B, true);
  if (g.graph == nullptr || !place(s, g.graph)) return TRANSCRIBE_ERR_GGUF_LOAD;
  const size_t T = static_cast<size_t>(T_max), H = static_cast<size_t>(hp.hidden_size);
  std::vector<int32_t> ids(T * static_cast<size_t>(B), 0), positions(T * static_cast<size_t>(B)), last(static_cast<size_t>(B), 0);
  std::vector<float> dense(H * T * static_cast<size_t>(B), 0.0f), keep(T * static_cast<size_t>(B), 1.0f);
  std::vector<int64_t> rows(T * static_cast<size_t>(B));
  for (size_t b = 0; b < items.size(); ++b) {
    for (size_t t = 0; t < T; ++t) {
      positions[b * T + t] = static_cast<int32_t>(t);
      rows[b * T + t] = static_cast<int64_t>(t);
    }
    const BatchItem& it = items[b];
    if (!it.valid) continue;
    std::copy(it.prompt.begin(), it.prompt.end(), ids.begin() + static_cast<std::ptrdiff_t>(b * T));
    for (int32_t j = 0; j < it.t_enc; ++j) {
      const size_t row = b * T + static_cast<size_t>(kPromptPrefix + j);
      keep[row] = 0.0f;
      std::copy_n(enc[b].begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(j) * H), H,
                  dense.begin() + static_cast<std::ptrdiff_t>(row * H));
    }
    last[b] = static_cast<int32_t>(it.prompt.size()) - 1;
  }
  std::vector<uint16_t> mask(T * T, kHalfNegInf);
  for (size_t r = 0; r < T; ++r) std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(r * T), r + 1, kHalfZero);
  upload(g.input_ids, ids.data(), ids.size());
  upload(g.audio_dense, dense.data(), dense.size());
  upload(g.keep_mask, keep.data(), keep.size());
  upload(g.positions, positions.data(), positions.size());
  upload(g.mask, mask.data(), mask.size());
  upload(g.kv_idx, rows.data(), rows.size());
  upload(g.last_idx, last.data(), last.size());
  set_sched_threads(s.sched, s.n_threads);
  if (vt::sched_graph_compute(s.sched, g.graph) != vt::Status::Success) return TRANSCRIBE_ERR_GGUF_LOAD;
  vt::backend_tensor_get(g.argmax, first.data(), 0, first.size() * sizeof(int32_t));
  return TRANSCRIBE_OK;
}

transcribe_status run_batched(QwenAsrSession& s, const float* const* samples, const int32_t* counts, int32_t n,
                              const transcribe_run_params* p) {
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
    T_max = std::max(T_max, T_prompt);
  }
  if (T_max == 0) {
    for (const BatchItem& it : items) s.batch_results.push_back(status_only(it.status));
    return TRANSCRIBE_OK;
  }
  const int32_t n_kv = kv_positions(T_max + kMaxNewTokens, CL);
  if (s.kv_batched.buffer != nullptr && s.kv_batch == n && s.kv_batched.n_ctx == n_kv) {
    vt::backend_buffer_clear(s.kv_batched.buffer, 0);
  } else {
    causal_lm::kv_free(s.kv_batched);
    s.kv_batch = 0;
    if (!causal_lm::kv_init_batched(s.kv_batched, m.backends.primary, n_kv, hp.n_kv_heads, hp.head_dim,
                                    hp.dec_n_layers, kv_type_of(s), n))
      return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                  "qwen3_asr run_batch: batched KV cache allocation failed (n_ctx=%d x %d utterances) \xE2\x80\x94 out "
                  "of memory. Lower transcribe_session_params.n_ctx or the batch size.",
                  n_kv, n);
    s.kv_batch = n;
  }
  const int64_t prefill_start = vt::time_us();
  std::vector<int32_t> first;
  if (const auto st = prefill_batched(s, items, enc, first)) return st;
  const int64_t prefill_us = vt::time_us() - prefill_start;
  causal_lm::GenState state;
  for (size_t b = 0; b < items.size(); ++b) {
    state.last_token.push_back(first[b]);
    state.position.push_back(static_cast<int32_t>(items[b].prompt.size()));
    state.active.push_back(items[b].valid ? 1 : 0);
  }
  if (!new_compute_ctx(s, 16 * kMiB)) return TRANSCRIBE_ERR_GGUF_LOAD;
  const StepGraph g = build_step_graph_batched(s.compute_ctx, m.weights, hp, s.kv_batched, n_kv, n, true);
  if (g.graph == nullptr || !place(s, g.graph)) return TRANSCRIBE_ERR_GGUF_LOAD;
  set_sched_threads(s.sched, s.n_threads);
  const causal_lm::StepIO io = causal_lm::step_io(g);
  std::vector<std::vector<int32_t>> outputs;
  causal_lm::GenStats stats;
  std::vector<uint8_t> cut;
  // The first token counts towards the budget, as in a single run.
  if (const auto st = causal_lm::generate(&s, s.sched, io, n, n_kv, hp.eos_id, kMaxNewTokens - 1, state, outputs,
                                          &stats, &cut))
    return st;
  const int64_t k = std::max<int64_t>(1, std::count(state.active.begin(), state.active.end(), 1));
  for (size_t b = 0; b < items.size(); ++b) {
    if (!items[b].valid) {
      s.batch_results.push_back(status_only(items[b].status));
      continue;
    }
    std::vector<int32_t> tokens = {first[b]};
    tokens.insert(tokens.end(), outputs[b].begin(), outputs[b].end());
    const Finished f = finish_tokens(m, tokens, hinted);
    UtteranceResult r;
    r.text = f.text;
    r.detected_language = f.detected;
    SegmentElement seg;
    seg.text = f.text;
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
  const int32_t P = s.qmodel().hparams.max_position_embeddings;
  return s.n_ctx > 0 && s.n_ctx < P ? s.n_ctx : P;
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
  return causal_lm::build_prefill(ctx, lm_weights(w), block_params(hp), kv, T_prompt, T_enc, prefix, suffix, flash,
                                  last_only, kLmFamily);
}

StepGraph build_step_graph(vt::Context* ctx, const QwenAsrWeights& w, const QwenAsrHparams& hp,
                           const causal_lm::KvCache& kv, int32_t n_kv, bool flash) {
  return causal_lm::build_step(ctx, lm_weights(w), block_params(hp), kv, n_kv, flash, kLmFamily);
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
  return causal_lm::build_prefill_batched(ctx, lm_weights(w), block_params(hp), kv, T_max, B, kLmFamily);
}

StepGraph build_step_graph_batched(vt::Context* ctx, const QwenAsrWeights& w, const QwenAsrHparams& hp,
                                   const causal_lm::KvCache& kv, int32_t n_kv, int32_t B, bool flash) {
  if (ctx == nullptr || n_kv <= 0 || B <= 0 || kv.buffer == nullptr || kv.n_seq != B || n_kv > kv.n_ctx) {
    log(TRANSCRIBE_LOG_ERROR, "qwen3_asr step(batched): invalid arg (max_n_kv=%d, n_batch=%d)", n_kv, B);
    return {};
  }
  if (!flash) {
    log(TRANSCRIBE_LOG_ERROR, "causal_lm block_step_batched: non-flash path unsupported");
    return {};
  }
  return causal_lm::build_step_batched(ctx, lm_weights(w), block_params(hp), kv, n_kv, B, kLmFamily);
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
  if (const auto st = ready_cache(s, K)) return st;
  perf.prefill_build = vt::time_us() - t0;
  perf.t_prompt = T_prompt;
  perf.vocab = hp.vocab_size;
  int32_t first = -1;
  if (const auto st = prefill(s, prompt, T_enc, first, perf)) return st;
  std::vector<int32_t> tokens = {first};
  const int32_t n_kv = std::min(kv_positions(N, std::numeric_limits<int32_t>::max()), s.kv.n_ctx);
  if (first != hp.eos_id)
    if (const auto st = decode_steps(s, T_prompt, n_kv, tokens, perf)) return st;
  if (tokens.back() != hp.eos_id) {
    s.truncated = 1;
    log(TRANSCRIBE_LOG_WARN,
        "qwen3_asr run: output truncated at %d tokens \xE2\x80\x94 decode reached the generation budget before "
        "end-of-stream; the transcript may be incomplete.",
        static_cast<int>(tokens.size()));
  }
  const Finished f = finish_tokens(m, tokens, hinted);
  if (!f.detected.empty()) s.detected_language = f.detected;
  if (env_flag("TRANSCRIBE_PERF_DEBUG")) log_perf(perf);
  s.text = f.text;
  s.returned_timestamps = 0;
  s.has_result = 1;
  SegmentElement seg;
  seg.text = f.text;
  seg.t0_ms = 0;
  seg.t1_ms = audio_ms(m, n);
  s.segments.push_back(std::move(seg));
  s.decode_us = vt::time_us() - dec_start;
  return s.truncated ? TRANSCRIBE_ERR_OUTPUT_TRUNCATED : TRANSCRIBE_OK;
}

transcribe_status run_batch(transcribe_session* session, const float* const* samples, const int32_t* counts,
                            int32_t n, const transcribe_run_params* p) {
  if (session == nullptr || samples == nullptr || counts == nullptr || n < 1 || session->model == nullptr)
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& s = *static_cast<QwenAsrSession*>(session);
  const QwenAsrModel& m = s.qmodel();
  if (m.backends.backends.empty() || !m.frontend) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (s.dec_flash && !debug_dump_enabled() && n >= 2) return run_batched(s, samples, counts, n, p);
  return run_batch_single_runs(s, samples, counts, n,
                               [&](const float* x, int32_t count) { return run(&s, x, count, p); });
}

}  // namespace transcribe::qwen3_asr
