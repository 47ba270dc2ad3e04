// Minimal form of showing the answer card again with the most recent answer: no card is built,
// so there is never an answer to show. The answer card code replaces this file in place.
#pragma once

#include "core/app/app_handle.h"

namespace vireth::answer_card {

// Shows the card again with the latest answer, blocking until done; true when one was shown.
inline bool answer_card_open_task(app::AppHandle&) { return false; }

}  // namespace vireth::answer_card
