/* The rescoring hook: an observe-only side channel through which the host looks at a finished
 * transducer decode and later scores alternative token sequences against a snapshot of it.
 * The exports report by return value only (null, −1, −2) and never log. */
#ifndef VIRETH_RESCORE_H
#define VIRETH_RESCORE_H

#include <stddef.h>
#include <stdint.h>

#include "transcribe.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What the hook receives for one finished decode; valid only during the hook call. */
typedef struct RescoreContext {
  void* state; /* pass back to vireth_rescore_snapshot and vireth_rescore_view_piece */
  int32_t n_tokens;
  const int32_t* tokens;
  const int32_t* frames;
  int32_t n_frames;
  double frame_ms;
  const void* model;
  const char* model_name; /* "general.name", "" when absent */
} RescoreContext;

typedef struct RescoreGroupInput {
  int32_t anchor;      /* position in the emitted tokens after which the candidates start */
  int32_t first_frame; /* window of encoder frames, inclusive */
  int32_t last_frame;
  int32_t n_candidates;
  const int32_t* lengths; /* token count of each candidate */
  const int32_t* tokens;  /* the candidates' ids, concatenated */
} RescoreGroupInput;

typedef struct RescoreSnapshot RescoreSnapshot;

typedef int32_t (*vireth_rescore_accept_fn)(void* user_data, const char* model_name);
typedef void (*vireth_rescore_hook_fn)(void* user_data, const RescoreContext* context);

TRANSCRIBE_API void vireth_rescore_set_hook(vireth_rescore_accept_fn accept, vireth_rescore_hook_fn hook,
                                            void* user_data);
/* Only inside the hook; the snapshot outlives the run (and the model) until it is freed. */
TRANSCRIBE_API RescoreSnapshot* vireth_rescore_snapshot(const RescoreContext* context);
TRANSCRIBE_API void vireth_rescore_snapshot_free(RescoreSnapshot* snapshot);
TRANSCRIBE_API int32_t vireth_rescore_view_piece(const RescoreContext* context, int32_t id, char* buffer,
                                                 int32_t buffer_len);
TRANSCRIBE_API int32_t vireth_rescore_encode(const RescoreSnapshot* snapshot, const char* text, int32_t* ids,
                                             int32_t capacity);
/* 0 success, −1 failure, −2 failure after the budget (microseconds, ≤ 0 = none) ran out. */
TRANSCRIBE_API int32_t vireth_rescore_score(const RescoreSnapshot* snapshot, const RescoreGroupInput* groups,
                                            int32_t n_groups, float* scores, float* lm_scores, size_t* columns,
                                            int64_t budget_us);

#ifdef __cplusplus
}
#endif

#endif /* VIRETH_RESCORE_H */
