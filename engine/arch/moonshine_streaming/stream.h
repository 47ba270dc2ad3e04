// The streaming moonshine session's steps: committing encoder frames once their right context has
// arrived, keeping the cross keys and values of committed frames on the host, decoding again from
// the start every decode interval, and counting the leading tokens recent decodes agree on.
#pragma once

#include <cstdint>
#include <vector>

#include "moonshine_streaming_model.h"

namespace transcribe::moonshine_streaming {

// Commits frames c … d − 1 from the encoder window over frames a − lead-in … b − 1.
transcribe_status flush(MoonshineStreamingSession& s, int32_t a, int32_t b, int32_t c, int32_t d);

// Appends the cross keys and values of k adapted frames (D floats each) to the host buffers.
transcribe_status cross_kv_proj(MoonshineStreamingSession& s, const float* adapted, int32_t k);

// Copies the host buffers into the cache's cross part and decodes all committed frames.
transcribe_status cross_kv_commit(MoonshineStreamingSession& s, bool dump);

// Leading tokens of `ids` that the kept decodes agree on (the history holds the stream's
// agreement value of decodes, 3 when it is 0; 1 makes every token stable).
int32_t stable_token_count(MoonshineStreamingSession& s, const std::vector<int32_t>& ids);

}  // namespace transcribe::moonshine_streaming
