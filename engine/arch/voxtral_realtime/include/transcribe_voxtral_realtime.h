/* The caller-owned record of the realtime voxtral family: the stream-parameter extension ("VRST")
 * that sets a stream's delay tokens and how much new audio triggers a processing pass. */
#ifndef TRANSCRIBE_VOXTRAL_REALTIME_H
#define TRANSCRIBE_VOXTRAL_REALTIME_H

#include <stdint.h>

#include "transcribe.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct transcribe_voxtral_realtime_stream_ext { /* size 24, minimum 24 */
  uint64_t struct_size;
  uint32_t kind; /* "VRST" */
  uint32_t pad0;
  int32_t num_delay_tokens;    /* -1: the model's default; otherwise 1 ... 15 or 30 */
  int32_t process_interval_ms; /* -1: 1000 ms; 0 or more: newly retained audio that triggers a pass (0: every feed) */
} transcribe_voxtral_realtime_stream_ext;

#ifdef __cplusplus
}
#endif

#endif
