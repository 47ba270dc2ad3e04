// The streaming moonshine whole-utterance runs: one utterance (encoder, adapter, cross keys and
// values, greedy decode within the token budget) and a batch: serial encodes and one lock-step
// greedy decode on a batched cache on GPU kinds, utterance by utterance elsewhere.
#include <algorithm>
#include <string>

#include "batch.h"
#include "debug_dump.h"
#include "decoder.h"
#include "encoder.h"
#include "env.h"
#include "greedy.h"
#include "log.h"
#include "row.h"
#include "tensor/log.h"
#include "tokenizer.h"

namespace transcribe::moonshine_streaming {
namespace {

bool ready(transcribe_session* s) {
  return s != nullptr && s->model != nullptr &&
         !static_cast<MoonshineStreamingSession*>(s)->smodel().backends.backends.empty();
}

constexpr size_t kMiB = size_t{1} << 20;
constexpr uint16_t kHalfNegInf = 0xFC00, kHalfZero = 0x0000;
constexpr int32_t kBatchPositionCap = 2048;

// A fresh metadata context of `mib` MiB; logs `what` when there is none.
bool renew_ctx(MoonshineStreamingSession& s, size_t mib, const char* what) {
  if (s.compute_ctx) vt::free(s.compute_ctx);
  s.compute_ctx = vt::init({mib * kMiB, nullptr, true});
  if (s.compute_ctx == nullptr) log(TRANSCRIBE_LOG_ERROR, "%s", what);
  return s.compute_ctx != nullptr;
}

// The first self-cache window of a batched decode capped at M positions: 64, halved while above M.
int32_t first_window(int32_t M) {
  if (M < 2) return M;
  int32_t w = 64;
  while (w > M) w /= 2;
  return w;
}

UtteranceResult failed_result(int32_t status) {
  UtteranceResult r;
  r.status = status;
  return r;
}

// Serial encodes (encoder and adapter per utterance), then one greedy decode of all utterances in
// lock-step on a batched cache; no token budget, only the position cap ends a long utterance.
transcribe_status run_batched(MoonshineStreamingSession& s, const float* const* samples, const int32_t* counts,
                              int32_t n) {
  const MoonshineStreamingModel& m = s.smodel();
  const MoonshineStreamingHParams& hp = m.hparams;
  const int32_t D = hp.dec_d_model;
  const size_t N = static_cast<size_t>(n);
  debug_dump_init();
  s.truncated = 0;
  std::vector<std::vector<float>> memory(N);
  std::vector<int32_t> frames(N, 0);
  std::vector<uint8_t> usable(N, 0);
  const int64_t encode_start = vt::time_us();
  for (size_t i = 0; i < N; ++i) {
    if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
    if (samples[i] == nullptr || counts[i] < 1) continue;
    const size_t L = static_cast<size_t>(hp.frame_len);
    std::vector<float> padded(samples[i], samples[i] + counts[i]);
    padded.resize((padded.size() + L - 1) / L * L, 0.0f);
    std::vector<float> enc;
    int32_t T = 0;
    if (encode_window(s, padded.data(), static_cast<int32_t>(padded.size()), false, enc, T) != TRANSCRIBE_OK || T < 1)
      continue;
    if (run_adapter(s, enc.data(), T, 0, false, memory[i]) != TRANSCRIBE_OK) {
      if (s.aborted) return TRANSCRIBE_ERR_ABORTED;
      continue;
    }
    frames[i] = T;
    usable[i] = 1;
  }
  const int64_t encode_us = vt::time_us() - encode_start;
  const int32_t T_max = *std::max_element(frames.begin(), frames.end());
  if (T_max < 1) {
    for (size_t i = 0; i < N; ++i) s.batch_results.push_back(failed_result(TRANSCRIBE_ERR_INVALID_ARGUMENT));
    return TRANSCRIBE_OK;
  }
  const int32_t M = std::min(hp.max_position_embeddings, kBatchPositionCap);
  if (s.kv.buffer != nullptr && s.kv.n_batch == n && s.kv.n_cross == T_max && s.kv.n_ctx == M) {
    vt::backend_buffer_clear(s.kv.buffer, 0);
    s.kv.n_past = 0;
    s.kv.cross_ready = false;
  } else {
    moonshine::kv_cache_free(s.kv);
    if (!moonshine::kv_cache_init_batched(s.kv, m.backends.primary, M, T_max, D, hp.dec_n_layers,
                                          moonshine::cache_type_for(s.compute_type), n)) {
      log(TRANSCRIBE_LOG_ERROR,
          "moonshine_streaming run_batch: batched KV cache allocation failed \xE2\x80\x94 out of memory.");
      return TRANSCRIBE_ERR_OUT_OF_MEMORY;
    }
  }
  const int64_t decode_start = vt::time_us();
  const moonshine::MoonshineHParams mh = shared_hparams(hp);
  const moonshine::MoonshineTensors t = shared_tensors(m.weights);
  if (!renew_ctx(s, 8,
                 "moonshine_streaming run_batch: compute context allocation failed (cross_kv) \xE2\x80\x94 out of "
                 "memory."))
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  const moonshine::CrossKvGraph cg = moonshine::build_cross_kv_graph_batched(s.compute_ctx, t, mh, s.kv, T_max, n);
  if (cg.graph == nullptr || !ensure_sched(s)) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!place_graph(s, cg.graph,
                   "moonshine_streaming run_batch: cross_kv graph allocation failed \xE2\x80\x94 out of memory."))
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  std::vector<float> packed;
  std::vector<int> lengths(N);
  for (size_t i = 0; i < N; ++i) lengths[i] = D * frames[i];
  pack_batch_rows(packed, memory, lengths, 1, D * T_max);
  vt::backend_tensor_set(cg.encoder_out, packed.data(), 0, packed.size() * sizeof(float));
  if (!compute_graph(s, cg.graph)) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine_streaming run_batch: cross_kv compute failed");
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  s.kv.cross_ready = true;
  std::vector<uint16_t> cross_mask(static_cast<size_t>(T_max) * N, kHalfNegInf);
  for (size_t i = 0; i < N; ++i) {
    const int32_t visible = usable[i] ? std::min(T_max, frames[i]) : 1;
    std::fill_n(cross_mask.begin() + static_cast<ptrdiff_t>(i * static_cast<size_t>(T_max)), visible, kHalfZero);
  }
  const StepGraphBuilder build = [&](int window, EncDecStepIO& io) {
    if (!renew_ctx(s, 16,
                   "moonshine_streaming run_batch: compute context allocation failed (step) \xE2\x80\x94 out of "
                   "memory."))
      return false;
    const moonshine::BatchedStepGraph g =
        moonshine::build_step_graph_batched(s.compute_ctx, t, mh, s.kv, window, T_max, n, true);
    if (g.graph == nullptr || g.argmax == nullptr) return false;
    if (!place_graph(s, g.graph,
                     "moonshine_streaming run_batch: step graph allocation failed \xE2\x80\x94 out of memory."))
      return false;
    vt::backend_tensor_set(g.cross_mask, cross_mask.data(), 0, cross_mask.size() * sizeof(uint16_t));
    io = {g.token_ids, g.pos_ids, g.kv_idx, g.self_mask, g.argmax, g.graph};
    return true;
  };
  const int32_t window = first_window(M);
  std::vector<std::vector<int32_t>> outputs;
  std::vector<uint8_t> truncated;
  if (const auto st = batched_decode(s, s.sched, build, {hp.decoder_start_token_id}, 1, window, M, M, hp.eos_token_id,
                                     n, usable, outputs, nullptr, &truncated))
    return st;
  const int64_t decode_us = vt::time_us() - decode_start;
  moonshine::warn_batch_truncated(s, truncated, n, M);
  const int64_t k = std::max<int64_t>(1, std::count(usable.begin(), usable.end(), 1));
  const Tokenizer& tok = m.tokenizer_;
  for (size_t i = 0; i < N; ++i) {
    if (!usable[i]) {
      s.batch_results.push_back(failed_result(TRANSCRIBE_ERR_INVALID_ARGUMENT));
      continue;
    }
    UtteranceResult r;
    std::string text = tok.detokenize(outputs[i].data(), static_cast<int32_t>(outputs[i].size()));
    if (!text.empty() && text[0] == ' ') text.erase(0, 1);
    SegmentElement seg;
    seg.text = text;
    r.segments.push_back(std::move(seg));
    r.text = std::move(text);
    r.returned_timestamps = 0;
    r.has_result = 1;
    r.status = truncated[i] ? TRANSCRIBE_ERR_OUTPUT_TRUNCATED : TRANSCRIBE_OK;
    r.encode_us = encode_us / k;
    r.decode_us = decode_us / k;
    s.batch_results.push_back(std::move(r));
  }
  if (env_flag("TRANSCRIBE_PERF_DEBUG"))
    log(TRANSCRIBE_LOG_DEBUG,
        "moonshine_streaming run_batch: n=%d T_enc_max=%d kv_window=%d (cap %d)\n  enc+adapter=%.1fms (serial x%d)  "
        "decode=%.1fms (batched)",
        n, T_max, window, M, static_cast<double>(encode_us) / 1000.0, n, static_cast<double>(decode_us) / 1000.0);
  return TRANSCRIBE_OK;
}

}  // namespace

int32_t token_budget(const MoonshineStreamingHParams& hp, int32_t T_enc) {
  const int32_t P = hp.max_position_embeddings;
  if (hp.frame_len < 1) return P;
  const int64_t budget = int64_t{T_enc} * 4 * hp.frame_len * 13 / 32000 + 24;
  if (budget < 1 || (P >= 1 && budget >= P)) return P;
  return static_cast<int32_t>(budget);
}

transcribe_status greedy_decode(MoonshineStreamingSession& s, int32_t T_enc, bool dump) {
  const MoonshineStreamingModel& m = s.smodel();
  const MoonshineStreamingHParams& hp = m.hparams;
  if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
  if (!s.kv.cross_ready) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const int64_t start = vt::time_us();
  const int32_t budget = token_budget(hp, T_enc);
  std::vector<int32_t> tokens;
  int32_t n_past = 0, next = -1;
  if (const auto st = decode_step(s, n_past, hp.decoder_start_token_id, dump, nullptr, next)) return st;
  bool ended = next == hp.eos_token_id;
  if (!ended) tokens.push_back(next);
  while (!ended && n_past < budget) {
    if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
    const char* dump_name = dump && n_past == 20 ? "dec.logits_raw.gen20" : nullptr;
    if (const auto st = decode_step(s, n_past, tokens.back(), dump_name != nullptr, dump_name, next)) return st;
    ended = next == hp.eos_token_id;
    if (!ended) tokens.push_back(next);
  }
  if (!ended) {
    s.truncated = 1;
    const bool by_budget = hp.max_position_embeddings < 1 || budget < hp.max_position_embeddings;
    log(TRANSCRIBE_LOG_WARN,
        "moonshine run: output truncated at %d tokens \xE2\x80\x94 decode reached the %s (%d) before end-of-stream; "
        "the transcript may be incomplete. See transcribe_capabilities.max_audio_ms.",
        static_cast<int>(tokens.size()), by_budget ? "generation budget" : "position cap", budget);
  }
  s.decode_us += vt::time_us() - start;
  s.tokens.clear();
  s.segments.clear();
  s.text.clear();
  if (tokens.empty()) return TRANSCRIBE_OK;
  const Tokenizer& tok = m.tokenizer_;
  std::string text = tok.detokenize(tokens.data(), static_cast<int32_t>(tokens.size()));
  if (!text.empty() && text[0] == ' ') text.erase(0, 1);
  for (int32_t id : tokens) {
    TokenElement e;
    e.id = id;
    e.text = tok.detokenize(&id, 1);
    e.word = -1;
    s.tokens.push_back(std::move(e));
  }
  SegmentElement seg;
  seg.text = text;
  seg.n_tokens = static_cast<int32_t>(tokens.size());
  s.segments.push_back(std::move(seg));
  s.text = std::move(text);
  s.returned_timestamps = 0;
  s.has_result = 1;
  return TRANSCRIBE_OK;
}

transcribe_status run(transcribe_session* session, const float* samples, int32_t n, const transcribe_run_params*) {
  if (samples == nullptr || n < 1 || !ready(session)) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& s = *static_cast<MoonshineStreamingSession*>(session);
  const MoonshineStreamingHParams& hp = s.smodel().hparams;
  s.clear_result();
  if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
  debug_dump_init();
  s.mel_us = s.encode_us = s.decode_us = 0;
  const size_t L = static_cast<size_t>(hp.frame_len);
  std::vector<float> padded(samples, samples + n);
  padded.resize((padded.size() + L - 1) / L * L, 0.0f);
  std::vector<float> frames, memory;
  int32_t T_enc = 0;
  if (const auto st = encode_window(s, padded.data(), static_cast<int32_t>(padded.size()), true, frames, T_enc))
    return st;
  if (T_enc < 1) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (const auto st = run_adapter(s, frames.data(), T_enc, 0, true, memory)) return st;
  s.T_enc = T_enc;
  if (const auto st = ensure_kv_cache(s, T_enc)) return st;
  if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
  if (const auto st = fill_cross(s, memory, T_enc)) return st;
  if (const auto st = greedy_decode(s, T_enc, true)) return st;
  return s.truncated ? TRANSCRIBE_ERR_OUTPUT_TRUNCATED : TRANSCRIBE_OK;
}

transcribe_status run_batch(transcribe_session* session, const float* const* samples, const int32_t* counts,
                            int32_t n, const transcribe_run_params* p) {
  if (samples == nullptr || counts == nullptr || n < 1 || !ready(session)) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& s = *static_cast<MoonshineStreamingSession*>(session);
  if (gpu_kind(s.smodel().backends.primary_kind) && n > 1 && !debug_dump_enabled())
    return run_batched(s, samples, counts, n);
  for (int32_t i = 0; i < n; ++i) {
    if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
    transcribe_status st = TRANSCRIBE_ERR_INVALID_ARGUMENT;
    if (samples[i] != nullptr && counts[i] > 0) {
      s.truncated = 0;
      st = run(session, samples[i], counts[i], p);
    }
    // A truncated utterance keeps its partial text.
    if (st == TRANSCRIBE_OK || st == TRANSCRIBE_ERR_OUTPUT_TRUNCATED) {
      s.batch_results.push_back(take_utterance_result(s, static_cast<int32_t>(st)));
    } else {
      UtteranceResult empty;
      empty.status = static_cast<int32_t>(st);
      s.batch_results.push_back(std::move(empty));
    }
  }
  return TRANSCRIBE_OK;
}

}  // namespace transcribe::moonshine_streaming
