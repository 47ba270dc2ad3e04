// Stand-in for the answer card's shared state until the answer card is built: the card behind its
// lock, the card-keys and pointer-inside flags, the answer lookup, the key-result event and the
// insertion of an answer into the application in front.
#pragma once

#include <atomic>
#include <expected>
#include <thread>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/events/events.h"

namespace vireth::transcription {

enum class CardState { None, Open, Minimised, Discarded };

struct CardAnswer {
  std::string id;
  std::string text;
};

struct AnswerCard {
  bool exists = false;
  CardState state = CardState::None;
  bool done = false;  // the answer is final
  CardAnswer current;
  std::vector<CardAnswer> earlier;  // the conversation's earlier answers
  std::optional<std::chrono::steady_clock::time_point> last_interaction;
};

struct AnswerCardShared {
  std::mutex lock;
  AnswerCard card;                       // under `lock`
  std::atomic<bool> card_keys{false};    // the card has taken the keyboard
  std::atomic<bool> pointer_inside{false};
};

// The answer's text: none without an open or minimised card or an answer with that id.
inline std::optional<std::string> answer_text_for(AnswerCardShared& shared, std::string_view id) {
  std::lock_guard guard(shared.lock);
  const auto& card = shared.card;
  if (!card.exists || (card.state != CardState::Open && card.state != CardState::Minimised)) return std::nullopt;
  if (card.current.id == id) return card.current.text;
  for (const auto& answer : card.earlier)
    if (answer.id == id) return answer.text;
  return std::nullopt;
}

// "answer-card-key-result" to the window "answer_card" with [action, ok].
inline std::expected<void, std::string> emit_key_result(events::EventBus* bus, std::string_view action, bool ok) {
  if (bus == nullptr) return std::unexpected(std::string("no page host"));
  return bus->emit_to("answer_card", "answer-card-key-result", events::Payload::array({std::string(action), ok}));
}

// Inserts a text into the application in front; true when it went in.
using InsertAnswer = std::function<bool(const std::string& text)>;

// The insertion thread's body: waits 80 ms, inserts the answer and reports the outcome.
inline void insert_answer_from_key(AnswerCardShared& shared, events::EventBus* bus, const InsertAnswer& insert,
                                   const std::string& id) {
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  const auto text = answer_text_for(shared, id);
  const bool ok = text && insert && insert(*text);
  (void)emit_key_result(bus, "insert", ok);
}

}  // namespace vireth::transcription
