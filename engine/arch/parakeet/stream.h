// The parakeet streaming steps: option resolution, one buffered window, one cache-aware chunk,
// the position-projection memo and the refresh of the session's stream result.
#pragma once

#include "parakeet_model.h"

namespace transcribe::parakeet {

transcribe_status resolve_buffered_window(const ParakeetModel& m, const transcribe_stream_params* sp, int32_t& L,
                                          int32_t& C, int32_t& R);
transcribe_status resolve_att_context(const ParakeetModel& m, const transcribe_stream_params* sp, int32_t& left,
                                      int32_t& right);
void reset_stream_decoder(ParakeetSession& s, const ParakeetModel& m);
// One buffered window over `n_new` new samples (all remaining ones when `final`).
transcribe_status buffered_step(ParakeetSession& s, const ParakeetModel& m, int64_t n_new, bool final);
// One cache-aware chunk of `n_mel_frames` frames (channel-major), dropping `n_drop` encoder frames.
transcribe_status cache_aware_step(ParakeetSession& s, const ParakeetModel& m, const std::vector<float>& mel,
                                   int32_t n_mel_frames, int32_t n_drop, int32_t mel_advance);
transcribe_status fill_pos_proj_cache(ParakeetSession& s, const ParakeetModel& m, int32_t L);
void refresh_stream_results(ParakeetSession& s, const ParakeetModel& m);

// Buffered mode keeps at most this many samples behind the consumed point (left context, chunk
// and right context of one window), so a stream's memory does not grow with its length.
int64_t buffered_history_bound(const ParakeetStreamState& st);

}  // namespace transcribe::parakeet
