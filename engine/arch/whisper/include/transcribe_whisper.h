/* The caller-owned records of the whisper family: the run extension ("WHRN") and the trace of
 * one decoded window, with their initialisers. */
#ifndef TRANSCRIBE_WHISPER_H
#define TRANSCRIBE_WHISPER_H

#include <stdint.h>

#include "transcribe.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { TRANSCRIBE_WHISPER_PROMPT_FIRST_SEGMENT = 0, TRANSCRIBE_WHISPER_PROMPT_ALL_SEGMENTS = 1 };

typedef struct transcribe_whisper_run_ext { /* size 80 */
  uint64_t struct_size;
  uint32_t kind; /* "WHRN" */
  const char* initial_prompt;
  const int32_t* prompt_tokens;
  uint64_t n_prompt_tokens;
  int32_t prompt_condition;
  uint8_t condition_on_prev_tokens;
  int32_t max_prompt_tokens;
  float temperature;
  float temperature_increment;
  float compression_ratio_threshold;
  float logprob_threshold;
  float no_speech_threshold;
  uint32_t seed;
  float max_initial_timestamp;
} transcribe_whisper_run_ext;

typedef struct transcribe_whisper_chunk_trace { /* size 48 */
  uint64_t struct_size;
  int64_t start_ms;
  int64_t end_ms;
  float temperature;
  float compression_ratio;
  float avg_logprob;
  float no_speech_prob;
  uint8_t skipped;
  int32_t temperature_index;
} transcribe_whisper_chunk_trace;

TRANSCRIBE_API void transcribe_whisper_run_ext_init(transcribe_whisper_run_ext* ext);
TRANSCRIBE_API void transcribe_whisper_chunk_trace_init(transcribe_whisper_chunk_trace* trace);

#ifdef __cplusplus
}
#endif

#endif
