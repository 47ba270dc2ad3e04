// The shared session state, caches and greedy loops of the audio-reading language models.
#include "audio_lm.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "backend.h"
#include "batch.h"
#include "debug_dump.h"
#include "gguf_kv.h"
#include "model.h"
#include "tensor/fp16.h"
#include "tensor/log.h"
#include "tensor/ops.h"

namespace transcribe::audio_lm {
namespace {

const uint16_t kHalfZero = vt::fp32_to_fp16(0.0f);
const uint16_t kHalfNegInf = vt::fp32_to_fp16(-std::numeric_limits<float>::infinity());

template <typename T>
void upload(vt::Tensor* t, const T* data, size_t count) {
  vt::backend_tensor_set(t, data, 0, count * sizeof(T));
}

int32_t n_layers(const Lm& lm) { return static_cast<int32_t>(lm.layers->size()); }

// A new compute context for a batched phase, or its failure as the family reports it.
transcribe_status batch_context(LmSession& s, const Lm& lm, const BatchContexts& c, size_t bytes, const char* phase,
                                const char* own) {
  if (new_compute_ctx(s, bytes)) return TRANSCRIBE_OK;
  if (!c.report_oom) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (own != nullptr) log(TRANSCRIBE_LOG_ERROR, "%s", own);
  else log(TRANSCRIBE_LOG_ERROR, "%s run_batch: ggml_init (%s) failed \xE2\x80\x94 out of memory.", lm.family, phase);
  return TRANSCRIBE_ERR_OUT_OF_MEMORY;
}

// A batched phase's graph placed on the scheduler, or its failure as the family reports it.
transcribe_status batch_place(LmSession& s, const Lm& lm, const BatchContexts& c, vt::Graph* graph, const char* phase,
                              const char* own) {
  if (place(s, graph)) return TRANSCRIBE_OK;
  if (!c.report_oom) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (own != nullptr) log(TRANSCRIBE_LOG_ERROR, "%s", own);
  else log(TRANSCRIBE_LOG_ERROR, "%s run_batch: %s graph allocation failed \xE2\x80\x94 out of memory.", lm.family, phase);
  return TRANSCRIBE_ERR_OUT_OF_MEMORY;
}

}  // namespace

LmModel::~LmModel() { causal_lm::pack_free(packed); }

LmSession::~LmSession() {
  causal_lm::kv_free(kv);
  causal_lm::kv_free(kv_batched);
}

int32_t kv_type_of(const LmSession& s) { return s.compute_type == 1 ? 0 : 1; }

int32_t context_limit(const LmSession& s, int32_t max_positions) {
  return s.n_ctx > 0 && s.n_ctx < max_positions ? s.n_ctx : max_positions;
}

int32_t kv_positions(int32_t need, int32_t limit) {
  int64_t p = 1024;
  while (p < need) p *= 2;
  return static_cast<int32_t>(std::min<int64_t>(p, limit));
}

bool ensure_sched(ArchSession& s) {
  if (s.sched != nullptr) return true;
  auto& list = static_cast<ArchModel*>(s.model)->backends.backends;
  s.sched = vt::sched_new(list.data(), static_cast<int>(list.size()), 16384, false, true);
  return s.sched != nullptr;
}

bool new_compute_ctx(ArchSession& s, size_t bytes) {
  if (s.compute_ctx != nullptr) vt::free(s.compute_ctx);
  s.compute_ctx = vt::init({bytes, nullptr, true});
  return s.compute_ctx != nullptr;
}

bool place(ArchSession& s, vt::Graph* graph) {
  vt::sched_reset(s.sched);
  return vt::sched_alloc_graph(s.sched, graph);
}

transcribe_status pack_decoder(vt::Backend* backend, int32_t hidden, int32_t intermediate,
                               std::vector<DecoderLayer>& layers, causal_lm::PackedGateUp& packed, const char* family) {
  std::vector<causal_lm::PackEntry> pairs;
  for (DecoderLayer& l : layers) pairs.push_back({l.gate, l.up, &l.gate_up});
  if (causal_lm::pack_gate_up(backend, hidden, intermediate, pairs, packed, family)) return TRANSCRIBE_OK;
  causal_lm::pack_free(packed);
  return TRANSCRIBE_ERR_GGUF_LOAD;
}

transcribe_status read_decoder_sizes(const GgufFile& g, const char* family, const std::string& prefix,
                                     const DecoderSizes& out) {
  const std::pair<const char*, int32_t*> sizes[] = {{"n_layers", out.n_layers},   {"hidden_size", out.hidden_size},
                                                    {"intermediate_size", out.intermediate_size},
                                                    {"n_heads", out.n_heads},     {"n_kv_heads", out.n_kv_heads},
                                                    {"head_dim", out.head_dim}};
  for (const auto& [name, field] : sizes)
    if (const auto st = kv_require_u32(g, family, (prefix + name).c_str(), *field)) return st;
  return TRANSCRIBE_OK;
}

transcribe_status read_decoder_act_norm_rope(const GgufFile& g, const char* family, const std::string& prefix,
                                            std::string& hidden_act, float& rms_norm_eps, float& rope_theta) {
  if (const auto st = kv_require_str(g, family, (prefix + "hidden_act").c_str(), hidden_act)) return st;
  if (const auto st = kv_require_f32(g, family, (prefix + "rms_norm_eps").c_str(), rms_norm_eps)) return st;
  return kv_require_f32(g, family, (prefix + "rope_theta").c_str(), rope_theta);
}

transcribe_status chat_piece_ids(const Tokenizer& tok, ChatPieceIds& out, const char* family) {
  const std::pair<const char*, int32_t*> pieces[] = {{"<|im_start|>", &out.im_start}, {"<|im_end|>", &out.im_end},
                                                     {"\xC4\x8A", &out.newline},      {"system", &out.system},
                                                     {"user", &out.user},             {"assistant", &out.assistant}};
  for (const auto& [piece, field] : pieces) {
    *field = tok.token_to_id(piece);
    if (*field < 0) {
      log(TRANSCRIBE_LOG_ERROR, "%s: chat-template piece \"%s\" not in tokenizer", family, piece);
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
  }
  return TRANSCRIBE_OK;
}

transcribe_status check_gate_up_types(const std::vector<DecoderLayer>& layers, const char* family) {
  for (size_t l = 0; l < layers.size(); ++l)
    if (layers[l].gate->type != layers[l].up->type) {
      log(TRANSCRIBE_LOG_ERROR, "%s: ffn gate/up dtype mismatch at layer %d (%d vs %d)", family, static_cast<int>(l),
          static_cast<int>(layers[l].gate->type), static_cast<int>(layers[l].up->type));
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
  return TRANSCRIBE_OK;
}

bool ready_cache(LmSession& s, const Lm& lm, int32_t K) {
  if (s.kv.buffer == nullptr || s.kv.n_ctx < K) {
    causal_lm::kv_free(s.kv);
    if (!causal_lm::kv_init(s.kv, lm.backend, K, lm.block.n_kv_head, lm.block.head_dim, n_layers(lm), kv_type_of(s)))
      return false;
  }
  vt::backend_buffer_clear(s.kv.buffer, 0);
  s.kv.n_used = s.kv.write_pos = 0;
  return true;
}

void upload_prefill_inputs(const PrefillGraph& g, const std::vector<int32_t>& prompt, const std::vector<float>& audio) {
  const size_t T = prompt.size();
  upload(g.input_ids, prompt.data(), T);
  if (g.audio != nullptr) upload(g.audio, audio.data(), static_cast<size_t>(vt::nelements(g.audio)));
  std::vector<int32_t> pos(T);
  for (size_t i = 0; i < T; ++i) pos[i] = static_cast<int32_t>(i);
  upload(g.positions, pos.data(), pos.size());
  const std::vector<uint16_t> mask = causal_lm::causal_mask(static_cast<int32_t>(T));
  upload(g.attn_mask, mask.data(), mask.size());
}

int32_t host_argmax(const vt::Tensor* logits, int32_t vocab) {
  std::vector<float> v(static_cast<size_t>(vocab));
  vt::backend_tensor_get(logits, v.data(), 0, v.size() * sizeof(float));
  return static_cast<int32_t>(std::max_element(v.begin(), v.end()) - v.begin());
}

transcribe_status step_loop(LmSession& s, const Lm& lm, const StepGraph& g, const StepRun& run,
                            std::vector<int32_t>& tokens, StepTimes& times) {
  std::vector<uint16_t> mask(static_cast<size_t>(run.n_kv), kHalfNegInf);
  for (int32_t p = run.T_prompt;
       tokens.back() != lm.eos && static_cast<int32_t>(tokens.size()) < run.max_tokens && p < run.n_kv; ++p) {
    if (run.poll_abort && abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
    int64_t t = vt::time_us();
    const int32_t last = tokens.back();
    const int64_t row = p;
    upload(g.input_id, &last, 1);
    upload(g.position, &p, 1);
    upload(g.kv_idx, &row, 1);
    if (p == run.T_prompt) std::fill_n(mask.begin(), run.T_prompt + 1, kHalfZero);
    else mask[static_cast<size_t>(p)] = kHalfZero;
    upload(g.mask, mask.data(), mask.size());
    times.input_set += vt::time_us() - t;
    t = vt::time_us();
    const vt::Status st = vt::sched_graph_compute(s.sched, g.graph);
    const int64_t took = vt::time_us() - t;
    times.compute += took;
    if (times.per_step != nullptr) times.per_step->push_back(took);
    if (st != vt::Status::Success) {
      log(TRANSCRIBE_LOG_ERROR, run.compute_failed, static_cast<int>(st));
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
    t = vt::time_us();
    int32_t next = -1;
    vt::backend_tensor_get(g.argmax, &next, 0, sizeof next);
    times.argmax_get += vt::time_us() - t;
    tokens.push_back(next);
    s.kv.n_used = s.kv.write_pos = p + 1;
    ++times.steps;
    if (run.after_step) run.after_step(times.steps);
  }
  return TRANSCRIBE_OK;
}

bool ready_batched_cache(LmSession& s, const Lm& lm, int32_t n, int32_t n_kv) {
  if (s.kv_batched.buffer != nullptr && s.kv_batch == n && s.kv_batched.n_ctx == n_kv) {
    vt::backend_buffer_clear(s.kv_batched.buffer, 0);
    return true;
  }
  causal_lm::kv_free(s.kv_batched);
  s.kv_batch = 0;
  if (!causal_lm::kv_init_batched(s.kv_batched, lm.backend, n_kv, lm.block.n_kv_head, lm.block.head_dim, n_layers(lm),
                                  kv_type_of(s), n))
    return false;
  s.kv_batch = n;
  return true;
}

BatchedPrefillBuilder checked_prefill_builder(const Lm& lm, bool flash) {
  return [lm, flash](vt::Context* ctx, const causal_lm::KvCache& kv, int32_t Tm, int32_t audio, int32_t B) {
    if (!batched_args_ok(lm.family, "prefill", ctx, kv, Tm, audio, B, flash)) return BatchedPrefillGraph{};
    return build_prefill_batched(ctx, lm, kv, Tm, B, flash);
  };
}

BatchedStepBuilder checked_step_builder(const Lm& lm, bool flash) {
  return [lm, flash](vt::Context* ctx, const causal_lm::KvCache& kv, int32_t n_kv, int32_t B) {
    if (!batched_args_ok(lm.family, "step", ctx, kv, n_kv, 1, B, flash)) return StepGraph{};
    return build_step_batched(ctx, lm, kv, n_kv, B, flash);
  };
}

transcribe_status prefill_batched(LmSession& s, const Lm& lm, const std::vector<BatchItem>& items,
                                  const std::vector<std::vector<float>>& enc, const BatchContexts& contexts,
                                  const BatchedPrefillBuilder& build, std::vector<int32_t>& first) {
  const int32_t B = static_cast<int32_t>(items.size());
  int32_t T_max = 0, T_enc_max = 0;
  for (const BatchItem& it : items)
    if (it.valid) {
      T_max = std::max(T_max, static_cast<int32_t>(it.prompt.size()));
      T_enc_max = std::max(T_enc_max, it.t_enc);
    }
  first.assign(static_cast<size_t>(B), 0);
  if (T_max == 0) return TRANSCRIBE_OK;
  if (const auto st = batch_context(s, lm, contexts, contexts.prefill_bytes, "prefill", contexts.prefill_ctx_failed)) return st;
  const BatchedPrefillGraph g = build(s.compute_ctx, s.kv_batched, T_max, std::max(T_enc_max, 1), B);
  if (g.graph == nullptr || g.argmax == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (const auto st = batch_place(s, lm, contexts, g.graph, "prefill", contexts.prefill_alloc_failed)) return st;
  std::vector<causal_lm::PrefillSequence> seqs(items.size());
  for (size_t b = 0; b < items.size(); ++b)
    if (items[b].valid) seqs[b] = {&items[b].prompt, enc[b].data(), items[b].audio_at, items[b].t_enc};
  const causal_lm::BatchedPrefillInputs in = causal_lm::batched_prefill_inputs(seqs, T_max, lm.hidden);
  upload(g.input_ids, in.ids.data(), in.ids.size());
  upload(g.audio_dense, in.spliced.data(), in.spliced.size());
  upload(g.keep_mask, in.text_weight.data(), in.text_weight.size());
  upload(g.positions, in.positions.data(), in.positions.size());
  upload(g.mask, in.mask.data(), in.mask.size());
  upload(g.kv_idx, in.rows.data(), in.rows.size());
  upload(g.last_idx, in.last.data(), in.last.size());
  set_sched_threads(s.sched, s.n_threads);
  if (vt::sched_graph_compute(s.sched, g.graph) != vt::Status::Success) return TRANSCRIBE_ERR_GGUF_LOAD;
  vt::backend_tensor_get(g.argmax, first.data(), 0, first.size() * sizeof(int32_t));
  return TRANSCRIBE_OK;
}

transcribe_status decode_batched(LmSession& s, const Lm& lm, const std::vector<BatchItem>& items,
                                 const std::vector<int32_t>& first, int32_t n_kv, int32_t max_tokens,
                                 const BatchContexts& contexts, const BatchedStepBuilder& build,
                                 std::vector<std::vector<int32_t>>& outputs, std::vector<uint8_t>& cut,
                                 causal_lm::GenStats& stats) {
  const int32_t n = static_cast<int32_t>(items.size());
  causal_lm::GenState state;
  for (size_t b = 0; b < items.size(); ++b) {
    state.last_token.push_back(first[b]);
    state.position.push_back(static_cast<int32_t>(items[b].prompt.size()));
    state.active.push_back(items[b].valid ? 1 : 0);
  }
  if (const auto st = batch_context(s, lm, contexts, contexts.step_bytes, "step", contexts.step_ctx_failed)) return st;
  const StepGraph g = build(s.compute_ctx, s.kv_batched, n_kv, n);
  if (g.graph == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (const auto st = batch_place(s, lm, contexts, g.graph, "step", contexts.step_alloc_failed)) return st;
  set_sched_threads(s.sched, s.n_threads);
  // The first token counts towards the budget, as in a single run.
  return causal_lm::generate(&s, s.sched, step_io(g), n, n_kv, lm.eos, max_tokens - 1, state, outputs, &stats, &cut);
}

transcribe_status run_batch(transcribe_session* session, const float* const* samples, const int32_t* counts, int32_t n,
                            const transcribe_run_params* p, row::Run* run, bool encoder_flash_too,
                            const BatchedRun& batched) {
  if (session == nullptr || samples == nullptr || counts == nullptr || n < 1 || session->model == nullptr)
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& s = *static_cast<LmSession*>(session);
  const auto& m = *static_cast<const LmModel*>(s.model);
  if (m.backends.backends.empty() || !m.frontend) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  debug_dump_init();  // before the choice: a first call with dumps set must see them on
  if (s.dec_flash && (s.enc_flash || !encoder_flash_too) && !debug_dump_enabled() && n >= 2)
    return batched(s, samples, counts, n, p);
  return run_batch_single_runs(s, samples, counts, n,
                               [&](const float* x, int32_t count) { return run(&s, x, count, p); });
}

void note_truncation(LmSession& s, const char* family, const std::vector<int32_t>& tokens, int32_t eos) {
  if (!tokens.empty() && tokens.back() == eos) return;
  s.truncated = 1;
  log(TRANSCRIBE_LOG_WARN,
      "%s run: output truncated at %d tokens \xE2\x80\x94 decode reached the generation budget before "
      "end-of-stream; the transcript may be incomplete.",
      family, static_cast<int>(tokens.size()));
}

int64_t audio_ms(int32_t n_samples, int32_t sample_rate) {
  return sample_rate > 0 ? static_cast<int64_t>(n_samples) * 1000 / sample_rate : 0;
}

void set_run_result(ArchSession& s, const std::string& text, int64_t end_ms) {
  s.text = text;
  s.returned_timestamps = 0;
  s.has_result = 1;
  SegmentElement seg;
  seg.text = text;
  seg.t0_ms = 0;
  seg.t1_ms = end_ms;
  s.segments.push_back(std::move(seg));
}

UtteranceResult status_only(int32_t status) {
  UtteranceResult r;
  r.status = status;
  return r;
}

void push_batch_results(LmSession& s, const std::vector<BatchItem>& items, const std::vector<int32_t>& first,
                        const std::vector<std::vector<int32_t>>& outputs, const std::vector<uint8_t>& cut,
                        const int32_t* counts, int32_t sample_rate, const BatchTimes& totals, const BatchText& text_of) {
  const int64_t k = std::max<int64_t>(
      1, std::count_if(items.begin(), items.end(), [](const BatchItem& it) { return it.valid; }));
  for (size_t b = 0; b < items.size(); ++b) {
    if (!items[b].valid) {
      s.batch_results.push_back(status_only(items[b].status));
      continue;
    }
    std::vector<int32_t> tokens = {first[b]};
    tokens.insert(tokens.end(), outputs[b].begin(), outputs[b].end());
    UtteranceResult r;
    text_of(b, std::move(tokens), r);
    if (r.segments.empty()) {
      SegmentElement seg;
      seg.text = r.text;
      seg.t1_ms = audio_ms(counts[b], sample_rate);
      r.segments.push_back(std::move(seg));
    }
    r.has_result = 1;
    const bool truncated = b < cut.size() && cut[b] != 0;
    if (truncated) s.truncated = 1;
    r.status = truncated ? TRANSCRIBE_ERR_OUTPUT_TRUNCATED : TRANSCRIBE_OK;
    r.mel_us = totals.mel_us / k;
    r.encode_us = totals.enc_us / k;
    r.decode_us = totals.decode_us / k;
    s.batch_results.push_back(std::move(r));
  }
}

}  // namespace transcribe::audio_lm
