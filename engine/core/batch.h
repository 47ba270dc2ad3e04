// Batched runs: packing per-utterance features into one padded array, padding masks, capturing a
// session's result per utterance, the utterance-by-utterance finishing loop, and the greedy
// decoder step driver that runs one step graph per position for a whole batch.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "model.h"
#include "tensor/sched.h"

namespace transcribe {

// Inputs and output of one batched decoder step graph (tensors of the callback's context).
struct EncDecStepIO {
  vt::Tensor* token_ids = nullptr;  // I32 [B]
  vt::Tensor* pos_ids = nullptr;    // I32 [B]
  vt::Tensor* kv_idx = nullptr;     // I64 [1, B]
  vt::Tensor* self_mask = nullptr;  // F16 [n_kv, 1, 1, B]
  vt::Tensor* argmax = nullptr;     // I32 [B]
  vt::Graph* graph = nullptr;       // allocated on the session's scheduler
};

// Builds (for n_kv cache rows) a fresh step graph for all utterances, fills `io`; false on failure.
using StepGraphBuilder = std::function<bool(int, EncDecStepIO&)>;

// Leaves utterance `index`'s result in the session from its slice of the packed array.
using FinishUtterance = std::function<transcribe_status(int, const float*)>;

// out = n·R·T zeros; utterance i's R rows of lengths[i] values go to the start of rows of length T.
void pack_batch_rows(std::vector<float>& out, const std::vector<std::vector<float>>& per_utterance,
                     const std::vector<int>& lengths, int R, int T);

// n × T mask: 0 below lengths[j], −∞ from there (alt: 1 and 0). A null tensor does nothing.
void fill_batch_mask(vt::Tensor* t, const std::vector<int>& lengths, int T, int n);
void fill_batch_mask_alt(vt::Tensor* t, const std::vector<int>& lengths, int T, int n);

UtteranceResult take_utterance_result(const transcribe_session& s, int32_t status);

// One utterance's single run on the session.
using SingleRun = std::function<transcribe_status(const float* samples, int32_t count)>;

// A batch as one single run per utterance, in order, each starting as a fresh run does (result,
// truncated flag and stage times cleared): the abort check first (13; the results so far stay);
// no samples, an empty result with status 1; a run that returns 0 or 18 gives its transcript with
// that status, any other status an empty result with it. The truncated flag ends set when any run
// was cut short. 0 when every utterance was processed.
transcribe_status run_batch_single_runs(transcribe_session& s, const float* const* samples, const int32_t* counts,
                                        int n, const SingleRun& run);

// For each utterance: abort check (13), clear, finish, capture with shares of the mel and encode
// totals, append to the batch results. 0 when all were processed.
transcribe_status run_batch_per_utterance(transcribe_session& s, int n, const float* packed, size_t per_utterance,
                                          int64_t encode_total_us, int64_t mel_total_us, const FinishUtterance& finish);

transcribe_status batched_decode(transcribe_session& s, vt::Sched* sched, const StepGraphBuilder& build,
                                 const std::vector<int32_t>& prompt, int P, int first_capacity, int max_new,
                                 int capacity_limit, int32_t end_token, int B, const std::vector<uint8_t>& active,
                                 std::vector<std::vector<int32_t>>& outputs, int* steps_run,
                                 std::vector<uint8_t>* truncated);

}  // namespace transcribe
