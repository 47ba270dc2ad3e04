// The card's conversation in its History row, and the newest kept answer.
#include "assistant/answer_card/history_link.h"

#include "assistant/answer_card/write_card.h"
#include "history/history_manager/answer_card_state.h"
#include "history/history_manager/queries.h"

namespace vireth::answer_card {

std::optional<std::int64_t> keep_card_in_history(const history::HistoryManager* manager, const AnswerCard& card) {
  history::AnswerCard row;
  row.state = card.state == CardState::minimised ? history::AnswerCard::State::minimised : history::AnswerCard::State::open;
  if (card.history_id) row.link = {history::AnswerCardLink::Kind::row, *card.history_id};
  for (const auto& turn : card.thread)
    row.finished_turns.push_back({turn.question, turn.answer, static_cast<std::int64_t>(turn.id)});
  row.turn_on_show = history::AnswerTurn{card.question, card.answer, static_cast<std::int64_t>(card.answer_id)};
  row.answer_complete = card.done;
  row.offers_screen_look = card.notice && card.notice->kind != CardNotice::Kind::translation_not_ready;
  row.about_screen = card.from_screen;
  const auto hash = card_host().reply_hash;
  history::WrittenReplySlot written;
  if (hash) written.reply = written_entry_slot().take_reply();
  history::update_answer_entry(manager, row, written,
                               hash ? hash : +[](std::string_view) -> std::uint64_t { return 0; });
  if (written.reply) written_entry_slot().store(*written.reply);  // not taken over: still Write's
  if (row.link.kind != history::AnswerCardLink::Kind::row) return std::nullopt;
  return row.link.row_id;
}

std::optional<history::HistoryEntry> newest_kept_answer(const history::HistoryManager* manager) {
  if (!manager) return std::nullopt;
  history::HistoryPageRequest request;
  request.limit = 1;
  request.kind = "answers";
  auto page = history::load_history_page(manager->paths().database, request);
  if (!page || page->entries.empty()) return std::nullopt;
  return std::move(page->entries.front());
}

void use_history(CardHost& host, const history::HistoryManager* manager) {
  host.keep_in_history = [manager](const AnswerCard& card) { return keep_card_in_history(manager, card); };
  host.newest_answer_row = [manager] { return newest_kept_answer(manager); };
  host.history_row = [manager](std::int64_t id) -> std::optional<history::HistoryEntry> {
    if (!manager) return std::nullopt;
    auto row = history::read_history_entry(manager->paths().database, id);
    if (!row) return std::nullopt;
    return std::move(*row);
  };
}

}  // namespace vireth::answer_card
