// The cohere_asr runs: one utterance (encoder, cross keys and values, the prompt pass, then greedy
// steps: a small graph per token on CPU-like back ends, one re-executed step graph on GPUs) and
// several utterances (serial encodes and one batched greedy decode on GPUs with flash attention,
// the single run per utterance elsewhere).
#include <algorithm>
#include <cstdio>
#include <limits>

#include "backend.h"
#include "batch.h"
#include "cohere.h"
#include "debug_dump.h"
#include "env.h"
#include "log.h"
#include "tensor/fp16.h"
#include "tensor/log.h"
#include "threads.h"

namespace transcribe::cohere {
namespace {

constexpr size_t kMiB = size_t{1} << 20;
constexpr int32_t kMaxNewTokens = 512;
const uint16_t kHalfZero = vt::fp32_to_fp16(0.0f);
const uint16_t kHalfNegInf = vt::fp32_to_fp16(-std::numeric_limits<float>::infinity());

transcribe_status fail(transcribe_status st, const char* fmt, auto... args) {
  log(TRANSCRIBE_LOG_ERROR, fmt, args...);
  return st;
}

transcribe_status fail(transcribe_status st, const char* msg) {
  log(TRANSCRIBE_LOG_ERROR, "%s", msg);
  return st;
}

bool compute(CohereSession& s, vt::Graph* graph, vt::Status* status = nullptr) {
  set_sched_threads(s.sched, s.n_threads);
  const vt::Status st = vt::sched_graph_compute(s.sched, graph);
  if (status != nullptr) *status = st;
  return st == vt::Status::Success;
}

template <typename T>
void upload(vt::Tensor* t, const T* data, size_t count) {
  vt::backend_tensor_set(t, data, 0, count * sizeof(T));
}

int32_t kv_type_of(const CohereSession& s) { return s.compute_type == 1 ? 0 : 1; }

// The transcript of `ids` with one leading blank removed.
std::string text_of(const Tokenizer& tok, const std::vector<int32_t>& ids) {
  std::string text = tok.detokenize(ids.data(), static_cast<int32_t>(ids.size()));
  if (!text.empty() && text[0] == ' ') text.erase(0, 1);
  return text;
}

void warn_truncated(size_t n) {
  log(TRANSCRIBE_LOG_WARN,
      "cohere run: output truncated at %d tokens \xE2\x80\x94 decode reached the context/budget before end-of-stream; "
      "transcript may be incomplete.",
      static_cast<int>(n));
}

// One utterance's decoding state.
struct Decode {
  CohereSession& s;
  const CohereModel& m;
  int32_t T_enc = 0, n_ctx = 0, budget = 0;
  int64_t start_us = 0;
  std::vector<int32_t> ids;
  int32_t last = -1;

  // Stores the decoder time and, when ids were generated, the transcript.
  void finish_transcript() {
    s.decode_us = vt::time_us() - start_us;
    if (ids.empty()) return;
    SegmentElement seg;
    seg.text = text_of(m.tokenizer_, ids);
    s.text = seg.text;
    s.segments.push_back(std::move(seg));
    s.returned_timestamps = 0;
    s.has_result = 1;
  }

  transcribe_status finish() {
    if (!s.truncated && last != m.hparams.eos_id) {
      s.truncated = 1;
      warn_truncated(ids.size());
    }
    finish_transcript();
    return s.truncated ? TRANSCRIBE_ERR_OUTPUT_TRUNCATED : TRANSCRIBE_OK;
  }

  // A small graph per token over the cache written so far.
  transcribe_status strategy_a() {
    const CohereHparams& hp = m.hparams;
    if (new_compute_ctx(s, 4 * kMiB)) {
      const DecoderGraph big = build_decoder_graph_kv(s.compute_ctx, m.weights, hp, s.kv, 1, n_ctx - 1, T_enc, true,
                                                      s.dec_flash);
      if (big.graph != nullptr) place(s, big.graph);
    }
    if (budget <= 1) return finish();
    while (last != hp.eos_id) {
      if (abort_requested(s)) {
        finish_transcript();
        return TRANSCRIBE_ERR_ABORTED;
      }
      const int32_t p = kPromptLength + static_cast<int32_t>(ids.size()) - 1;
      if (p >= n_ctx) {
        s.truncated = 1;
        warn_truncated(ids.size());
        break;
      }
      if (!new_compute_ctx(s, 4 * kMiB)) break;
      const DecoderGraph g = build_decoder_graph_kv(s.compute_ctx, m.weights, hp, s.kv, 1, p, T_enc, true, s.dec_flash);
      if (g.graph == nullptr || g.argmax == nullptr || !place(s, g.graph)) break;
      upload(g.token_ids, &last, 1);
      upload(g.pos_ids, &p, 1);
      if (!compute(s, g.graph)) break;
      s.kv.n_past = s.kv.n_filled = p + 1;
      vt::backend_tensor_get(g.argmax, &last, 0, sizeof(int32_t));
      if (last == hp.eos_id) break;
      ids.push_back(last);
      if (static_cast<int32_t>(ids.size()) >= budget) break;
    }
    return finish();
  }

  // One step graph for the whole utterance, re-executed with new inputs.
  transcribe_status strategy_b() {
    const CohereHparams& hp = m.hparams;
    int32_t N = 1024;
    while (N < budget + kPromptLength) N *= 2;
    N = std::min(N, n_ctx);
    if (!new_compute_ctx(s, 8 * kMiB)) {
      finish_transcript();
      return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, "cohere run: new_compute_ctx failed (step) \xE2\x80\x94 out of memory.");
    }
    const StepGraph g = build_step_graph(s.compute_ctx, m.weights, hp, s.kv, N, T_enc, s.dec_flash);
    if (g.graph == nullptr || g.argmax == nullptr) {
      finish_transcript();
      return fail(TRANSCRIBE_ERR_GGUF_LOAD, "cohere run: build_step_graph failed");
    }
    log(TRANSCRIBE_LOG_DEBUG, "cohere run: step graph n_kv=%d budget=%d", N, budget);
    if (!place(s, g.graph)) {
      finish_transcript();
      return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, "cohere run: step graph allocation failed \xE2\x80\x94 out of memory.");
    }
    std::vector<uint16_t> mask(static_cast<size_t>(N), kHalfNegInf);
    std::fill_n(mask.begin(), std::min(N, kPromptLength), kHalfZero);
    if (budget < 2 || last == hp.eos_id) return finish();
    for (int32_t n_past = kPromptLength;; ++n_past) {
      if (abort_requested(s)) {
        finish_transcript();
        return TRANSCRIBE_ERR_ABORTED;
      }
      if (n_past >= std::max(N, kPromptLength)) {
        s.truncated = 1;
        warn_truncated(ids.size());
        break;
      }
      const int64_t kv_idx = n_past;
      upload(g.token_id, &last, 1);
      upload(g.pos_id, &n_past, 1);
      upload(g.kv_idx, &kv_idx, 1);
      mask[static_cast<size_t>(n_past)] = kHalfZero;
      upload(g.mask, mask.data(), mask.size());
      vt::Status st{};
      if (!compute(s, g.graph, &st)) {
        finish_transcript();
        return fail(TRANSCRIBE_ERR_GGUF_LOAD, "cohere run: step compute failed (%d, n_past=%d)", static_cast<int>(st),
                    n_past);
      }
      s.kv.n_past = s.kv.n_filled = n_past + 1;
      vt::backend_tensor_get(g.argmax, &last, 0, sizeof(int32_t));
      if (last == hp.eos_id) break;
      ids.push_back(last);
      if (static_cast<int32_t>(ids.size()) >= budget) break;
    }
    return finish();
  }
};

void dump_prompt(const DecoderGraph& g, size_t n_layers) {
  if (!debug_dump_enabled()) return;
  dump_tensor("dec.token_emb", g.token_emb, "decoder.embedding");
  dump_tensor("dec.pos_emb", g.pos_emb, "decoder.position_embedding");
  dump_tensor("dec.embed_norm", g.embed_norm, "decoder.embed_norm");
  for (size_t l = 0; l < n_layers && l < static_cast<size_t>(kMaxDecoderLayers); ++l) {
    char name[64], stage[64];
    std::snprintf(name, sizeof name, "dec.block.%zu.out", l);
    std::snprintf(stage, sizeof stage, "decoder.block%zu.out", l);
    dump_tensor(name, g.block_out[l], stage);
  }
  dump_tensor("dec.out_before_head", g.before_head, "decoder.out_before_head");
  dump_tensor("dec.logits_raw", g.logits_raw, "decoder.logits_raw");
  dump_tensor("dec.logits", g.logits, "decoder.logits");
}

// The prompt pass: cross keys and values, then the ten prompt tokens; leaves the first token.
transcribe_status prompt_pass(Decode& d, const std::vector<int32_t>& prompt) {
  CohereSession& s = d.s;
  const CohereModel& m = d.m;
  const CohereHparams& hp = m.hparams;
  if (!new_compute_ctx(s, 4 * kMiB))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, "cohere run: ggml_init for cross_kv failed \xE2\x80\x94 out of memory.");
  const DecoderGraph cg = build_cross_kv_graph(s.compute_ctx, m.weights, hp, s.kv, d.T_enc);
  if (cg.graph == nullptr) return fail(TRANSCRIBE_ERR_GGUF_LOAD, "cohere run: build_cross_kv_graph failed");
  if (!place(s, cg.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, "cohere run: cross_kv graph allocation failed \xE2\x80\x94 out of memory.");
  upload(cg.encoder_out, s.enc_host.data(), s.enc_host.size());
  vt::Status st{};
  if (!compute(s, cg.graph, &st))
    return fail(TRANSCRIBE_ERR_GGUF_LOAD, "cohere run: cross_kv compute failed (%d)", static_cast<int>(st));
  s.kv.cross_ready = true;

  if (!new_compute_ctx(s, 4 * kMiB))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "cohere run: ggml_init for decoder prompt failed \xE2\x80\x94 out of memory.");
  const bool dumps = debug_dump_enabled();
  const DecoderGraph g = build_decoder_graph_kv(s.compute_ctx, m.weights, hp, s.kv, kPromptLength, 0, d.T_enc, !dumps,
                                                s.dec_flash);
  if (g.token_ids == nullptr || g.graph == nullptr)
    return fail(TRANSCRIBE_ERR_GGUF_LOAD, "cohere run: build_decoder_graph_kv (prompt) failed");
  if (!place(s, g.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "cohere run: decoder prompt graph allocation failed \xE2\x80\x94 out of memory.");
  upload(g.token_ids, prompt.data(), prompt.size());
  std::vector<int32_t> pos(static_cast<size_t>(kPromptLength));
  for (int32_t i = 0; i < kPromptLength; ++i) pos[static_cast<size_t>(i)] = i;
  upload(g.pos_ids, pos.data(), pos.size());
  if (vt::Tensor* mask = vt::get_tensor(s.compute_ctx, "dec.causal_mask")) {
    std::vector<float> causal(static_cast<size_t>(kPromptLength * kPromptLength));
    for (int32_t q = 0; q < kPromptLength; ++q)
      for (int32_t k = 0; k < kPromptLength; ++k)
        causal[static_cast<size_t>(q * kPromptLength + k)] = k <= q ? 0.0f : -1000000000.0f;
    upload(mask, causal.data(), causal.size());
  }
  if (!compute(s, g.graph, &st))
    return fail(TRANSCRIBE_ERR_GGUF_LOAD, "cohere run: decoder prompt compute failed (%d)", static_cast<int>(st));
  dump_prompt(g, m.weights.dec.size());
  s.kv.n_past = s.kv.n_filled = kPromptLength;
  s.clear_result();
  if (g.argmax != nullptr && !dumps) {
    vt::backend_tensor_get(g.argmax, &d.last, 0, sizeof(int32_t));
  } else {
    const int64_t V = g.logits->ne[0];
    std::vector<float> row(static_cast<size_t>(V));
    vt::backend_tensor_get(g.logits, row.data(), static_cast<size_t>(kPromptLength - 1) * g.logits->nb[1],
                           row.size() * sizeof(float));
    d.last = static_cast<int32_t>(std::max_element(row.begin(), row.end()) - row.begin());
  }
  if (d.last != hp.eos_id) d.ids.push_back(d.last);
  return TRANSCRIBE_OK;
}

// Refuses a context that cannot hold the prompt.
transcribe_status check_context(int32_t n_ctx) {
  if (n_ctx >= kPromptLength) return TRANSCRIBE_OK;
  return fail(TRANSCRIBE_ERR_INVALID_ARGUMENT, "cohere run: session n_ctx (%d) cannot hold the 10-token prompt", n_ctx);
}

UtteranceResult status_only(int32_t status) {
  UtteranceResult r;
  r.status = status;
  return r;
}

struct BatchUtterance {
  bool usable = false;
  std::vector<float> mel;
  int32_t frames = 0;
  int32_t status = TRANSCRIBE_ERR_INVALID_ARGUMENT;
  std::vector<float> enc;
  int32_t t_enc = 0;
};

transcribe_status run_batched(CohereSession& s, const float* const* samples, const int32_t* counts, int32_t n,
                              const transcribe_run_params* p) {
  const CohereModel& m = s.cmodel();
  const CohereHparams& hp = m.hparams;
  debug_dump_init();
  std::vector<int32_t> prompt;
  if (!prompt_ids(m.tokenizer_, p != nullptr ? p->language : nullptr, prompt, nullptr))
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const int32_t n_ctx = session_n_ctx(s);
  if (const auto st = check_context(n_ctx)) return st;

  std::vector<BatchUtterance> u(static_cast<size_t>(n));
  const int32_t threads = s.n_threads >= 1 ? s.n_threads : resolve_threads(8);
  const int64_t mel_start = vt::time_us();
  parallel_for(n, threads, [&](int32_t i) {
    BatchUtterance& x = u[static_cast<size_t>(i)];
    if (samples[i] == nullptr || counts[i] <= 0) return true;
    int mels = 0, frames = 0;
    if (m.frontend->compute(samples[i], static_cast<size_t>(counts[i]), x.mel, mels, frames, 1) == TRANSCRIBE_OK &&
        frames >= 1) {
      x.frames = frames;
      x.usable = true;
    }
    return true;
  });
  const int64_t mel_total = vt::time_us() - mel_start;

  int64_t enc_total = 0;
  int32_t T = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
    BatchUtterance& x = u[static_cast<size_t>(i)];
    if (!x.usable) continue;
    const int32_t t_enc = encoder_frame_count(x.frames, hp.subsampling_factor);
    if (hp.pos_emb_max_len > 0 && t_enc > hp.pos_emb_max_len) {
      log(TRANSCRIBE_LOG_ERROR,
          "cohere run_batch: utterance %d too long \xE2\x80\x94 %d encoder frames exceed the %d the model supports "
          "(~%.0f s max). See transcribe_capabilities.max_audio_ms.",
          i, t_enc, hp.pos_emb_max_len, static_cast<double>(m.caps.max_audio_ms) / 1000.0);
      x.status = TRANSCRIBE_ERR_AUDIO_TOO_LONG;
      x.usable = false;
      continue;
    }
    if (!encode_one_to_host(s, x.mel, x.frames, x.enc, x.t_enc, enc_total)) {
      x.usable = false;
      continue;
    }
    T = std::max(T, x.t_enc);
  }
  if (T < 1) {
    for (const BatchUtterance& x : u) s.batch_results.push_back(status_only(x.status));
    return TRANSCRIBE_OK;
  }

  int32_t cap = 1024;
  while (cap < kPromptLength + kMaxNewTokens) cap *= 2;
  cap = std::min(cap, n_ctx);
  CohereKvCache& kv = s.kv;
  if (kv.ctx != nullptr && (kv.n_batch != n || kv.n_cross != T || kv.n_ctx != cap)) kv_cache_free(kv);
  if (kv.ctx != nullptr) {
    vt::backend_buffer_clear(kv.buffer, 0);
    kv.n_past = kv.n_filled = 0;
    kv.cross_ready = false;
  } else if (!kv_cache_init_batched(kv, m.backends.primary, cap, T, hp.hidden_size, hp.dec_n_layers, n,
                                    kv_type_of(s))) {
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "cohere run_batch: batched KV cache allocation failed \xE2\x80\x94 out of memory.");
  }

  const int64_t decode_start = vt::time_us();
  if (!new_compute_ctx(s, 8 * kMiB))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, "cohere run_batch: ggml_init for cross_kv failed \xE2\x80\x94 out of memory.");
  const DecoderGraph cg = build_cross_kv_graph_batched(s.compute_ctx, m.weights, hp, kv, T, n);
  if (cg.graph == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!place(s, cg.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "cohere run_batch: cross_kv graph allocation failed \xE2\x80\x94 out of memory.");
  const size_t E = static_cast<size_t>(hp.hidden_size), slot = E * static_cast<size_t>(T);
  std::vector<float> packed(slot * static_cast<size_t>(n), 0.0f);
  for (size_t j = 0; j < u.size(); ++j)
    if (u[j].usable) std::copy(u[j].enc.begin(), u[j].enc.end(), packed.begin() + static_cast<std::ptrdiff_t>(j * slot));
  upload(cg.encoder_out, packed.data(), packed.size());
  if (!compute(s, cg.graph)) return TRANSCRIBE_ERR_GGUF_LOAD;
  kv.cross_ready = true;

  std::vector<uint16_t> cross_mask(static_cast<size_t>(n) * static_cast<size_t>(T), kHalfNegInf);
  std::vector<uint8_t> active(static_cast<size_t>(n), 0);
  for (size_t j = 0; j < u.size(); ++j) {
    const int32_t visible = std::min(T, u[j].usable ? u[j].t_enc : 1);
    std::fill_n(cross_mask.begin() + static_cast<std::ptrdiff_t>(j * static_cast<size_t>(T)), visible, kHalfZero);
    active[j] = u[j].usable ? 1 : 0;
  }
  int32_t first = 64;
  if (cap < 2) first = cap;
  else
    while (first > cap) first /= 2;

  const StepGraphBuilder build = [&](int n_kv, EncDecStepIO& io) {
    if (!new_compute_ctx(s, 16 * kMiB)) return false;
    const BatchedStepGraph g = build_step_graph_batched(s.compute_ctx, m.weights, hp, kv, n_kv, T, n, s.dec_flash);
    if (g.graph == nullptr || g.argmax == nullptr || !place(s, g.graph)) return false;
    set_sched_threads(s.sched, s.n_threads);
    upload(g.cross_mask, cross_mask.data(), cross_mask.size());
    io = {g.token_ids, g.pos_ids, g.kv_idx, g.self_mask, g.argmax, g.graph};
    return true;
  };
  std::vector<std::vector<int32_t>> outputs;
  std::vector<uint8_t> truncated;
  if (const auto st = batched_decode(s, s.sched, build, prompt, kPromptLength, first, kMaxNewTokens, cap, hp.eos_id, n,
                                     active, outputs, nullptr, &truncated))
    return st;
  const int64_t decode_us = vt::time_us() - decode_start;

  const int64_t k = std::max<int64_t>(1, std::count(active.begin(), active.end(), 1));
  for (size_t j = 0; j < u.size(); ++j) {
    if (!u[j].usable) {
      s.batch_results.push_back(status_only(u[j].status));
      continue;
    }
    UtteranceResult r;
    SegmentElement seg;
    seg.text = text_of(m.tokenizer_, outputs[j]);
    r.text = seg.text;
    r.segments.push_back(std::move(seg));
    r.returned_timestamps = 0;
    r.has_result = 1;
    const bool cut = j < truncated.size() && truncated[j] != 0;
    if (cut) s.truncated = 1;
    r.status = cut ? TRANSCRIBE_ERR_OUTPUT_TRUNCATED : TRANSCRIBE_OK;
    r.mel_us = mel_total / k;
    r.encode_us = enc_total / k;
    r.decode_us = decode_us / k;
    s.batch_results.push_back(std::move(r));
  }
  if (env_flag("TRANSCRIBE_PERF_DEBUG"))
    log(TRANSCRIBE_LOG_DEBUG,
        "cohere run_batch: n=%d T_enc_max=%d kv_cap=%d prompt=%d\n  mel=%.1fms (parallel)  enc=%.1fms (serial x%d)  "
        "decode=%.1fms (batched)",
        n, T, cap, kPromptLength, static_cast<double>(mel_total) / 1000.0, static_cast<double>(enc_total) / 1000.0, n,
        static_cast<double>(decode_us) / 1000.0);
  return TRANSCRIBE_OK;
}

}  // namespace

bool prompt_ids(const Tokenizer& tok, const char* language, std::vector<int32_t>& ids, const char* who) {
  const std::string lang = std::string("<|") + (language != nullptr ? language : "en") + "|>";
  const std::string pieces[kPromptLength] = {"\xE2\x96\x81",    "<|startofcontext|>", "<|startoftranscript|>",
                                             "<|emo:undefined|>", lang, lang, "<|pnc|>", "<|noitn|>",
                                             "<|notimestamp|>", "<|nodiarize|>"};
  ids.clear();
  for (const std::string& piece : pieces) {
    const int32_t id = tok.token_to_id(piece);
    if (id < 0) {
      if (who != nullptr) log(TRANSCRIBE_LOG_ERROR, "%s: unknown prompt token '%s'", who, piece.c_str());
      return false;
    }
    ids.push_back(id);
  }
  return true;
}

int32_t session_n_ctx(const CohereSession& s) {
  int32_t n = s.cmodel().hparams.max_seq_len;
  if (n < 1) n = 1024;
  if (s.n_ctx > 0 && s.n_ctx < n) n = s.n_ctx;
  return n;
}

int32_t output_budget(int32_t n_ctx) { return std::min(n_ctx - kPromptLength, kMaxNewTokens); }

transcribe_status run(transcribe_session* session, const float* samples, int32_t n, const transcribe_run_params* p) {
  if (session == nullptr || samples == nullptr || n <= 0) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (session->model == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& s = *static_cast<CohereSession*>(session);
  const CohereModel& m = s.cmodel();
  if (m.backends.backends.empty()) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
  const int32_t want_ctx = s.kv.ctx != nullptr && s.kv.n_batch == 1 ? s.kv.n_ctx : session_n_ctx(s);
  if (const auto st = check_context(want_ctx)) return st;
  if (const auto st = encode_utterance(s, samples, n)) return st;
  const CohereHparams& hp = m.hparams;
  Decode d{s, m};
  d.T_enc = static_cast<int32_t>(s.enc_out->ne[1]);
  std::vector<int32_t> prompt;
  if (!prompt_ids(m.tokenizer_, p != nullptr ? p->language : nullptr, prompt, "cohere run"))
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;

  // A cache of another encoder length, or the batched layout, is made anew.
  if (s.kv.ctx != nullptr && (s.kv.n_cross != d.T_enc || s.kv.n_batch != 1)) kv_cache_free(s.kv);
  if (s.kv.ctx != nullptr) {
    s.kv.n_past = s.kv.n_filled = 0;
    s.kv.cross_ready = false;
  } else if (!kv_cache_init(s.kv, m.backends.primary, session_n_ctx(s), d.T_enc, hp.hidden_size, hp.dec_n_layers,
                            kv_type_of(s))) {
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "cohere run: KV cache allocation failed \xE2\x80\x94 out of memory. Lower "
                "transcribe_session_params.n_ctx or shorten the audio.");
  }
  d.n_ctx = s.kv.n_ctx;
  d.budget = output_budget(d.n_ctx);
  d.start_us = vt::time_us();
  if (const auto st = prompt_pass(d, prompt)) return st;
  return gpu_kind(m.backends.primary_kind) ? d.strategy_b() : d.strategy_a();
}

transcribe_status run_batch(transcribe_session* session, const float* const* samples, const int32_t* counts,
                            int32_t n, const transcribe_run_params* p) {
  if (session == nullptr || samples == nullptr || counts == nullptr || n <= 0) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (session->model == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& s = *static_cast<CohereSession*>(session);
  const CohereModel& m = s.cmodel();
  if (m.backends.backends.empty() || !m.frontend) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const bool batched = n >= 2 && gpu_kind(m.backends.primary_kind) && s.dec_flash && !debug_dump_enabled();
  if (batched) return run_batched(s, samples, counts, n, p);
  return run_batch_single_runs(s, samples, counts, n, [&](const float* a, int32_t count) { return run(&s, a, count, p); });
}

}  // namespace transcribe::cohere
