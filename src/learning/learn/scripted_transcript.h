// The self-tests' transcript override: one optional text that the next finished dictation takes
// (reads and clears) and uses in place of what the speech engine heard, so that a test dictates
// a known text without speaking.
//
// Thread rules: any thread; the slot is held under its own lock.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace vireth::learn {

struct SelftestTranscriptSlot {
  std::mutex mutex;
  std::optional<std::string> text;
};

inline SelftestTranscriptSlot& selftest_transcript_slot() {
  static SelftestTranscriptSlot slot;
  return slot;
}

// Replaces the override; none clears it.
inline void set_selftest_transcript(std::optional<std::string> text) {
  auto& slot = selftest_transcript_slot();
  std::lock_guard lock(slot.mutex);
  slot.text = std::move(text);
}

inline std::optional<std::string> take_selftest_transcript() {
  auto& slot = selftest_transcript_slot();
  std::lock_guard lock(slot.mutex);
  return std::exchange(slot.text, std::nullopt);
}

}  // namespace vireth::learn
