// The moonshine runs: one utterance (encoder, cross keys and values, greedy decode from the
// start token until end-of-stream, the audio's token budget or the position cap) and a batch (serial encodes, one batched
// greedy decode on GPU kinds; utterance by utterance elsewhere).
#include <algorithm>
#include <cstdio>

#include "batch.h"
#include "debug_dump.h"
#include "env.h"
#include "graphs.h"
#include "log.h"
#include "moonshine_model.h"
#include "row.h"
#include "tensor/fp16.h"
#include "tensor/log.h"
#include "tokenizer.h"

namespace transcribe::moonshine {
namespace {

constexpr transcribe_status kFail = TRANSCRIBE_ERR_GGUF_LOAD;
constexpr transcribe_status kOom = TRANSCRIBE_ERR_OUT_OF_MEMORY;
constexpr size_t kMiB = size_t{1} << 20;
constexpr uint16_t kHalfNegInf = 0xFC00, kHalfZero = 0x0000;

// Frees the session's graph context and makes a new one of `mib` MiB; logs `what` on failure.
bool renew_ctx(MoonshineSession& s, size_t mib, const char* what) {
  if (s.compute_ctx) vt::free(s.compute_ctx);
  s.compute_ctx = vt::init({mib * kMiB, nullptr, true});
  if (s.compute_ctx == nullptr && what != nullptr) log(TRANSCRIBE_LOG_ERROR, "%s", what);
  return s.compute_ctx != nullptr;
}

bool ensure_sched(MoonshineSession& s, bool quiet) {
  if (s.sched != nullptr) return true;
  auto& list = s.mmodel().backends.backends;
  s.sched = vt::sched_new(list.data(), static_cast<int>(list.size()), 16384, false, true);
  if (s.sched == nullptr && !quiet) log(TRANSCRIBE_LOG_ERROR, "moonshine run: ggml_backend_sched_new failed");
  return s.sched != nullptr;
}

// Resets the scheduler and allocates `graph` on it; logs `what` on failure.
bool place(MoonshineSession& s, vt::Graph* graph, const char* what) {
  vt::sched_reset(s.sched);
  if (vt::sched_alloc_graph(s.sched, graph)) return true;
  if (what != nullptr) log(TRANSCRIBE_LOG_ERROR, "%s", what);
  return false;
}

bool compute(MoonshineSession& s, vt::Graph* graph) {
  set_sched_threads(s.sched, s.n_threads);
  return vt::sched_graph_compute(s.sched, graph) == vt::Status::Success;
}

// The smallest of 64, 128, 256, … that is at least n.
int32_t pow2_capacity(int32_t n) {
  int32_t c = 64;
  while (c < n) c *= 2;
  return c;
}

// The most tokens the decode of `n` samples may give: 6.5 a second of audio and 24 more, the
// streaming family's rule, and never past the position cap. Speech gives about three tokens a
// second; a decoder that has not ended by then repeats itself, and a file's position cap alone
// (any count it claims) would let it run on.
int32_t token_budget(const MoonshineHParams& hp, int32_t n) {
  const int64_t budget = int64_t{n} * 13 / (2 * int64_t{hp.sample_rate}) + 24;
  return budget < hp.max_position_embeddings ? static_cast<int32_t>(budget) : hp.max_position_embeddings;
}

// The warning of a single run cut short at `limit` tokens.
void warn_truncated(const MoonshineHParams& hp, size_t tokens, int32_t limit) {
  log(TRANSCRIBE_LOG_WARN,
      "moonshine run: output truncated at %d tokens \xE2\x80\x94 decode reached the %s (%d) before "
      "end-of-stream; the transcript may be incomplete. This model is intended for short utterances. See "
      "transcribe_capabilities.max_audio_ms.",
      static_cast<int>(tokens), limit < hp.max_position_embeddings ? "generation budget" : "position cap", limit);
}

// The decoded text with one leading blank removed.
std::string text_of(const MoonshineModel& m, const std::vector<int32_t>& tokens) {
  std::string text = m.tokenizer_.detokenize(tokens.data(), static_cast<int32_t>(tokens.size()));
  if (!text.empty() && text[0] == ' ') text.erase(0, 1);
  return text;
}

// The stage's messages: the single run logs each failure, the batched encode only some.
struct EncodeMessages {
  const char* ctx_failed;
  const char* alloc_failed;
  const char* compute_failed;
  bool batched;
};

constexpr EncodeMessages kRunMessages = {
    "moonshine run: compute context allocation failed (encoder) \xE2\x80\x94 out of memory.",
    "moonshine run: encoder graph allocation failed \xE2\x80\x94 out of memory.", "moonshine run: encoder compute failed",
    false};
constexpr EncodeMessages kBatchMessages = {
    "moonshine encode: compute context allocation failed \xE2\x80\x94 out of memory.",
    "moonshine encode: encoder graph allocation failed \xE2\x80\x94 out of memory.", nullptr, true};

void dump_encoder(const EncoderGraph& g) {
  const std::pair<vt::Tensor*, const char*> taps[] = {{g.audio_in, "encoder.audio.in"},
                                                      {g.conv1_out, "encoder.conv1"},
                                                      {g.groupnorm_out, "encoder.groupnorm"},
                                                      {g.conv2_out, "encoder.conv2"},
                                                      {g.conv3_out, "encoder.conv3"}};
  for (const auto& [t, stage] : taps) dump_tensor(vt::get_name(t), t, stage);
  dump_encoder_blocks(g.block_outs, g.final);
}

// Encodes n samples into the session's host encoder output; `compute_us` receives the compute time.
transcribe_status encode(MoonshineSession& s, const MoonshineModel& m, const float* samples, int32_t n,
                         const EncodeMessages& msg, int64_t* compute_us) {
  if (!renew_ctx(s, 8, msg.ctx_failed)) return kOom;
  const EncoderGraph g = build_encoder_graph(s.compute_ctx, m.tensors, m.hparams, n, s.enc_flash);
  if (g.audio_in == nullptr || g.out == nullptr || g.graph == nullptr || g.T_enc < 1) return kFail;
  if (!ensure_sched(s, msg.batched)) return kFail;
  if (!place(s, g.graph, msg.alloc_failed)) return kOom;
  vt::backend_tensor_set(g.audio_in, samples, 0, static_cast<size_t>(n) * sizeof(float));
  std::vector<int32_t> pos(static_cast<size_t>(g.T_enc));
  for (int32_t i = 0; i < g.T_enc; ++i) pos[static_cast<size_t>(i)] = i;
  vt::backend_tensor_set(g.pos_ids, pos.data(), 0, pos.size() * sizeof(int32_t));
  const int64_t t0 = vt::time_us();
  if (!compute(s, g.graph)) {
    if (msg.compute_failed != nullptr) log(TRANSCRIBE_LOG_ERROR, "%s", msg.compute_failed);
    return kFail;
  }
  if (compute_us != nullptr) *compute_us = vt::time_us() - t0;
  if (!msg.batched) dump_encoder(g);
  s.T_enc = g.T_enc;
  s.enc_out.resize(static_cast<size_t>(m.hparams.dec_d_model) * static_cast<size_t>(g.T_enc));
  vt::backend_tensor_get(g.out, s.enc_out.data(), 0, s.enc_out.size() * sizeof(float));
  return TRANSCRIBE_OK;
}

// The cross keys and values of the encoded utterance, in a cache of `positions` decoder positions.
transcribe_status fill_cross(MoonshineSession& s, const MoonshineModel& m, int32_t positions) {
  const MoonshineHParams& hp = m.hparams;
  if (s.kv.buffer != nullptr && s.kv.n_batch == 1 && s.kv.n_cross == s.T_enc && s.kv.n_ctx == positions) {
    s.kv.n_past = 0;
    s.kv.cross_ready = false;
  } else {
    kv_cache_free(s.kv);
    if (!kv_cache_init(s.kv, m.backends.primary, positions, s.T_enc, hp.dec_d_model,
                       hp.dec_n_layers, cache_type_for(s.compute_type))) {
      log(TRANSCRIBE_LOG_ERROR, "moonshine run: KV cache allocation failed \xE2\x80\x94 out of memory.");
      return kOom;
    }
  }
  if (!renew_ctx(s, 4, "moonshine run: compute context allocation failed (cross_kv) \xE2\x80\x94 out of memory."))
    return kOom;
  const CrossKvGraph g = build_cross_kv_graph(s.compute_ctx, m.tensors, hp, s.kv, s.T_enc);
  if (g.graph == nullptr) return kFail;
  if (!place(s, g.graph, "moonshine run: cross_kv graph allocation failed \xE2\x80\x94 out of memory.")) return kOom;
  vt::backend_tensor_set(g.encoder_out, s.enc_out.data(), 0, s.enc_out.size() * sizeof(float));
  if (!compute(s, g.graph)) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine run: cross_kv compute failed");
    return kFail;
  }
  s.kv.cross_ready = true;
  return TRANSCRIBE_OK;
}

void dump_first_step(const DecoderKvGraph& g) {
  dump_tensor("dec.token_emb", g.tok_emb, "decoder.embedding");
  dump_tensor("dec.embed_sum", g.embed_sum, "decoder.embed_sum");
  for (size_t i = 0; i < g.block_outs.size(); ++i) {
    char name[64], stage[64];
    std::snprintf(name, sizeof name, "dec.block.%zu.out", i);
    std::snprintf(stage, sizeof stage, "decoder.block%zu.out", i);
    dump_tensor(name, g.block_outs[i], stage);
  }
  dump_tensor("dec.out_before_head", g.out_before_head, "decoder.output_before_head");
  dump_tensor("dec.logits_raw", g.logits_raw, "decoder.logits_raw");
  dump_tensor("dec.logits", g.logits, "decoder.logits");
}

// The run's greedy decode: tokens so far, the current token, the position and the most positions
// (tokens) it may reach.
struct Decode {
  std::vector<int32_t> tokens;
  int32_t current = -1;
  int32_t n_past = 0;
  int32_t limit = 0;
};

// The step-graph path: one graph for the whole utterance, four uploads per token. Sets
// `truncated` when the limit is reached before end-of-stream.
transcribe_status decode_steps(MoonshineSession& s, const MoonshineModel& m, Decode& d, bool& truncated) {
  const MoonshineHParams& hp = m.hparams;
  const int32_t max_n_kv = std::min(pow2_capacity(d.limit), s.kv.n_ctx);
  if (!renew_ctx(s, 8, "moonshine run: compute context allocation failed (step) \xE2\x80\x94 out of memory."))
    return kOom;
  const StepGraph g = build_step_graph(s.compute_ctx, m.tensors, hp, s.kv, max_n_kv, s.T_enc, s.dec_flash);
  if (g.graph == nullptr || g.argmax == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine run: build_step_graph failed");
    return kFail;
  }
  if (!place(s, g.graph, "moonshine run: step graph allocation failed \xE2\x80\x94 out of memory.")) return kOom;
  std::vector<uint16_t> mask(static_cast<size_t>(max_n_kv), kHalfNegInf);
  for (int32_t r = 0; r < d.n_past && r < max_n_kv; ++r) mask[static_cast<size_t>(r)] = kHalfZero;
  while (d.current != hp.eos_token_id && d.n_past < d.limit) {
    if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
    if (d.n_past >= max_n_kv) {
      log(TRANSCRIBE_LOG_INFO, "moonshine run: hit max_n_kv=%d at n_past=%d", max_n_kv, d.n_past);
      break;
    }
    const int32_t pos = d.n_past;
    const int64_t row = d.n_past;
    vt::backend_tensor_set(g.token_id, &d.current, 0, sizeof(int32_t));
    vt::backend_tensor_set(g.pos_id, &pos, 0, sizeof(int32_t));
    vt::backend_tensor_set(g.kv_idx, &row, 0, sizeof(int64_t));
    mask[static_cast<size_t>(d.n_past)] = kHalfZero;
    vt::backend_tensor_set(g.mask, mask.data(), 0, mask.size() * sizeof(uint16_t));
    if (!compute(s, g.graph)) {
      log(TRANSCRIBE_LOG_ERROR, "moonshine run: step compute failed (n_past=%d)", d.n_past);
      return kFail;
    }
    s.kv.n_past = ++d.n_past;
    vt::backend_tensor_get(g.argmax, &d.current, 0, sizeof(int32_t));
    if (d.current != hp.eos_token_id) d.tokens.push_back(d.current);
  }
  truncated = d.current != hp.eos_token_id;
  return TRANSCRIBE_OK;
}

transcribe_status run_single(MoonshineSession& s, const MoonshineModel& m, const float* samples, int32_t n) {
  const MoonshineHParams& hp = m.hparams;
  if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
  debug_dump_init();
  s.clear_result();
  s.mel_us = s.encode_us = s.decode_us = 0;
  const int64_t start = vt::time_us();
  if (const auto st = encode(s, m, samples, n, kRunMessages, nullptr)) return st;
  Decode d;
  d.limit = token_budget(hp, n);
  if (const auto st = fill_cross(s, m, d.limit)) return st;
  s.encode_us = vt::time_us() - start;
  const int64_t decode_start = vt::time_us();
  int32_t next = -1;
  if (const auto st = decode_token(s, 0, hp.decoder_start_token_id, true, nullptr, next, d.n_past)) return st;
  d.current = next;
  if (d.current != hp.eos_token_id) d.tokens.push_back(d.current);
  bool truncated = false;
  if (!gpu_kind(m.backends.primary_kind) || debug_dump_enabled()) {
    while (d.current != hp.eos_token_id) {
      if (d.n_past >= d.limit) {
        truncated = true;
        break;
      }
      if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
      const char* dump = d.n_past == 20 ? "dec.logits_raw.gen20" : nullptr;
      if (const auto st = decode_token(s, d.n_past, d.current, false, dump, next, d.n_past)) return st;
      d.current = next;
      if (d.current != hp.eos_token_id) d.tokens.push_back(d.current);
    }
  } else if (const auto st = decode_steps(s, m, d, truncated)) {
    return st;
  }
  if (truncated) {
    s.truncated = 1;
    warn_truncated(hp, d.tokens.size(), d.limit);
  }
  s.decode_us = vt::time_us() - decode_start;
  if (!d.tokens.empty()) {
    SegmentElement seg;
    seg.text = text_of(m, d.tokens);
    s.text = seg.text;
    s.segments.push_back(std::move(seg));
    s.returned_timestamps = 0;
    s.has_result = 1;
  }
  return s.truncated ? TRANSCRIBE_ERR_OUTPUT_TRUNCATED : TRANSCRIBE_OK;
}

bool ready(transcribe_session* s) {
  auto* ms = static_cast<MoonshineSession*>(s);
  return s != nullptr && s->model != nullptr && !ms->mmodel().backends.backends.empty() &&
         ms->mmodel().backends.primary != nullptr;
}

// One utterance's batch result from a batched decode.
UtteranceResult batch_result(const MoonshineModel& m, const std::vector<int32_t>& tokens, bool truncated,
                             int64_t encode_us, int64_t decode_us) {
  UtteranceResult r;
  SegmentElement seg;
  seg.text = text_of(m, tokens);
  r.text = seg.text;
  r.segments.push_back(std::move(seg));
  r.returned_timestamps = 0;
  r.has_result = 1;
  r.status = truncated ? TRANSCRIBE_ERR_OUTPUT_TRUNCATED : TRANSCRIBE_OK;
  r.encode_us = encode_us;
  r.decode_us = decode_us;
  return r;
}

UtteranceResult failed_result(int32_t status) {
  UtteranceResult r;
  r.status = status;
  return r;
}

transcribe_status run_serial(MoonshineSession& s, const MoonshineModel& m, const float* const* samples,
                             const int32_t* counts, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
    s.truncated = 0;
    if (samples[i] == nullptr || counts[i] < 1) {
      s.batch_results.push_back(failed_result(TRANSCRIBE_ERR_INVALID_ARGUMENT));
      continue;
    }
    const transcribe_status st = run_single(s, m, samples[i], counts[i]);
    // A truncated utterance keeps its partial text, as in the batched path.
    if (st == TRANSCRIBE_OK || st == TRANSCRIBE_ERR_OUTPUT_TRUNCATED)
      s.batch_results.push_back(take_utterance_result(s, static_cast<int32_t>(st)));
    else
      s.batch_results.push_back(failed_result(static_cast<int32_t>(st)));
  }
  return TRANSCRIBE_OK;
}

transcribe_status run_batched(MoonshineSession& s, const MoonshineModel& m, const float* const* samples,
                              const int32_t* counts, int32_t n) {
  const MoonshineHParams& hp = m.hparams;
  const int32_t D = hp.dec_d_model;
  debug_dump_init();
  std::vector<std::vector<float>> enc(static_cast<size_t>(n));
  std::vector<int32_t> frames(static_cast<size_t>(n), 0);
  std::vector<uint8_t> encoded(static_cast<size_t>(n), 0);
  int64_t encode_total = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
    if (samples[i] == nullptr || counts[i] < 1) continue;
    int64_t us = 0;
    if (encode(s, m, samples[i], counts[i], kBatchMessages, &us) != TRANSCRIBE_OK) continue;
    encode_total += us;
    enc[static_cast<size_t>(i)] = s.enc_out;
    frames[static_cast<size_t>(i)] = s.T_enc;
    encoded[static_cast<size_t>(i)] = 1;
  }
  const int32_t T_max = *std::max_element(frames.begin(), frames.end());
  if (T_max < 1) {
    for (int32_t i = 0; i < n; ++i) s.batch_results.push_back(failed_result(TRANSCRIBE_ERR_INVALID_ARGUMENT));
    return TRANSCRIBE_OK;
  }
  int32_t limit = 1;  // the longest utterance's budget
  for (int32_t i = 0; i < n; ++i)
    if (encoded[static_cast<size_t>(i)]) limit = std::max(limit, token_budget(hp, counts[i]));
  const int32_t max_n_kv = pow2_capacity(limit);
  if (s.kv.buffer != nullptr && s.kv.n_batch == n && s.kv.n_cross == T_max && s.kv.n_ctx == max_n_kv) {
    vt::backend_buffer_clear(s.kv.buffer, 0);
    s.kv.n_past = 0;
    s.kv.cross_ready = false;
  } else {
    kv_cache_free(s.kv);
    if (!kv_cache_init_batched(s.kv, m.backends.primary, max_n_kv, T_max, D, hp.dec_n_layers,
                               cache_type_for(s.compute_type), n)) {
      log(TRANSCRIBE_LOG_ERROR, "moonshine run_batch: batched KV cache allocation failed \xE2\x80\x94 out of memory.");
      return kOom;
    }
  }
  const int64_t decode_start = vt::time_us();
  if (!renew_ctx(s, 8, "moonshine run_batch: compute context allocation failed (cross_kv) \xE2\x80\x94 out of memory."))
    return kOom;
  const CrossKvGraph cg = build_cross_kv_graph_batched(s.compute_ctx, m.tensors, hp, s.kv, T_max, n);
  if (cg.graph == nullptr) return kFail;
  if (!ensure_sched(s, true)) return kFail;
  if (!place(s, cg.graph, "moonshine run_batch: cross_kv graph allocation failed \xE2\x80\x94 out of memory."))
    return kOom;
  std::vector<float> packed(static_cast<size_t>(D) * T_max * n, 0.0f);
  for (int32_t j = 0; j < n; ++j)
    std::copy(enc[static_cast<size_t>(j)].begin(), enc[static_cast<size_t>(j)].end(),
              packed.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(j) * D * T_max));
  vt::backend_tensor_set(cg.encoder_out, packed.data(), 0, packed.size() * sizeof(float));
  if (!compute(s, cg.graph)) return kFail;
  s.kv.cross_ready = true;
  std::vector<uint16_t> cross_mask(static_cast<size_t>(T_max) * n, kHalfNegInf);
  for (int32_t j = 0; j < n; ++j) {
    const int32_t visible = encoded[static_cast<size_t>(j)] ? std::min(T_max, frames[static_cast<size_t>(j)]) : 1;
    std::fill_n(cross_mask.begin() + static_cast<ptrdiff_t>(j) * T_max, visible, kHalfZero);
  }
  const StepGraphBuilder build = [&](int capacity, EncDecStepIO& io) {
    if (!renew_ctx(s, 16, "moonshine run_batch: compute context allocation failed (step) \xE2\x80\x94 out of memory."))
      return false;
    const BatchedStepGraph g = build_step_graph_batched(s.compute_ctx, m.tensors, hp, s.kv, capacity, T_max, n, true);
    if (g.graph == nullptr || g.argmax == nullptr) return false;
    if (!place(s, g.graph, "moonshine run_batch: step graph allocation failed \xE2\x80\x94 out of memory.")) return false;
    set_sched_threads(s.sched, s.n_threads);
    vt::backend_tensor_set(g.cross_mask, cross_mask.data(), 0, cross_mask.size() * sizeof(uint16_t));
    io = {g.token_ids, g.pos_ids, g.kv_idx, g.self_mask, g.argmax, g.graph};
    return true;
  };
  std::vector<std::vector<int32_t>> outputs;
  std::vector<uint8_t> truncated;
  if (const auto st = batched_decode(s, s.sched, build, {hp.decoder_start_token_id}, 1, max_n_kv,
                                     limit, max_n_kv, hp.eos_token_id, n, encoded, outputs, nullptr, &truncated))
    return st;
  const int64_t decode_us = vt::time_us() - decode_start;
  warn_batch_truncated(s, truncated, n, limit, limit < hp.max_position_embeddings);
  const int64_t k = std::max<int64_t>(1, std::count(encoded.begin(), encoded.end(), 1));
  for (int32_t i = 0; i < n; ++i) {
    const size_t u = static_cast<size_t>(i);
    s.batch_results.push_back(encoded[u] ? batch_result(m, outputs[u], truncated[u] != 0, encode_total / k,
                                                        decode_us / k)
                                         : failed_result(TRANSCRIBE_ERR_INVALID_ARGUMENT));
  }
  if (env_flag("TRANSCRIBE_PERF_DEBUG"))
    log(TRANSCRIBE_LOG_DEBUG,
        "moonshine run_batch: n=%d T_enc_max=%d max_n_kv=%d\n  enc=%.1fms (serial x%d)  decode=%.1fms (batched)", n,
        T_max, max_n_kv, static_cast<double>(encode_total) / 1000.0, n, static_cast<double>(decode_us) / 1000.0);
  return TRANSCRIBE_OK;
}

}  // namespace

void warn_batch_truncated(transcribe_session& s, const std::vector<uint8_t>& truncated, int32_t n, int32_t cap,
                          bool by_budget) {
  const int n_truncated = static_cast<int>(std::count(truncated.begin(), truncated.end(), 1));
  if (n_truncated == 0) return;
  s.truncated = 1;
  log(TRANSCRIBE_LOG_WARN,
      "moonshine run_batch: %d of %d utterances truncated \xE2\x80\x94 decode reached the %s (%d) before "
      "end-of-stream; those transcripts may be incomplete. This model is intended for short utterances. See "
      "transcribe_capabilities.max_audio_ms.",
      n_truncated, n, by_budget ? "generation budget" : "position cap", cap);
}

transcribe_status decode_token(MoonshineSession& s, int32_t p, int32_t x, bool first, const char* dump_name,
                               int32_t& next, int32_t& n_past) {
  const MoonshineModel& m = s.mmodel();
  if (!renew_ctx(s, 4, "moonshine run: compute context allocation failed (step) \xE2\x80\x94 out of memory."))
    return kOom;
  const DecoderKvGraph g =
      build_decoder_kv_graph(s.compute_ctx, m.tensors, m.hparams, s.kv, 1, p, s.T_enc, !first, s.dec_flash);
  if (g.out == nullptr || g.graph == nullptr) return kFail;
  if (!place(s, g.graph, "moonshine run: step graph allocation failed \xE2\x80\x94 out of memory.")) return kOom;
  vt::backend_tensor_set(g.token_ids, &x, 0, sizeof(int32_t));
  vt::backend_tensor_set(g.pos_ids, &p, 0, sizeof(int32_t));
  if (!compute(s, g.graph)) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine run: decoder compute failed (n_past=%d)", p);
    return kFail;
  }
  if (first) dump_first_step(g);
  else if (dump_name != nullptr) dump_tensor(dump_name, g.out, "decoder.logits_raw.gen");
  if (g.argmax != nullptr) {
    vt::backend_tensor_get(g.argmax, &next, 0, sizeof(int32_t));
  } else {
    const int64_t V = g.out->ne[0], rows = g.out->ne[1];
    std::vector<float> row(static_cast<size_t>(V));
    vt::backend_tensor_get(g.out, row.data(), static_cast<size_t>(rows - 1) * V * sizeof(float), row.size() * sizeof(float));
    next = static_cast<int32_t>(std::max_element(row.begin(), row.end()) - row.begin());
  }
  s.kv.n_past = p + 1;
  n_past = p + 1;
  return TRANSCRIBE_OK;
}

transcribe_status run(transcribe_session* s, const float* samples, int32_t n, const transcribe_run_params*) {
  if (samples == nullptr || n <= 0 || !ready(s)) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& ms = *static_cast<MoonshineSession*>(s);
  return run_single(ms, ms.mmodel(), samples, n);
}

transcribe_status run_batch(transcribe_session* s, const float* const* samples, const int32_t* counts, int32_t n,
                            const transcribe_run_params*) {
  if (samples == nullptr || counts == nullptr || n <= 0 || !ready(s)) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& ms = *static_cast<MoonshineSession*>(s);
  const MoonshineModel& m = ms.mmodel();
  if (!gpu_kind(m.backends.primary_kind) || n == 1 || debug_dump_enabled()) return run_serial(ms, m, samples, counts, n);
  return run_batched(ms, m, samples, counts, n);
}

}  // namespace transcribe::moonshine
