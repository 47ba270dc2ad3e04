// The answer tasks' card operations over the answer card's shared record, for one card request:
// appending streamed text, putting the answer back, finishing it, and closing a card that shows
// nothing; the offline refusal; and the one spelling choice the Ask code runs with.
//
// Thread rules: every operation takes the card lock for its own change only; nothing here waits
// or does window work under it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "assistant/ask/question_task.h"
#include "core/app/app_handle.h"
#include "core/settings/enums.h"

namespace vireth::command::ask {

// The operations for the card request `exchange`; each does nothing once the card shows another
// request or is neither open nor minimised.
QuestionCard question_card(const app::AppHandle& app, std::uint64_t exchange);

// Opens the card for the question and gives the operations for its request.
QuestionCard open_question_card(const app::AppHandle& app, const std::string& question);

// Closes the card when there is none or its answer is blank (a failed or stopped answer that
// showed nothing).
void close_card_if_empty(const app::AppHandle& app);

// The offline refusal on the card for the question, then `offer_web_search` with the card's
// request id; the outcome is `answered`.
OutcomeCode show_offline_refusal(const app::AppHandle& app, const std::string& question,
                                 const std::function<void(std::uint64_t exchange)>& offer_web_search);

// The `english_style` setting as British or American: "auto" takes the place's default.
english_style::EnglishVariety english_variety(settings::EnglishStyle style, english_style::EnglishVariety place_default);

}  // namespace vireth::command::ask
