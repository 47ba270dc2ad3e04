// The whisper run over several utterances, one by one through the single run, so each gets the
// result and the errors it would get alone.
#include "batch.h"
#include "model.h"
#include "row.h"
#include "whisper_model.h"

namespace transcribe::whisper {
namespace {

// Each utterance through the single run, in order; every one gets a record.
transcribe_status serial_batch(WhisperSession& s, const float* const* samples, const int32_t* counts, int32_t n,
                               const transcribe_run_params* p) {
  std::vector<UtteranceResult> records;
  records.reserve(static_cast<size_t>(n));
  for (int32_t u = 0; u < n; ++u) {
    const transcribe_status st = run(&s, samples[u], counts[u], p);
    if (st == TRANSCRIBE_OK) {
      records.push_back(take_utterance_result(s, 0));
    } else {
      UtteranceResult r;
      r.status = static_cast<int32_t>(st);
      records.push_back(std::move(r));
    }
  }
  for (auto& r : records) s.batch_results.push_back(std::move(r));
  return TRANSCRIBE_OK;
}

}  // namespace

transcribe_status run_batch(transcribe_session* base, const float* const* samples, const int32_t* counts, int32_t n,
                            const transcribe_run_params* p) {
  if (base == nullptr || samples == nullptr || counts == nullptr || n < 1 || base->model == nullptr)
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& s = *static_cast<WhisperSession*>(base);
  const WhisperModel& m = s.wmodel();
  if (m.backends.primary == nullptr || !m.frontend) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const transcribe_ext_header* ext = p ? p->ext : nullptr;
  if (const transcribe_status st = transcribe_ext_check(ext, fourcc("WHRN"), sizeof(transcribe_whisper_run_ext)))
    return st;
  // The decoder that steps all utterances of a GPU back end together is not built yet: every
  // configuration takes the single run per utterance, as the CPU always does.
  return serial_batch(s, samples, counts, n, p);
}

}  // namespace transcribe::whisper
