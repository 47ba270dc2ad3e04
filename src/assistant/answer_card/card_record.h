// The Ask page's two flags as the voice commands read them. The card itself is card.h; Ask is
// assistant/ask; the Ask page's commands are ask_page.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "assistant/answer_card/card.h"
#include "core/app/app_handle.h"

namespace vireth::answer_card {

// The Ask page's flags: its microphone was pressed (listening), and the page hosts the card
// (open); the card's own process-wide values.
struct AskPageFlags {
  std::atomic<bool>& listening;
  std::atomic<bool>& open;
};
inline AskPageFlags& ask_page_flags() {
  static AskPageFlags flags{card_shared().ask_page_mic, card_shared().card_in_ask_page};
  return flags;
}

}  // namespace vireth::answer_card
