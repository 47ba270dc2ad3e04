// The architecture table: one constant row of thirteen slots per architecture, through which
// loading, sessions, runs and streams reach architecture code.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "transcribe.h"

namespace vt::gguf {
class File;
}

namespace transcribe {

// What transcribe_model_load_file hands to a row's `load`; owned by the load call.
struct transcribe_load_request {
  std::string path;
  std::string architecture;  // "general.architecture"
  std::string variant;       // "stt.variant", empty when absent
  std::map<std::string, std::string> metadata;  // every STRING key (first occurrence wins)
  std::shared_ptr<const vt::gguf::File> gguf;    // metadata only, no tensor data
};

}  // namespace transcribe

struct transcribe_arch_ops {
  const char* name;
  transcribe_status (*load)(const transcribe::transcribe_load_request*, const transcribe_model_load_params*,
                            transcribe_model** out);
  transcribe_status (*session_init)(transcribe_model*, const transcribe_session_params*, transcribe_session** out);
  transcribe_status (*run)(transcribe_session*, const float* samples, int32_t n, const transcribe_run_params*);
  transcribe_status (*run_batch)(transcribe_session*, const float* const* samples, const int32_t* counts, int32_t n,
                                 const transcribe_run_params*);
  transcribe_status (*stream_begin)(transcribe_session*, const transcribe_run_params*, const transcribe_stream_params*);
  transcribe_status (*stream_init)(transcribe_session*, const transcribe_run_params*, const transcribe_stream_params*);
  transcribe_status (*stream_feed)(transcribe_session*, const float* samples, int32_t n, transcribe_stream_update*);
  transcribe_status (*stream_finalize)(transcribe_session*, transcribe_stream_update*);
  void (*stream_reset)(transcribe_session*);
  bool (*ext_accepts)(transcribe_model*, uint32_t place, uint32_t tag);
  transcribe_status (*validate_run)(transcribe_session*, const transcribe_run_params*);
  void* reserved;  // null in every row
};

namespace transcribe {

// The sixteen rows, in lookup order.
inline constexpr int kArchCount = 16;
const transcribe_arch_ops* arch_table();

// Exact byte comparison with the row names in table order; null for none.
const transcribe_arch_ops* find_arch(const char* name);

// The legacy whisper file loader (files that begin with the bytes "lmgg").
transcribe_status load_legacy_whisper(const char* path, const transcribe_model_load_params* params,
                                      transcribe_model** out);

// Four-character tag ("WHRN") as a little-endian u32.
constexpr uint32_t fourcc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

}  // namespace transcribe
