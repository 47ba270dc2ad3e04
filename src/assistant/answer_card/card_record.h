// The Ask services the voice commands call, in their minimal form: the Ask page's two flags, and
// Ask and screen reading answered without their answering. The card itself is the real one
// (card.h); the Ask code replaces this file's Ask services in place.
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

// Outcome codes of the voice commands that these services give.
inline constexpr std::uint8_t kAskAnswered = 37;
inline constexpr std::uint8_t kAskEditorNotSetUp = 23;
inline constexpr std::uint8_t kScreenNothing = 48;

// Ask without its answering: the card opens for the question; without an editor model the answer
// is editor_not_set_up, else answered (the answer itself is not made in this build).
inline std::uint8_t run_ask(const app::AppHandle& app, std::string question, std::optional<AskHighlight> highlight) {
  const auto id = show_answer_card(app, question);
  {
    auto& slot = card_slot();
    std::lock_guard lock(slot.mutex);
    if (slot.card && slot.card->id == id) slot.card->highlight = std::move(highlight);
  }
  return app.editor_model_installed() ? kAskAnswered : kAskEditorNotSetUp;
}
inline std::uint8_t spawn_ask(const app::AppHandle& app, std::string question, std::optional<AskHighlight> highlight) {
  return run_ask(app, std::move(question), std::move(highlight));
}

// Screen reading is not part of this build: nothing is read.
inline std::uint8_t read_screen(const app::AppHandle&, bool /*copy*/) { return kScreenNothing; }

}  // namespace vireth::answer_card
