// The operating system's on-device language model, reached through a bridge of three functions
// with plain C records. The record returned by the processing function is owned by the bridge
// and released only by its free function. On Linux there is no such model: it is unavailable.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace vireth::platform {

extern "C" {
// One answer of the bridge: `response` (UTF-8, NUL-terminated, or null), `success` 1 when it holds
// the reply, `error` (UTF-8, NUL-terminated, or null). Both strings are separate heap copies.
struct AppleLLMResponse {
  char* response;
  std::int32_t success;
  char* error;
};
}

inline constexpr std::string_view kOnDeviceUnavailable = "Apple Intelligence is not currently available on this device.";

class OnDeviceModel {
 public:
  virtual ~OnDeviceModel() = default;
  // 1 when the model can be used now, else 0.
  virtual std::int32_t is_apple_intelligence_available() = 0;
  // Never null. Blocks the calling thread while the model runs (bounded by the implementation).
  virtual AppleLLMResponse* process_text_with_system_prompt_apple(const char* system_prompt, const char* text,
                                                                  std::int32_t max_tokens) = 0;
  // Releases the record and its strings; null is ignored.
  virtual void free_apple_llm_response(AppleLLMResponse* record) = 0;
};

// A zeroed record, and the release that matches it (for implementations).
AppleLLMResponse* new_apple_llm_response();
void release_apple_llm_response(AppleLLMResponse* record);
// A heap copy of the text made with the system's string duplication.
char* duplicate_text(std::string_view text);

// The service of a system without an on-device model.
std::unique_ptr<OnDeviceModel> make_unavailable_on_device_model();

}  // namespace vireth::platform
