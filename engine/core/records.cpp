// The frame of the interface: version, status texts, record initialisers and the extension check.
#include <cstring>

#include "transcribe.h"

namespace {

constexpr const char* kStatusText[] = {
    "ok",
    "invalid argument",
    "not implemented",
    "file not found",
    "gguf load error",
    "unsupported architecture",
    "unsupported variant",
    "out of memory",
    "backend error",
    "sample rate mismatch",
    "unsupported language",
    "unsupported task",
    "unsupported timestamp granularity",
    "aborted by callback",
    "caller-owned struct missing or has bad struct_size",
    "model does not support runtime PNC control (reserved; not currently returned)",
    "model does not support runtime ITN control (reserved; not currently returned)",
    "input audio too long for model context",
    "output truncated: decode hit the context/generation cap before end-of-stream",
};
static_assert(sizeof kStatusText / sizeof kStatusText[0] == 19);

// Zero-fills a record and writes its current size.
template <typename T>
void zero_init(T* p) {
  if (p == nullptr) return;
  std::memset(static_cast<void*>(p), 0, sizeof(T));
  p->struct_size = sizeof(T);
}

static_assert(sizeof(transcribe_model_load_params) == 16);
static_assert(sizeof(transcribe_session_params) == 24);
static_assert(sizeof(transcribe_run_params) == 64);
static_assert(sizeof(transcribe_stream_params) == 24);
static_assert(sizeof(transcribe_capabilities) == 56);
static_assert(offsetof(transcribe_capabilities, streaming) == 30);
static_assert(sizeof(transcribe_timings) == 24);
static_assert(sizeof(transcribe_stream_update) == 48);
static_assert(offsetof(transcribe_stream_update, committed_changed) == 40);
static_assert(sizeof(transcribe_stream_text) == 64);
static_assert(sizeof(transcribe_segment) == 48);
static_assert(sizeof(transcribe_word) == 48);
static_assert(sizeof(transcribe_token) == 48);
static_assert(sizeof(transcribe_backend_device) == 64);
static_assert(sizeof(transcribe_ext_header) == 16);

}  // namespace

extern "C" {

const char* transcribe_version(void) { return "0.1.1"; }

const char* transcribe_status_string(uint32_t status) {
  return status < 19 ? kStatusText[status] : "unknown status";
}

transcribe_status transcribe_ext_check(const transcribe_ext_header* ext, uint32_t tag, uint64_t min_size) {
  if (ext == nullptr) return TRANSCRIBE_OK;
  if (ext->struct_size < 16) return TRANSCRIBE_ERR_STRUCT_SIZE;
  if (ext->kind != tag) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (ext->struct_size < min_size) return TRANSCRIBE_ERR_STRUCT_SIZE;
  return TRANSCRIBE_OK;
}

void transcribe_model_load_params_init(transcribe_model_load_params* p) { zero_init(p); }
void transcribe_session_params_init(transcribe_session_params* p) { zero_init(p); }
void transcribe_run_params_init(transcribe_run_params* p) {
  zero_init(p);
  if (p == nullptr) return;
  p->timestamps = TRANSCRIBE_TIMESTAMPS_DEFAULT;
  p->arch_param = -1;
}
void transcribe_stream_params_init(transcribe_stream_params* p) { zero_init(p); }
void transcribe_capabilities_init(transcribe_capabilities* p) { zero_init(p); }
void transcribe_timings_init(transcribe_timings* p) { zero_init(p); }
void transcribe_stream_update_init(transcribe_stream_update* p) { zero_init(p); }
void transcribe_stream_text_init(transcribe_stream_text* p) { zero_init(p); }
void transcribe_segment_init(transcribe_segment* p) { zero_init(p); }
void transcribe_backend_device_init(transcribe_backend_device* p) { zero_init(p); }
void transcribe_word_init(transcribe_word* p) { zero_init(p); }
void transcribe_token_init(transcribe_token* p) { zero_init(p); }

}  // extern "C"
