// The answer tasks' card operations (see the header).
#include "assistant/ask/card_binding.h"

#include "assistant/answer_card/card.h"
#include "assistant/ask/answer_finish.h"
#include "assistant/ask/answer_instructions.h"
#include "text/utf8_chars.h"

namespace vireth::command::ask {
namespace {

namespace card = vireth::answer_card;

// Runs `change` on the card's answer while the card shows `exchange` and is open or minimised; the
// new answer goes through the card's identity gate.
template <typename Change>
void change_answer(const app::AppHandle& app, std::uint64_t exchange, Change change) {
  auto& slot = card::card_slot();
  std::lock_guard lock(slot.mutex);
  if (!card::card_is_live(slot.card) || slot.card->id != exchange) return;
  card::set_card_answer(*slot.card, change(slot.card->answer));
  card::update_answer_card(app, *slot.card);
}

}  // namespace

QuestionCard question_card(const app::AppHandle& app, std::uint64_t exchange) {
  const app::AppHandle* handle = &app;
  QuestionCard ops;
  ops.answer.append = [handle, exchange](const std::string& text) {
    change_answer(*handle, exchange, [&](const std::string& answer) { return answer + text; });
  };
  ops.answer.set_answer = [handle, exchange](const std::string& text) {
    change_answer(*handle, exchange, [&](const std::string&) { return text; });
  };
  // No text: the card finishes what it shows.
  ops.finish = [handle, exchange](std::optional<std::string> text, std::uint8_t note) {
    card::finish_answer(*handle, exchange, std::move(text), note);
  };
  ops.store_chips = [handle, exchange](std::string_view label, const std::vector<std::string>& chips,
                                      const std::vector<std::string>& targets) {
    auto& slot = card::card_slot();
    std::lock_guard lock(slot.mutex);
    if (!card::card_is_live(slot.card) || slot.card->id != exchange) return;
    slot.card->kind = std::string(label);
    slot.card->chips = kept_chip_ids(chips);
    slot.card->translate_to = targets;
    card::update_answer_card(*handle, *slot.card);
  };
  return ops;
}

QuestionCard open_question_card(const app::AppHandle& app, const std::string& question) {
  return question_card(app, card::show_answer_card(app, question));
}

void close_card_if_empty(const app::AppHandle& app) {
  bool empty = false;
  {
    auto& slot = card::card_slot();
    std::lock_guard lock(slot.mutex);
    empty = !slot.card || text::is_blank(slot.card->answer);
  }
  if (empty) card::close_answer_card(app);
}

OutcomeCode show_offline_refusal(const app::AppHandle& app, const std::string& question,
                                 const std::function<void(std::uint64_t exchange)>& offer_web_search) {
  const std::uint64_t exchange = card::show_answer_card(app, question);
  card::finish_answer(app, exchange, std::string(kOfflineRefusal), card::kNoNote);
  if (offer_web_search) offer_web_search(exchange);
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
