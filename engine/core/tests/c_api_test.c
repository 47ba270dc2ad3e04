/* The exported interface seen from plain C: record sizes and defaults, status texts, the size
 * rule (a record below its minimum gives status 14) and null handling of every entry point. */
#include <stdio.h>
#include <string.h>

#include "transcribe.h"

static int failures = 0;

#define CHECK(cond)                                              \
  do {                                                           \
    if (!(cond)) {                                               \
      fprintf(stderr, "%s:%d: CHECK failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                \
    }                                                            \
  } while (0)

static void check_records(void) {
  transcribe_model_load_params lp;
  transcribe_session_params sp;
  transcribe_run_params rp;
  transcribe_stream_params stp;
  transcribe_capabilities caps;
  transcribe_timings tm;
  transcribe_stream_update up;
  transcribe_stream_text st;
  transcribe_segment seg;
  transcribe_word w;
  transcribe_token tok;
  transcribe_backend_device dev;
  transcribe_model_load_params_init(&lp);
  transcribe_session_params_init(&sp);
  transcribe_run_params_init(&rp);
  transcribe_stream_params_init(&stp);
  transcribe_capabilities_init(&caps);
  transcribe_timings_init(&tm);
  transcribe_stream_update_init(&up);
  transcribe_stream_text_init(&st);
  transcribe_segment_init(&seg);
  transcribe_word_init(&w);
  transcribe_token_init(&tok);
  transcribe_backend_device_init(&dev);
  CHECK(lp.struct_size == 16 && lp.backend == 0 && lp.gpu_device == 0);
  CHECK(sp.struct_size == 24);
  CHECK(rp.struct_size == 64 && rp.timestamps == 1 && rp.arch_param == -1 && rp.language == NULL);
  CHECK(stp.struct_size == 24 && stp.agreement == 0);
  CHECK(caps.struct_size == 56 && tm.struct_size == 24 && up.struct_size == 48 && st.struct_size == 64);
  CHECK(seg.struct_size == 48 && w.struct_size == 48 && tok.struct_size == 48 && dev.struct_size == 64);
  transcribe_run_params_init(NULL); /* does nothing */
}

static void check_statuses(void) {
  CHECK(strcmp(transcribe_version(), "0.1.1") == 0);
  CHECK(strcmp(transcribe_status_string(TRANSCRIBE_ERR_STRUCT_SIZE),
               "caller-owned struct missing or has bad struct_size") == 0);
  CHECK(strcmp(transcribe_status_string(19), "unknown status") == 0);
}

static void check_size_rule(void) {
  transcribe_model* model = NULL;
  transcribe_model_load_params lp;
  transcribe_timings tm;
  transcribe_stream_update up;
  transcribe_stream_text st;
  transcribe_segment seg;
  transcribe_word w;
  transcribe_token tok;
  transcribe_backend_device dev;
  transcribe_session* session = NULL;
  transcribe_session_params sp;
  transcribe_ext_header ext = {8, 0, 0};

  transcribe_model_load_params_init(&lp);
  lp.struct_size = 8;
  CHECK(transcribe_model_load_file("/nonexistent/model.gguf", &lp, &model) == TRANSCRIBE_ERR_STRUCT_SIZE);
  CHECK(model == NULL);
  lp.struct_size = 16;
  CHECK(transcribe_model_load_file("/nonexistent/model.gguf", &lp, &model) == TRANSCRIBE_ERR_FILE_NOT_FOUND);
  lp.backend = 6;
  CHECK(transcribe_model_load_file("/nonexistent/model.gguf", &lp, &model) == TRANSCRIBE_ERR_INVALID_ARGUMENT);
  CHECK(transcribe_model_load_file(NULL, NULL, &model) == TRANSCRIBE_ERR_INVALID_ARGUMENT);
  CHECK(transcribe_model_load_file("x", NULL, NULL) == TRANSCRIBE_ERR_INVALID_ARGUMENT);

  transcribe_session_params_init(&sp);
  CHECK(transcribe_session_init(NULL, &sp, &session) == TRANSCRIBE_ERR_INVALID_ARGUMENT);
  CHECK(session == NULL);

  transcribe_timings_init(&tm);
  tm.struct_size = 23;
  CHECK(transcribe_get_timings(NULL, &tm) == TRANSCRIBE_ERR_INVALID_ARGUMENT);

  transcribe_segment_init(&seg);
  seg.struct_size = 47;
  CHECK(transcribe_get_segment(NULL, 0, &seg) == TRANSCRIBE_ERR_STRUCT_SIZE);
  transcribe_word_init(&w);
  w.struct_size = 8;
  CHECK(transcribe_get_word(NULL, 0, &w) == TRANSCRIBE_ERR_STRUCT_SIZE);
  transcribe_token_init(&tok);
  CHECK(transcribe_get_token(NULL, 0, &tok) == TRANSCRIBE_OK && tok.text == NULL);
  tok.struct_size = 0;
  CHECK(transcribe_get_token(NULL, 0, &tok) == TRANSCRIBE_ERR_STRUCT_SIZE);

  transcribe_stream_update_init(&up);
  up.struct_size = 39;
  CHECK(transcribe_stream_feed(NULL, NULL, 0, &up) == TRANSCRIBE_ERR_STRUCT_SIZE);
  CHECK(transcribe_stream_finalize(NULL, &up) == TRANSCRIBE_ERR_STRUCT_SIZE);
  transcribe_stream_text_init(&st);
  st.struct_size = 63;
  CHECK(transcribe_stream_get_text(NULL, &st) == TRANSCRIBE_ERR_STRUCT_SIZE);
  CHECK(transcribe_stream_begin(NULL, NULL, NULL) == TRANSCRIBE_ERR_INVALID_ARGUMENT);
  transcribe_stream_reset(NULL);

  transcribe_backend_device_init(&dev);
  dev.struct_size = 31;
  CHECK(transcribe_get_backend_device(0, &dev) == TRANSCRIBE_ERR_STRUCT_SIZE);
  CHECK(transcribe_get_backend_device(0, NULL) == TRANSCRIBE_ERR_INVALID_ARGUMENT);
  dev.struct_size = 64;
  CHECK(transcribe_get_backend_device(-1, &dev) == TRANSCRIBE_ERR_INVALID_ARGUMENT);
  CHECK(transcribe_get_backend_device(transcribe_backend_device_count(), &dev) == TRANSCRIBE_ERR_INVALID_ARGUMENT);
  CHECK(transcribe_init_backends_default() == TRANSCRIBE_OK);
  CHECK(transcribe_backend_available(TRANSCRIBE_BACKEND_CPU));
  CHECK(!transcribe_backend_available(99));

  CHECK(transcribe_ext_check(&ext, 1, 16) == TRANSCRIBE_ERR_STRUCT_SIZE);
  CHECK(transcribe_model_get_capabilities(NULL, NULL) == TRANSCRIBE_ERR_INVALID_ARGUMENT);
  CHECK(strcmp(transcribe_model_arch_string(NULL), "") == 0);
  CHECK(!transcribe_model_supports(NULL, 4));
  CHECK(strcmp(transcribe_full_text(NULL), "") == 0);
  CHECK(transcribe_n_tokens(NULL) == 0);
  transcribe_model_free(NULL);
  transcribe_session_free(NULL);
}

int main(void) {
  transcribe_log_set(NULL, NULL);
  check_records();
  check_statuses();
  check_size_rule();
  if (failures != 0) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  printf("c interface: all checks passed\n");
  return 0;
}
