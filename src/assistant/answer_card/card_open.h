// Showing the card again with the most recent answer, for the voice commands and the tray.
#pragma once

#include "assistant/answer_card/card.h"
#include "core/app/app_handle.h"

namespace vireth::answer_card {

// The pill or discarded card as it was, else the newest answer kept in History; blocks until
// done; true when a card shows.
inline bool answer_card_open_task(app::AppHandle& app) { return bring_back_card(app); }

}  // namespace vireth::answer_card
