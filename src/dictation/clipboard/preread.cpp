// The release of an unused command pre-read.
#include "dictation/clipboard/preread.h"

#include "textops/hands_off.h"

namespace vireth::clipboard {

std::optional<PrereadResult> join_with_deadline(PrereadHandle handle, std::chrono::milliseconds deadline) {
  const auto start = std::chrono::steady_clock::now();
  // The thread still holds its share while it runs.
  while (handle.slot.use_count() > 1) {
    if (std::chrono::steady_clock::now() - start > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::optional<PrereadResult> result;
  if (handle.slot.use_count() <= 1) {
    std::lock_guard lock(handle.slot->mutex);
    result = std::move(handle.slot->result);
  }
  if (result && handle.thread.joinable()) {
    handle.thread.join();
  } else if (handle.thread.joinable()) {
    handle.thread.detach();
  }
  return result;
}

void release_preread(platform::Pasteboard& pb, PrereadHandle handle) {
  auto result = join_with_deadline(std::move(handle));
  if (!result) return;
  result->element.reset();
  if (result->restore) textops::restore_pasteboard_if_unchanged(pb, std::move(*result->restore));
}

}  // namespace vireth::clipboard
