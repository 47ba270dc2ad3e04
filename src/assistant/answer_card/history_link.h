// The card's link to History: its conversation kept in one row, and the newest kept answer read
// back. Start-up hands these to the card's host with the application's History manager.
#pragma once

#include <cstdint>
#include <optional>

#include "assistant/answer_card/card.h"
#include "history/history_manager/history_manager.h"

namespace vireth::answer_card {

// Writes the card's conversation to its row (updating it, taking over a reply Write kept a
// moment ago, or adding one); the row's id, or none when it was not kept.
std::optional<std::int64_t> keep_card_in_history(const history::HistoryManager* manager, const AnswerCard& card);
// The newest row of the "answers" filter; none on an error or an empty History.
std::optional<history::HistoryEntry> newest_kept_answer(const history::HistoryManager* manager);
// Points the host's History hooks at `manager` (which must outlive the host's use).
void use_history(CardHost& host, const history::HistoryManager* manager);

}  // namespace vireth::answer_card
