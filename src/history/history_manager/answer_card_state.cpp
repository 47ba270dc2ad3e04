// Keeping the answer card's conversation in its history row.
#include "history/history_manager/answer_card_state.h"

#include "core/logging/log.h"
#include "core/strings/strings.h"
#include "history/history_manager/log_target.h"

namespace vireth::history {
namespace {

AnswerCardLink insert_row(const HistoryManager& manager, const std::string& origin, const std::string& request,
                          const std::string& answer, const std::string& thread) {
  auto saved = save_answer_entry(manager, origin, request, answer, thread);
  if (!saved) {
    VIRETH_INFO(kAnswerCardLogTarget, "Answer card: not kept in History ({})", saved.error());
    return {};
  }
  return {AnswerCardLink::Kind::row, saved->id};
}

}  // namespace

std::vector<AnswerTurn> answer_thread_snapshot(const AnswerCard& card) {
  auto turns = card.finished_turns;
  if (card.turn_on_show && card.answer_complete && !card.offers_screen_look &&
      !strings::trim(card.turn_on_show->answer).empty()) {
    turns.push_back(*card.turn_on_show);
  }
  return turns;
}

void update_answer_entry(const HistoryManager* manager, AnswerCard& card, WrittenReplySlot& written,
                         std::uint64_t (*text_hash)(std::string_view)) {
  std::string origin, request, answer, thread;
  std::int64_t first_sequence = 0;
  AnswerCardLink link;
  {
    std::lock_guard lock(card.mutex);
    if (card.link.kind == AnswerCardLink::Kind::closed ||
        (card.state != AnswerCard::State::open && card.state != AnswerCard::State::minimised)) {
      return;
    }
    const auto turns = answer_thread_snapshot(card);
    if (turns.empty()) return;
    origin = card.about_screen ? "screen" : "answer";
    request = turns.front().question;
    answer = turns.back().answer;
    thread = answer_thread_text(turns);
    first_sequence = turns.front().sequence;
    link = card.link;
  }
  if (!manager) return;

  std::optional<std::int64_t> row;
  if (link.kind == AnswerCardLink::Kind::row) {
    row = link.row_id;
  } else {
    std::lock_guard lock(written.mutex);
    if (written.reply &&
        takes_over_written_reply(*written.reply, text_hash(answer), std::chrono::steady_clock::now())) {
      row = written.reply->row_id;
      written.reply.reset();
    }
  }

  AnswerCardLink result;
  if (row) {
    auto updated = update_answer_row(*manager, *row, origin, answer, thread);
    if (!updated) {
      VIRETH_WARN(kAnswerCardLogTarget, "Answer card: the History row was not updated: {}", updated.error());
      result = {AnswerCardLink::Kind::row, *row};
    } else if (!*updated) {
      result = insert_row(*manager, origin, request, answer, thread);
    } else {
      result = {AnswerCardLink::Kind::row, *row};
    }
  } else {
    result = insert_row(*manager, origin, request, answer, thread);
  }

  std::lock_guard lock(card.mutex);
  if (card.link.kind == AnswerCardLink::Kind::closed) return;
  const auto now_turns = answer_thread_snapshot(card);
  if (!now_turns.empty() && now_turns.front().sequence == first_sequence) card.link = result;
}

}  // namespace vireth::history
