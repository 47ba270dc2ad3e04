// The card operations of one question's request over the answer card's shared record: appending
// streamed text, putting the answer back, finishing it, storing its follow-up chips, and closing a
// card that shows nothing; the chip ids the card keeps.
//
// Thread rules: every operation takes the card lock for its own change only; nothing here waits
// or does window work under it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/app_handle.h"

namespace vireth::command::ask {

// The answer card's side of a stream, for one card request: append to the request's answer, and
// set its answer (both do nothing once the card shows another request or is not shown). Filled
// by `question_card` in question_card.cpp, for the Ask model stages.
struct CardAnswerOps {
  std::function<void(const std::string& text)> append;
  std::function<void(const std::string& text)> set_answer;
};

// The card operations of one question's request (each does nothing once the card shows another
// request or is not shown). Filled by `question_card` in question_card.cpp.
struct QuestionCard {
  CardAnswerOps answer;
  // Finishes the answer with the text (none: the card keeps what it shows) and its note level.
  std::function<void(std::optional<std::string> text, std::uint8_t note_level)> finish;
  std::function<void(const std::string& label)> set_source_label;
  // Stores the follow-up chips (kind label, chip names, translation targets) while the card
  // still shows this request.
  std::function<void(std::string_view label, const std::vector<std::string>& chips,
                     const std::vector<std::string>& targets)>
      store_chips;
};

// The operations for the card request `exchange`; each does nothing once the card shows another
// request or is neither open nor minimised.
QuestionCard question_card(const app::AppHandle& app, std::uint64_t exchange);

// Opens the card for the question and gives the operations for its request.
QuestionCard open_question_card(const app::AppHandle& app, const std::string& question);

// Closes the card when there is none or its answer is blank (a failed or stopped answer that
// showed nothing).
void close_card_if_empty(const app::AppHandle& app);

// The chip ids the card keeps: trimmed, known kinds, each once.
std::vector<std::string> kept_chip_ids(const std::vector<std::string>& ids);

}  // namespace vireth::command::ask
