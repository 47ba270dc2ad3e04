// The entry points of the sensevoice row of the architecture table.
#pragma once

#include "arch.h"

namespace transcribe::sensevoice {

transcribe_status load(const transcribe_load_request* req, const transcribe_model_load_params* params,
                       transcribe_model** out);
transcribe_status session_init(transcribe_model* model, const transcribe_session_params* params,
                               transcribe_session** out);
transcribe_status run(transcribe_session* s, const float* samples, int32_t n, const transcribe_run_params* p);
transcribe_status run_batch(transcribe_session* s, const float* const* samples, const int32_t* counts, int32_t n,
                            const transcribe_run_params* p);

}  // namespace transcribe::sensevoice
