// The entry points of the moonshine_streaming row of the architecture table.
#pragma once

#include "arch.h"

namespace transcribe::moonshine_streaming {

transcribe_status load(const transcribe_load_request* req, const transcribe_model_load_params* params,
                       transcribe_model** out);
transcribe_status session_init(transcribe_model* model, const transcribe_session_params* params,
                               transcribe_session** out);
// Only the stream-parameter extension (position 1) of kind "MSST".
bool ext_accepts(transcribe_model* model, uint32_t place, uint32_t tag);

}  // namespace transcribe::moonshine_streaming
