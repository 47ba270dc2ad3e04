// Linux has no on-device system language model: availability answers 0 and processing answers
// the "not currently available" record.
#include "platform/on_device_model.h"

namespace vireth::platform {
namespace {

class UnavailableOnDeviceModel final : public OnDeviceModel {
 public:
  std::int32_t is_apple_intelligence_available() override { return 0; }
  AppleLLMResponse* process_text_with_system_prompt_apple(const char*, const char*, std::int32_t) override {
    AppleLLMResponse* record = new_apple_llm_response();
    record->error = duplicate_text(kOnDeviceUnavailable);
    return record;
  }
  void free_apple_llm_response(AppleLLMResponse* record) override { release_apple_llm_response(record); }
};

}  // namespace

std::unique_ptr<OnDeviceModel> make_unavailable_on_device_model() {
  return std::make_unique<UnavailableOnDeviceModel>();
}

}  // namespace vireth::platform
