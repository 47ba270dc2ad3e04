// The entry points of the moonshine_streaming row of the architecture table.
#pragma once

#include "arch.h"

namespace transcribe::moonshine_streaming {

transcribe_status load(const transcribe_load_request* req, const transcribe_model_load_params* params,
                       transcribe_model** out);
transcribe_status session_init(transcribe_model* model, const transcribe_session_params* params,
                               transcribe_session** out);
transcribe_status run(transcribe_session* s, const float* samples, int32_t n, const transcribe_run_params* p);
transcribe_status run_batch(transcribe_session* s, const float* const* samples, const int32_t* counts, int32_t n,
                            const transcribe_run_params* p);
transcribe_status stream_begin(transcribe_session* s, const transcribe_run_params* rp,
                               const transcribe_stream_params* sp);
transcribe_status stream_init(transcribe_session* s, const transcribe_run_params* rp, const transcribe_stream_params* sp);
transcribe_status stream_feed(transcribe_session* s, const float* samples, int32_t n, transcribe_stream_update* u);
transcribe_status stream_finalize(transcribe_session* s, transcribe_stream_update* u);
void stream_reset(transcribe_session* s);
// Only the stream-parameter extension (position 1) of kind "MSST".
bool ext_accepts(transcribe_model* model, uint32_t place, uint32_t tag);

}  // namespace transcribe::moonshine_streaming
