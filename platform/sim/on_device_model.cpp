// The simulated on-device language model (see sim_on_device.h). The model task runs on its own
// thread and hands its result over through a semaphore; the caller's wait is bounded.
#include <optional>
#include <semaphore>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/sim_on_device.h"

namespace vireth::platform {
namespace {

struct ResultBox {
  std::optional<std::string> result;
  std::optional<std::string> error;
  std::binary_semaphore done{0};
};

class SimOnDeviceModel final : public OnDeviceModel {
 public:
  explicit SimOnDeviceModel(std::shared_ptr<SimOnDeviceScript> script) : script_(std::move(script)) {}

  std::int32_t is_apple_intelligence_available() override { return script_->available ? 1 : 0; }

  AppleLLMResponse* process_text_with_system_prompt_apple(const char* system_prompt, const char* text,
                                                          std::int32_t max_tokens) override {
    const std::string instructions = system_prompt;
    const std::string prompt = text;
    AppleLLMResponse* record = new_apple_llm_response();
    if (!script_->available) {
      record->error = duplicate_text(kOnDeviceUnavailable);
      return record;
    }
    auto box = std::make_shared<ResultBox>();  // shared: a task that outlives the wait still has it
    const int limit = max_tokens > 0 ? max_tokens : 0;
    std::thread([script = script_, box, instructions, prompt, limit] {
      {
        std::lock_guard lock(script->mutex);
        script->last_instructions = instructions;
      }
      std::this_thread::sleep_for(script->delay);
      ++script->structured_calls;
      std::expected<std::string, std::string> reply = script->structured;
      if (!reply) {
        ++script->plain_calls;
        reply = script->plain;
      }
      if (reply) box->result = apply_word_limit(*reply, limit);
      else box->error = reply.error();
      box->done.release();
    }).detach();
    if (!box->done.try_acquire_for(script_->wait_limit)) {
      record->error = duplicate_text(kOnDeviceTimedOut);
      return record;
    }
    if (box->result) {
      record->response = duplicate_text(*box->result);
      record->success = 1;
    } else {
      record->error = duplicate_text(box->error ? *box->error : std::string("Unknown error"));
    }
    return record;
  }

  void free_apple_llm_response(AppleLLMResponse* record) override { release_apple_llm_response(record); }

 private:
  std::shared_ptr<SimOnDeviceScript> script_;
};

}  // namespace

std::string apply_word_limit(const std::string& reply, int limit) {
  if (limit < 1) return reply;
  std::vector<std::string> words;
  std::istringstream in(reply);
  for (std::string word; in >> word;) words.push_back(word);
  if (words.size() <= static_cast<std::size_t>(limit)) return reply;
  std::string out;
  for (int i = 0; i < limit; ++i) out += (i ? " " : "") + words[static_cast<std::size_t>(i)];
  return out;
}

std::unique_ptr<OnDeviceModel> sim_on_device_model(std::shared_ptr<SimOnDeviceScript> script) {
  return std::make_unique<SimOnDeviceModel>(std::move(script));
}

}  // namespace vireth::platform
