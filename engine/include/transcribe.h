/* The exported C interface of the transcribe speech engine.
 *
 * Every record that crosses this interface is owned by the caller and begins with its own size
 * (`struct_size`), filled by the record's init function; the engine reads and writes only as many
 * bytes as that size says. Every entry point that can fail returns a transcribe_status; no
 * exception ever crosses this interface. Strings returned by getters belong to the model or the
 * session and stay valid until the next call that changes that object. */
#ifndef TRANSCRIBE_H
#define TRANSCRIBE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define TRANSCRIBE_API __attribute__((visibility("default")))
#else
#define TRANSCRIBE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- opaque handles ---------------------------------------------------------------------- */
typedef struct transcribe_model transcribe_model;
typedef struct transcribe_session transcribe_session;

/* ---- status codes ------------------------------------------------------------------------ */
typedef uint32_t transcribe_status;
enum {
  TRANSCRIBE_OK = 0,
  TRANSCRIBE_ERR_INVALID_ARGUMENT = 1,
  TRANSCRIBE_ERR_NOT_IMPLEMENTED = 2,
  TRANSCRIBE_ERR_FILE_NOT_FOUND = 3,
  TRANSCRIBE_ERR_GGUF_LOAD = 4,
  TRANSCRIBE_ERR_UNSUPPORTED_ARCH = 5,
  TRANSCRIBE_ERR_UNSUPPORTED_VARIANT = 6,
  TRANSCRIBE_ERR_OUT_OF_MEMORY = 7,
  TRANSCRIBE_ERR_BACKEND = 8,
  TRANSCRIBE_ERR_SAMPLE_RATE = 9,
  TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE = 10,
  TRANSCRIBE_ERR_UNSUPPORTED_TASK = 11,
  TRANSCRIBE_ERR_UNSUPPORTED_TIMESTAMPS = 12,
  TRANSCRIBE_ERR_ABORTED = 13,
  TRANSCRIBE_ERR_STRUCT_SIZE = 14,
  TRANSCRIBE_ERR_PNC_UNSUPPORTED = 15,
  TRANSCRIBE_ERR_ITN_UNSUPPORTED = 16,
  TRANSCRIBE_ERR_AUDIO_TOO_LONG = 17,
  TRANSCRIBE_ERR_OUTPUT_TRUNCATED = 18
};

/* ---- enumerations (all 32-bit) ----------------------------------------------------------- */
typedef uint32_t transcribe_backend_request;
enum {
  TRANSCRIBE_BACKEND_AUTO = 0,
  TRANSCRIBE_BACKEND_CPU = 1,
  TRANSCRIBE_BACKEND_METAL = 2,
  TRANSCRIBE_BACKEND_VULKAN = 3,
  TRANSCRIBE_BACKEND_CPU_ACCEL = 4,
  TRANSCRIBE_BACKEND_CUDA = 5
};

typedef uint32_t transcribe_timestamp_kind;
enum {
  TRANSCRIBE_TIMESTAMPS_NONE = 0,
  TRANSCRIBE_TIMESTAMPS_DEFAULT = 1,
  TRANSCRIBE_TIMESTAMPS_SEGMENT = 2,
  TRANSCRIBE_TIMESTAMPS_WORD = 3,
  TRANSCRIBE_TIMESTAMPS_TOKEN = 4
};

enum {
  TRANSCRIBE_LOG_NONE = 0,
  TRANSCRIBE_LOG_INFO = 1,
  TRANSCRIBE_LOG_WARN = 2,
  TRANSCRIBE_LOG_ERROR = 3,
  TRANSCRIBE_LOG_DEBUG = 4,
  TRANSCRIBE_LOG_CONT = 5
};

/* Feature bits of transcribe_model_supports. */
enum { TRANSCRIBE_FEATURE_PNC = 4, TRANSCRIBE_FEATURE_ITN = 5 };

/* ---- caller-owned records ---------------------------------------------------------------- */

/* Header of every extension record; `kind` is a four-character tag read as a little-endian u32. */
typedef struct transcribe_ext_header {
  uint64_t struct_size; /* at least 16 */
  uint32_t kind;
  uint32_t pad;
} transcribe_ext_header;

typedef struct transcribe_model_load_params { /* size 16, minimum 16 */
  uint64_t struct_size;
  transcribe_backend_request backend;
  int32_t gpu_device; /* 0 = engine chooses; > 0 picks that device index */
} transcribe_model_load_params;

typedef struct transcribe_session_params { /* size 24, minimum 16 */
  uint64_t struct_size;
  int32_t n_threads;     /* 0 = automatic */
  uint32_t compute_type; /* 0 automatic, 1 F32, 2 F16 */
  int32_t n_ctx;         /* read only when struct_size >= 20 */
  uint32_t pad;
} transcribe_session_params;

typedef struct transcribe_run_params { /* size 64, minimum 56 */
  uint64_t struct_size;
  uint32_t task; /* 0 transcribe, 1 translate */
  transcribe_timestamp_kind timestamps;
  uint32_t pnc; /* 0 model default, 1 off, 2 on */
  uint32_t itn;
  const char* language;
  const char* target_language;
  uint8_t special_tokens;
  uint8_t pad[7];
  const transcribe_ext_header* ext;
  int32_t arch_param; /* read only when struct_size >= 60; -1 = default */
  uint32_t reserved;
} transcribe_run_params;

typedef struct transcribe_stream_params { /* size 24, minimum 16 */
  uint64_t struct_size;
  const transcribe_ext_header* ext;
  uint32_t commit_mode; /* read only when struct_size >= 20 */
  uint32_t agreement;   /* read only when struct_size >= 24 */
} transcribe_stream_params;

typedef struct transcribe_capabilities { /* size 56, minimum 31 */
  uint64_t struct_size;
  int32_t sample_rate;
  int32_t n_languages;
  const char* const* languages;
  int32_t timestamps; /* transcribe_timestamp_kind */
  uint8_t lang_detect;
  uint8_t translate;
  uint8_t streaming;
  uint8_t arch_flag; /* owned by the architecture; the core neither sets nor reads it */
  int64_t max_audio_ms;
  int32_t n_target_languages;
  uint32_t pad;
  const char* const* target_languages;
} transcribe_capabilities;

typedef struct transcribe_timings { /* size 24, minimum 24 */
  uint64_t struct_size;
  float load_ms;
  float mel_ms;
  float encode_ms;
  float decode_ms;
} transcribe_timings;

typedef struct transcribe_stream_update { /* size 48, minimum 40 */
  uint64_t struct_size;
  uint8_t changed;
  uint8_t final;
  uint8_t pad[2];
  uint32_t revision;
  int64_t received_ms;
  int64_t processed_ms;
  int64_t pending_ms;
  uint8_t committed_changed; /* written only when struct_size >= 41 */
  uint8_t tentative_changed; /* written only when struct_size >= 42 */
  uint8_t pad2[6];
} transcribe_stream_update;

typedef struct transcribe_stream_text { /* size 64, minimum 64 */
  uint64_t struct_size;
  const char* text;
  uint64_t text_len;
  const char* committed;
  uint64_t committed_len;
  const char* tentative;
  uint64_t tentative_len;
  uint64_t committed_bytes;
} transcribe_stream_text;

typedef struct transcribe_segment { /* size 48, minimum 48 */
  uint64_t struct_size;
  int64_t t0_ms;
  int64_t t1_ms;
  int32_t first_word;
  int32_t n_words;
  int32_t first_token;
  int32_t n_tokens;
  const char* text;
} transcribe_segment;

typedef struct transcribe_word { /* size 48, minimum 48 */
  uint64_t struct_size;
  int64_t t0_ms;
  int64_t t1_ms;
  int32_t segment;
  int32_t first_token;
  int32_t n_tokens;
  uint32_t reserved;
  const char* text;
} transcribe_word;

typedef struct transcribe_token { /* size 48, minimum 48 */
  uint64_t struct_size;
  int32_t id;
  float p;
  int64_t t0_ms;
  int64_t t1_ms;
  int32_t segment;
  int32_t word;
  const char* text;
} transcribe_token;

typedef struct transcribe_backend_device { /* size 64, minimum 32 */
  uint64_t struct_size;
  const char* name;
  const char* description;
  const char* kind; /* "cpu", "metal", "vulkan", "cuda", "sycl", "accel", "gpu" or "unknown" */
  const char* device_id;
  uint64_t memory_total;
  uint64_t memory_free;
  uint32_t device_type; /* 0 CPU, 1 GPU, 2 integrated GPU, 3 accelerator */
  uint32_t reserved;
} transcribe_backend_device;

/* ---- frame ------------------------------------------------------------------------------- */
typedef void (*transcribe_log_callback)(uint32_t level, const char* message, void* user_data);
typedef int32_t (*transcribe_abort_callback)(void* user_data);

TRANSCRIBE_API const char* transcribe_version(void);
TRANSCRIBE_API const char* transcribe_status_string(uint32_t status);
TRANSCRIBE_API void transcribe_log_set(transcribe_log_callback callback, void* user_data);
TRANSCRIBE_API transcribe_status transcribe_ext_check(const transcribe_ext_header* ext, uint32_t tag,
                                                      uint64_t min_size);

TRANSCRIBE_API void transcribe_model_load_params_init(transcribe_model_load_params* p);
TRANSCRIBE_API void transcribe_session_params_init(transcribe_session_params* p);
TRANSCRIBE_API void transcribe_run_params_init(transcribe_run_params* p);
TRANSCRIBE_API void transcribe_stream_params_init(transcribe_stream_params* p);
TRANSCRIBE_API void transcribe_capabilities_init(transcribe_capabilities* p);
TRANSCRIBE_API void transcribe_timings_init(transcribe_timings* p);
TRANSCRIBE_API void transcribe_stream_update_init(transcribe_stream_update* p);
TRANSCRIBE_API void transcribe_stream_text_init(transcribe_stream_text* p);
TRANSCRIBE_API void transcribe_segment_init(transcribe_segment* p);
TRANSCRIBE_API void transcribe_backend_device_init(transcribe_backend_device* p);
TRANSCRIBE_API void transcribe_word_init(transcribe_word* p);
TRANSCRIBE_API void transcribe_token_init(transcribe_token* p);

/* ---- back ends and devices --------------------------------------------------------------- */
TRANSCRIBE_API transcribe_status transcribe_init_backends_default(void);
TRANSCRIBE_API int32_t transcribe_backend_device_count(void);
TRANSCRIBE_API transcribe_status transcribe_get_backend_device(int32_t index, transcribe_backend_device* out);
TRANSCRIBE_API bool transcribe_backend_available(transcribe_backend_request request);

/* ---- models ------------------------------------------------------------------------------ */
TRANSCRIBE_API transcribe_status transcribe_model_load_file(const char* path,
                                                            const transcribe_model_load_params* params,
                                                            transcribe_model** out);
/* Sessions of the model must be freed first. */
TRANSCRIBE_API void transcribe_model_free(transcribe_model* model);
TRANSCRIBE_API transcribe_status transcribe_model_get_capabilities(const transcribe_model* model,
                                                                   transcribe_capabilities* out);
TRANSCRIBE_API const char* transcribe_model_arch_string(const transcribe_model* model);
TRANSCRIBE_API const char* transcribe_model_variant_string(const transcribe_model* model);
TRANSCRIBE_API const char* transcribe_model_backend(const transcribe_model* model);
TRANSCRIBE_API bool transcribe_model_supports(const transcribe_model* model, uint32_t feature);

/* ---- sessions, runs and results ---------------------------------------------------------- */
TRANSCRIBE_API transcribe_status transcribe_session_init(transcribe_model* model,
                                                         const transcribe_session_params* params,
                                                         transcribe_session** out);
TRANSCRIBE_API void transcribe_session_free(transcribe_session* session);
TRANSCRIBE_API void transcribe_set_abort_callback(transcribe_session* session, transcribe_abort_callback cb,
                                                  void* user_data);
TRANSCRIBE_API transcribe_status transcribe_run(transcribe_session* session, const float* samples, int32_t n,
                                                const transcribe_run_params* params);
TRANSCRIBE_API transcribe_status transcribe_get_timings(const transcribe_session* session,
                                                        transcribe_timings* out);
TRANSCRIBE_API const char* transcribe_full_text(const transcribe_session* session);
TRANSCRIBE_API const char* transcribe_detected_language(const transcribe_session* session);
TRANSCRIBE_API uint32_t transcribe_returned_timestamp_kind(const transcribe_session* session);
TRANSCRIBE_API int32_t transcribe_n_segments(const transcribe_session* session);
TRANSCRIBE_API int32_t transcribe_n_words(const transcribe_session* session);
TRANSCRIBE_API int32_t transcribe_n_tokens(const transcribe_session* session);
TRANSCRIBE_API transcribe_status transcribe_get_segment(const transcribe_session* session, int32_t index,
                                                        transcribe_segment* out);
TRANSCRIBE_API transcribe_status transcribe_get_word(const transcribe_session* session, int32_t index,
                                                     transcribe_word* out);
TRANSCRIBE_API transcribe_status transcribe_get_token(const transcribe_session* session, int32_t index,
                                                      transcribe_token* out);

/* ---- streaming --------------------------------------------------------------------------- */
TRANSCRIBE_API transcribe_status transcribe_stream_begin(transcribe_session* session,
                                                         const transcribe_run_params* run_params,
                                                         const transcribe_stream_params* stream_params);
TRANSCRIBE_API transcribe_status transcribe_stream_feed(transcribe_session* session, const float* samples,
                                                        int32_t n, transcribe_stream_update* update);
TRANSCRIBE_API transcribe_status transcribe_stream_finalize(transcribe_session* session,
                                                            transcribe_stream_update* update);
TRANSCRIBE_API void transcribe_stream_reset(transcribe_session* session);
TRANSCRIBE_API transcribe_status transcribe_stream_get_text(const transcribe_session* session,
                                                            transcribe_stream_text* out);

/* ---- thread caps and abort --------------------------------------------------------------- */
TRANSCRIBE_API void transcribe_vireth_set_process_threads_cap(int32_t cap);
TRANSCRIBE_API void transcribe_vireth_set_thread_threads_cap(int32_t cap);
TRANSCRIBE_API void transcribe_vireth_set_thread_abort(transcribe_abort_callback cb, void* user_data);

#ifdef __cplusplus
}
#endif

#endif /* TRANSCRIBE_H */
