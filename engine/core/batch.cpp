// Batched run helpers and the batched decoder step driver.
#include "batch.h"

#include <algorithm>
#include <limits>

#include "log.h"
#include "tensor/backend.h"

namespace transcribe {
namespace {

constexpr uint16_t kHalfNegInf = 0xFC00, kHalfZero = 0x0000;

void upload_mask(vt::Tensor* t, const std::vector<int>& lengths, int T, int n, float on, float off) {
  if (t == nullptr) return;
  std::vector<float> m(static_cast<size_t>(n) * T);
  for (int j = 0; j < n; ++j)
    for (int c = 0; c < T; ++c) m[static_cast<size_t>(j) * T + c] = c < lengths[static_cast<size_t>(j)] ? on : off;
  vt::backend_tensor_set(t, m.data(), 0, m.size() * sizeof(float));
}

}  // namespace

void pack_batch_rows(std::vector<float>& out, const std::vector<std::vector<float>>& per_utterance,
                     const std::vector<int>& lengths, int R, int T) {
  const size_t n = per_utterance.size();
  out.assign(n * static_cast<size_t>(std::max(R, 0)) * static_cast<size_t>(std::max(T, 0)), 0.0f);
  if (n == 0 || R <= 0) return;
  for (size_t i = 0; i < n; ++i) {
    const int len = lengths[i];
    for (int r = 0; r < R && len > 0; ++r)
      std::copy_n(per_utterance[i].begin() + static_cast<ptrdiff_t>(r) * len, len,
                  out.begin() + static_cast<ptrdiff_t>((i * R + static_cast<size_t>(r)) * T));
  }
}

void fill_batch_mask(vt::Tensor* t, const std::vector<int>& lengths, int T, int n) {
  upload_mask(t, lengths, T, n, 0.0f, -std::numeric_limits<float>::infinity());
}

void fill_batch_mask_alt(vt::Tensor* t, const std::vector<int>& lengths, int T, int n) {
  upload_mask(t, lengths, T, n, 1.0f, 0.0f);
}

transcribe_status run_batch_single_runs(transcribe_session& s, const float* const* samples, const int32_t* counts,
                                        int n, const SingleRun& run) {
  bool any_truncated = false;
  for (int i = 0; i < n; ++i) {
    if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
    UtteranceResult empty;
    if (samples[i] == nullptr || counts[i] < 1) {
      empty.status = TRANSCRIBE_ERR_INVALID_ARGUMENT;
      s.batch_results.push_back(std::move(empty));
      continue;
    }
    s.clear_result();
    s.truncated = 0;
    s.mel_us = s.encode_us = s.decode_us = 0;
    const transcribe_status st = run(samples[i], counts[i]);
    any_truncated = any_truncated || s.truncated != 0;
    if (st == TRANSCRIBE_OK || st == TRANSCRIBE_ERR_OUTPUT_TRUNCATED) {
      s.batch_results.push_back(take_utterance_result(s, static_cast<int32_t>(st)));
    } else {
      empty.status = static_cast<int32_t>(st);
      s.batch_results.push_back(std::move(empty));
    }
  }
  s.truncated = any_truncated ? 1 : 0;
  return TRANSCRIBE_OK;
}

UtteranceResult take_utterance_result(const transcribe_session& s, int32_t status) {
  UtteranceResult r;
  r.tokens = s.tokens;
  r.words = s.words;
  r.segments = s.segments;
  r.text = s.text;
  r.detected_language = s.detected_language;
  r.returned_timestamps = s.returned_timestamps;
  r.has_result = s.has_result;
  r.status = status;
  r.mel_us = s.mel_us;
  r.encode_us = s.encode_us;
  r.decode_us = s.decode_us;
  return r;
}

transcribe_status run_batch_per_utterance(transcribe_session& s, int n, const float* packed, size_t per_utterance,
                                          int64_t encode_total_us, int64_t mel_total_us, const FinishUtterance& finish) {
  const int64_t share = std::max(n, 1);
  for (int i = 0; i < n; ++i) {
    if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
    s.clear_result();
    const transcribe_status st = finish(i, packed + static_cast<size_t>(i) * per_utterance);
    UtteranceResult r = take_utterance_result(s, static_cast<int32_t>(st));
    r.mel_us = mel_total_us / share;
    r.encode_us = encode_total_us / share;
    s.batch_results.push_back(std::move(r));
  }
  return TRANSCRIBE_OK;
}

transcribe_status batched_decode(transcribe_session& s, vt::Sched* sched, const StepGraphBuilder& build,
                                 const std::vector<int32_t>& prompt, int P, int first_capacity, int max_new,
                                 int capacity_limit, int32_t end_token, int B, const std::vector<uint8_t>& active,
                                 std::vector<std::vector<int32_t>>& outputs, int* steps_run,
                                 std::vector<uint8_t>* truncated) {
  int n_kv = first_capacity;
  std::vector<uint16_t> mask(static_cast<size_t>(B) * n_kv, kHalfNegInf);
  std::vector<int32_t> fed(static_cast<size_t>(B)), pos(static_cast<size_t>(B)), next(static_cast<size_t>(B)),
      last(static_cast<size_t>(B));
  std::vector<int64_t> kv(static_cast<size_t>(B));
  std::vector<uint8_t> finished(static_cast<size_t>(B));
  for (int b = 0; b < B; ++b) finished[b] = !active[b];
  outputs.resize(static_cast<size_t>(B));
  int steps = 0;
  EncDecStepIO io;
  if (!build(n_kv, io)) return TRANSCRIBE_ERR_GGUF_LOAD;

  const auto ensure = [&](int p) -> bool {
    if (p < n_kv) return true;
    int cap = n_kv;
    while (cap <= p && cap < capacity_limit) cap *= 2;
    cap = std::min(cap, capacity_limit);
    if (cap == n_kv) return true;
    std::vector<uint16_t> grown(static_cast<size_t>(B) * cap, kHalfNegInf);
    for (int b = 0; b < B; ++b)
      for (int r = 0; r < p; ++r) grown[static_cast<size_t>(b) * cap + r] = kHalfZero;
    mask = std::move(grown);
    n_kv = cap;
    return build(n_kv, io);
  };
  const auto step = [&](int p) -> bool {
    for (int b = 0; b < B; ++b) {
      pos[b] = p;
      kv[b] = p;
      mask[static_cast<size_t>(b) * n_kv + p] = kHalfZero;
    }
    vt::backend_tensor_set(io.token_ids, fed.data(), 0, fed.size() * 4);
    vt::backend_tensor_set(io.pos_ids, pos.data(), 0, pos.size() * 4);
    vt::backend_tensor_set(io.kv_idx, kv.data(), 0, kv.size() * 8);
    vt::backend_tensor_set(io.self_mask, mask.data(), 0, mask.size() * 2);
    if (vt::sched_graph_compute(sched, io.graph) != vt::Status::Success) return false;
    vt::backend_tensor_get(io.argmax, next.data(), 0, next.size() * 4);
    ++steps;
    return true;
  };
  const auto collect = [&] {
    for (int b = 0; b < B; ++b) {
      if (finished[b]) continue;
      last[b] = next[b];
      if (next[b] == end_token) finished[b] = 1;
      else outputs[b].push_back(next[b]);
    }
  };
  const auto grow_failed = [] {
    log(TRANSCRIBE_LOG_ERROR,
        "batched decode: step graph allocation failed — out of memory. Lower transcribe_session_params.n_ctx or the "
        "batch size.");
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  };

  for (int i = 0; i < P; ++i) {
    if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
    if (!ensure(i)) return grow_failed();
    std::fill(fed.begin(), fed.end(), prompt[static_cast<size_t>(i)]);
    if (!step(i)) return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  collect();
  for (int p = P; max_new >= 2 && p <= P + max_new - 2; ++p) {
    if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
    if (std::all_of(finished.begin(), finished.end(), [](uint8_t f) { return f != 0; })) break;
    if (p >= capacity_limit) break;
    if (!ensure(p)) return grow_failed();
    for (int b = 0; b < B; ++b) fed[b] = finished[b] ? end_token : last[b];
    if (!step(p)) return TRANSCRIBE_ERR_GGUF_LOAD;
    collect();
  }
  if (steps_run != nullptr) *steps_run = steps;
  if (truncated != nullptr) {
    truncated->assign(static_cast<size_t>(B), 0);
    for (int b = 0; b < B; ++b) (*truncated)[b] = active[b] && !finished[b];
  }
  return TRANSCRIBE_OK;
}

}  // namespace transcribe
