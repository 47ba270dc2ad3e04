// The streaming moonshine whole-utterance runs: one utterance (encoder, adapter, cross keys and
// values, greedy decode within the token budget) and a batch, utterance by utterance.
#include <algorithm>
#include <string>

#include "batch.h"
#include "debug_dump.h"
#include "decoder.h"
#include "encoder.h"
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
