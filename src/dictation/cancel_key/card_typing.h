// How the general cancel ends typing in the answer card's follow-up field. The card lives in a
// later area, so start-up fills `card_typing_end` with the card's own hand-back (it gives the
// keyboard back to the application the user typed in before and tells the card page). Until it
// is filled, the card page is only told that the core ended typing.
#pragma once

#include <functional>

#include "core/app/app_handle.h"

namespace vireth::answer_card {

inline std::function<void(const app::AppHandle&)>& card_typing_end() {
  static std::function<void(const app::AppHandle&)> end = [](const app::AppHandle& app) {
    (void)app.emit_to("answer_card", "answer-card-typing", false);
  };
  return end;
}

// Ends typing in the card; safe from any thread once start-up has filled the hook.
inline void end_card_typing_from_cancel(const app::AppHandle& app) { card_typing_end()(app); }

}  // namespace vireth::answer_card
