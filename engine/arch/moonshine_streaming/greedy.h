// The greedy decode of a whole utterance within its token budget, shared by the runs and the
// streaming session.
#pragma once

#include "moonshine_streaming_model.h"

namespace transcribe::moonshine_streaming {

// The most tokens a decode over T_enc frames generates: 6.5 a second of audio plus 24, at most
// max_position_embeddings.
int32_t token_budget(const MoonshineStreamingHParams& hp, int32_t T_enc);

// Greedy decode over the session's filled cross cache of T_enc frames into its results; sets the
// truncated flag (with a warning) when the budget ends it. 0, 1 without a filled cache, 13, or a
// step's failure.
transcribe_status greedy_decode(MoonshineStreamingSession& s, int32_t T_enc, bool dump);

}  // namespace transcribe::moonshine_streaming
