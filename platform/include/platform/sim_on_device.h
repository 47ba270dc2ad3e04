// The simulated on-device language model: the bridge's steps (availability, a structured attempt,
// then a plain one on the same session, the word limit) over scripted answers.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <string>

#include "platform/on_device_model.h"

namespace vireth::platform {

// What the simulated model answers. Set it before the calls; the counters are read after them.
struct SimOnDeviceScript {
  bool available = false;
  // The structured attempt's reply (the generated `cleanedText`), or its error.
  std::expected<std::string, std::string> structured = std::unexpected(std::string("structured reply refused"));
  // The plain attempt's reply, or its error.
  std::expected<std::string, std::string> plain = std::unexpected(std::string("plain reply refused"));
  std::chrono::milliseconds delay{0};  // how long each attempt takes
  std::chrono::milliseconds wait_limit{120'000};  // how long the caller waits for the model
  std::atomic<int> structured_calls{0};
  std::atomic<int> plain_calls{0};
  std::string last_instructions;  // the session's instructions (guarded by `mutex`)
  std::mutex mutex;
};

inline constexpr std::string_view kOnDeviceTimedOut = "The on-device model did not answer in time.";

std::unique_ptr<OnDeviceModel> sim_on_device_model(std::shared_ptr<SimOnDeviceScript> script);

// The word limit of the bridge: at least 1 and exceeded, the first `limit` words joined with single
// spaces; otherwise the reply exactly as given.
std::string apply_word_limit(const std::string& reply, int limit);

}  // namespace vireth::platform
