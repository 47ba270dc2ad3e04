// The bridge record's allocation and release, shared by the implementations of the on-device
// model service.
#include <cstdlib>
#include <cstring>

#include "platform/on_device_model.h"

namespace vireth::platform {

AppleLLMResponse* new_apple_llm_response() {
  return static_cast<AppleLLMResponse*>(std::calloc(1, sizeof(AppleLLMResponse)));
}

void release_apple_llm_response(AppleLLMResponse* record) {
  if (record == nullptr) return;
  std::free(record->response);
  std::free(record->error);
  std::free(record);
}

char* duplicate_text(std::string_view text) { return strndup(text.data(), text.size()); }

}  // namespace vireth::platform
