// The release of a command dictation's pre-read that was not handed to the command router: wait
// briefly for the pre-read thread, give the user's clipboard back if nobody changed it since, and
// free what was read. Runs on a detached thread; reports nothing.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/desktop.h"
#include "textops/pasteboard.h"

namespace vireth::clipboard {

// What the pre-read left, as far as its release touches it.
struct PrereadResult {
  std::string text;
  std::string context;
  std::shared_ptr<platform::AccessibleElement> element;
  std::optional<textops::PasteboardRestore> restore;
};

// The pre-read thread with the result slot it shares; the thread fills `result` under `mutex`
// and lets go of its share of `slot` when it ends.
struct PrereadShared {
  std::mutex mutex;
  std::optional<PrereadResult> result;
};

struct PrereadHandle {
  std::thread thread;
  std::shared_ptr<PrereadShared> slot;
};

inline constexpr auto kPrereadDeadline = std::chrono::milliseconds(1500);

std::optional<PrereadResult> join_with_deadline(PrereadHandle handle,
                                                std::chrono::milliseconds deadline = kPrereadDeadline);
void release_preread(platform::Pasteboard& pb, PrereadHandle handle);

}  // namespace vireth::clipboard
