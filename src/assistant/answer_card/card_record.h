// The services the voice commands call that are still in their minimal form: the Ask page's two
// flags, and screen reading answered without reading the screen. The card itself is card.h; Ask is
// assistant/command/ask.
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

// The outcome code of screen reading in this build.
inline constexpr std::uint8_t kScreenNothing = 48;

// Screen reading is not part of this build: nothing is read.
inline std::uint8_t read_screen(const app::AppHandle&, bool /*copy*/) { return kScreenNothing; }

}  // namespace vireth::answer_card
