// The simulated screen capture: fixed pictures by window number, the pieces recognition gives
// for any picture, and the permission answer. Thread rules: edit() holds the lock while the
// test's function runs; the service reads under the same lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen_capture.h"

namespace vireth::platform {

struct SimScreenState {
  std::map<std::int64_t, WindowImage> windows;          // window number → its picture
  std::optional<std::vector<TextObservation>> pieces = std::vector<TextObservation>{};  // none: no recogniser
  std::string permission = "not_needed";
  int captures = 0;      // capture_window calls
  int recognitions = 0;  // recognise_text calls
  std::vector<bool> corrections;  // the language-correction flag of each recognition
};

class SimScreen {
 public:
  template <class F>
  auto edit(F&& f) {
    std::lock_guard lock(mutex_);
    return f(state_);
  }

 private:
  std::mutex mutex_;
  SimScreenState state_;
};

std::unique_ptr<ScreenCapture> sim_screen_capture_service(std::shared_ptr<SimScreen> screen);

}  // namespace vireth::platform
