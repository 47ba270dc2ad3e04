// The offline refusal on the answer card and the one spelling choice the Ask code runs with. The
// card operations of one question's request are the card's (answer_card/question_card.h).
//
// Thread rules: the refusal takes the card lock for its own change only; nothing here waits or
// does window work under it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "assistant/answer_card/question_card.h"
#include "assistant/ask/question_task.h"
#include "core/app/app_handle.h"
#include "core/settings/enums.h"

namespace vireth::command::ask {

// The offline refusal on the card for the question, then `offer_web_search` with the card's
// request id; the outcome is `answered`.
OutcomeCode show_offline_refusal(const app::AppHandle& app, const std::string& question,
                                 const std::function<void(std::uint64_t exchange)>& offer_web_search);

// For a question about a text Vireth read (its `source` as AskContext has it): the card says the
// text was read and that answering it needs the AI model. No web search is offered: the question
// is about what is on this computer. The outcome is `answered`.
OutcomeCode show_offline_refusal_about(const app::AppHandle& app, const std::string& question, std::uint8_t source);

// The `english_style` setting as British or American: "auto" takes the place's default.
english_style::EnglishVariety english_variety(settings::EnglishStyle style, english_style::EnglishVariety place_default);

}  // namespace vireth::command::ask
