// The whisper session's device buffers and passes: the reusable graph context, the scheduler,
// the persistent encoder output, the encoder pass over one window, and the end of a run.
#pragma once

#include <vector>

#include "whisper_model.h"

namespace transcribe::whisper {

// Keeps the compute context when it holds `bytes` (reset), else makes a new one of that size.
bool ensure_compute_ctx(WhisperSession& s, size_t bytes);

bool enc_out_init(WhisperSession::EncOut& e, vt::Backend* backend, int64_t ne0, int64_t ne1);
void enc_out_free(WhisperSession::EncOut& e);

// The session's scheduler over the model's back ends (made on first use), reset and holding
// `graph`; null (logged with `alloc_message`) when it cannot be.
vt::Sched* place_graph(WhisperSession& s, vt::Graph* graph, const char* alloc_message);

// Encodes one window of frame-major features into `enc_out`; n_enc receives the encoder frames.
// With `dump` the intermediate tensors are written as debug dumps.
transcribe_status run_encoder(WhisperSession& s, const WhisperModel& m, const float* features, int n_mels,
                              int n_frames, bool dump, int& n_enc);

// Stores the decode time, the text of `text_tokens`, the timestamp kind and the result flag, and
// logs the performance trace when "TRANSCRIBE_PERF_DEBUG" asks for it.
void finish_run(WhisperSession& s, bool decode_started, int64_t decode_start_us, const std::vector<int32_t>& text_tokens,
                const WhisperModel& m, bool timestamps);

// Adds the time since `since_us` to `phase` and gives the current time, for the next phase.
int64_t lap(PerfCounters& perf, PerfPhase phase, int64_t since_us);

// The performance trace at debug level: six lines, nine when `value` names "cpu" or "all".
void log_perf(const PerfCounters& perf, const char* value);

}  // namespace transcribe::whisper
