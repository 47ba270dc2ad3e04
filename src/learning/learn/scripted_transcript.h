// Stand-in for the learning self-test's scripted transcript: a text placed for the next dictation,
// which the dictation task takes once and uses instead of what the speech engine heard. The
// self-test runner owns the real slot and replaces this file.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace vireth::learn {

struct ScriptedTranscriptSlot {
  std::mutex mutex;
  std::optional<std::string> text;
};

inline ScriptedTranscriptSlot& scripted_transcript_slot() {
  static ScriptedTranscriptSlot slot;
  return slot;
}

inline void place_scripted_transcript(std::string text) {
  auto& slot = scripted_transcript_slot();
  std::lock_guard lock(slot.mutex);
  slot.text = std::move(text);
}

inline std::optional<std::string> take_scripted_transcript() {
  auto& slot = scripted_transcript_slot();
  std::lock_guard lock(slot.mutex);
  return std::exchange(slot.text, std::nullopt);
}

}  // namespace vireth::learn
