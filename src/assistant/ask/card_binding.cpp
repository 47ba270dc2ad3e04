// The offline refusal on the card and the spelling choice (see the header).
#include "assistant/ask/card_binding.h"

#include "assistant/answer_card/card.h"
#include "assistant/ask/answer_instructions.h"

namespace vireth::command::ask {

namespace card = vireth::answer_card;

OutcomeCode show_offline_refusal(const app::AppHandle& app, const std::string& question,
                                 const std::function<void(std::uint64_t exchange)>& offer_web_search) {
  const std::uint64_t exchange = card::show_answer_card(app, question);
  card::finish_answer(app, exchange, std::string(kOfflineRefusal), card::kNoNote);
  if (offer_web_search) offer_web_search(exchange);
  return kAnswered;
}

OutcomeCode show_offline_refusal_about(const app::AppHandle& app, const std::string& question, std::uint8_t source) {
  const std::uint64_t exchange = card::show_answer_card(app, question);
  card::finish_answer(app, exchange, offline_refusal_about(source), card::kNoNote);
  return kAnswered;
}

english_style::EnglishVariety english_variety(settings::EnglishStyle style, english_style::EnglishVariety place_default) {
  switch (style) {
    case settings::EnglishStyle::British: return english_style::EnglishVariety::British;
    case settings::EnglishStyle::American: return english_style::EnglishVariety::American;
    case settings::EnglishStyle::Auto: break;
  }
  return place_default;
}

}  // namespace vireth::command::ask
