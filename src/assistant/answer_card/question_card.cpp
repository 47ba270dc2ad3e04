// The card operations of one question's request (see the header).
#include "assistant/answer_card/question_card.h"

#include <algorithm>
#include <mutex>

#include "assistant/answer_card/card.h"
#include "text/shape/follow_up_chips.h"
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
  // The label goes on the card without touching its web-search choice.
  ops.set_source_label = [handle, exchange](const std::string& label) {
    card::update_card_state(*handle, exchange, label, true);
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

std::vector<std::string> kept_chip_ids(const std::vector<std::string>& ids) {
  std::vector<std::string> kept;
  for (const auto& id : ids) {
    const std::string trimmed(text::trim_white_space(id));
    if (!text::shape::chip_kind_from_id(trimmed)) continue;
    if (std::find(kept.begin(), kept.end(), trimmed) == kept.end()) kept.push_back(trimmed);
  }
  return kept;
}


}  // namespace vireth::command::ask
