// The services the voice commands call that are still in their minimal form: the Ask page's two
// flags. The card itself is card.h; Ask is assistant/command/ask.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "assistant/answer_card/card.h"
#include "core/app/app_handle.h"

namespace vireth::answer_card {

// The Ask page's flags: its microphone was pressed (listening), and the page is open.
struct AskPageFlags {
  std::atomic<bool> listening{false};
  std::atomic<bool> open{false};
};
inline AskPageFlags& ask_page_flags() {
  static AskPageFlags flags;
  return flags;
}

}  // namespace vireth::answer_card
