// Activity assertions: telling the system that the process is doing user-initiated work while
// another application has the focus, so that the system does not slow or suspend it meanwhile.
// Linux has no such throttling of background applications: its implementation hands out tokens,
// and at an activity's end gives back the memory the work freed.
#pragma once

#include <cstdint>
#include <string_view>

namespace vireth::platform {

// Every option of a user-initiated activity except keeping the system from idle sleep.
inline constexpr std::uint64_t kUserInitiatedAllowingIdleSystemSleep = 0xEFFFFF;

class ProcessActivity {
 public:
  virtual ~ProcessActivity() = default;
  // Begins an activity; the token ends it (end_activity once per token).
  virtual std::uint64_t begin_activity(std::uint64_t options, std::string_view reason) = 0;
  virtual void end_activity(std::uint64_t token) = 0;
};

}  // namespace vireth::platform
