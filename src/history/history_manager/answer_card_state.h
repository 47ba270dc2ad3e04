// The answer card's conversation as History keeps it, and the Write command's last kept reply:
// the fields through which the card's conversation becomes one history row. The card lives in a
// later area and fills this record from its own (assistant/answer_card/history_link.h).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "history/history_manager/answers.h"

namespace vireth::history {

// The card's History link: none yet, a row id, or closed (the card has been closed).
struct AnswerCardLink {
  enum class Kind { none_yet, row, closed };
  Kind kind = Kind::none_yet;
  std::int64_t row_id = 0;
};

struct AnswerCard {
  enum class State { hidden, open, minimised };
  std::mutex mutex;  // guards every field below
  State state = State::hidden;
  AnswerCardLink link;
  std::vector<AnswerTurn> finished_turns;
  std::optional<AnswerTurn> turn_on_show;
  bool answer_complete = false;
  bool offers_screen_look = false;  // the card offers "Look at my screen" instead of an answer
  bool about_screen = false;
};

struct WrittenReplySlot {
  std::mutex mutex;
  std::optional<WrittenReply> reply;
};

// The turns of the card's conversation; the card's lock must be held.
std::vector<AnswerTurn> answer_thread_snapshot(const AnswerCard& card);

// After an answer settled: keeps the card's conversation in its one history row (updating it,
// taking over a just-written reply, or inserting a new row) and stores the link. Failures end
// in log lines. `text_hash` is the Write command's hash of a reply text.
void update_answer_entry(const HistoryManager* manager, AnswerCard& card, WrittenReplySlot& written,
                         std::uint64_t (*text_hash)(std::string_view));

}  // namespace vireth::history
