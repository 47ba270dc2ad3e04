// The card's conversation as the language-model requests read it, and the start-up step that
// points them at the card.
#pragma once

#include "assistant/answer_card/card.h"
#include "models/llm_client/stream_helpers.h"

namespace vireth::answer_card {

inline llm_client::CardConversation card_conversation() {
  llm_client::CardConversation out;
  auto& slot = card_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.card) return out;
  out.live = card_is_live(slot.card);
  for (const auto& turn : slot.card->thread) out.thread.push_back({turn.question, turn.answer, turn.id});
  out.current = llm_client::ConversationTurn{slot.card->question, slot.card->answer, slot.card->answer_id};
  out.current_done = slot.card->done;
  return out;
}

inline void use_card_conversation() { llm_client::card_conversation_source() = card_conversation; }

}  // namespace vireth::answer_card
