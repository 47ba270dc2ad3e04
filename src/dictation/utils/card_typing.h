// Minimal form of the answer card's typing notification: tells the card window that the core has
// ended typing in its follow-up field. The answer card code replaces this file in place.
#pragma once

#include "core/app/app_handle.h"

namespace vireth::answer_card {

// Sends "answer-card-typing" false to the window "answer_card"; fails when it cannot be delivered.
inline wire::Status emit_card_typing(const app::AppHandle& app) {
  return app.emit_to("answer_card", "answer-card-typing", false);
}

}  // namespace vireth::answer_card
