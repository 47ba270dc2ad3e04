// Reads of the answer card's record for the card's self-tests: whether it is minimised, and its
// thread (the earlier exchanges and the current one). Each takes the card lock for the read only.
#pragma once

#include <vector>

#include "assistant/answer_card/card.h"

namespace vireth::answer_card {

inline bool card_is_minimised() {
  auto& slot = card_slot();
  std::lock_guard lock(slot.mutex);
  return slot.card && slot.card->state == CardState::minimised;
}

// The earlier exchanges, then the current question with its answer; empty without a card.
inline std::vector<CardTurn> card_thread_snapshot() {
  auto& slot = card_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.card) return {};
  std::vector<CardTurn> thread = slot.card->thread;
  thread.push_back({slot.card->question, slot.card->answer, slot.card->answer_id});
  return thread;
}

}  // namespace vireth::answer_card
