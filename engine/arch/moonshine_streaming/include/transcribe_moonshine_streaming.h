/* The caller-owned record of the streaming moonshine family: the stream-parameter extension
 * ("MSST") that sets how often a stream decodes its transcript again. */
#ifndef TRANSCRIBE_MOONSHINE_STREAMING_H
#define TRANSCRIBE_MOONSHINE_STREAMING_H

#include <stdint.h>

#include "transcribe.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct transcribe_moonshine_streaming_stream_ext { /* size 24 */
  uint64_t struct_size;
  uint32_t kind; /* "MSST" */
  uint32_t pad0;
  int32_t decode_interval_ms; /* -1: 240 ms; 0 or more: that interval; -2 or less is refused */
  uint32_t pad1;
} transcribe_moonshine_streaming_stream_ext;

#ifdef __cplusplus
}
#endif

#endif
