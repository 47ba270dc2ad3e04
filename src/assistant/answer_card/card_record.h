// Minimal form of the answer card's shared record and of the Ask services the voice commands call:
// the card's one process-wide record under one lock (whether a card exists, its state, its
// question, answer and notice), the Ask page's two flags and the request it opens on, and
// screen reading answered without a card window. The answer card code replaces this file in place.
//
// Thread rules: the record's lock is held only to copy or change the record; `update_answer_card`
// is called with it held. The flags are atomics.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/app/app_handle.h"

namespace vireth::answer_card {

inline constexpr std::uint8_t kCardClosed = 0;
inline constexpr std::uint8_t kCardOpen = 1;
inline constexpr std::uint8_t kCardMinimised = 2;
inline constexpr std::uint8_t kCardDiscarded = 3;

// Where the text a question is about came from.
enum class HighlightSource : std::uint8_t { Selection, LastDictation };
struct AskHighlight {
  std::string text;
  HighlightSource source = HighlightSource::Selection;
  bool operator==(const AskHighlight&) const = default;
};

struct AnswerCardRecord {
  bool exists = false;
  std::uint8_t state = kCardClosed;
  std::uint64_t exchange = 0;
  std::string question;
  std::optional<AskHighlight> highlight;
  std::optional<std::string> answer;
  std::uint8_t answer_kind = 0;
  std::optional<std::string> notice;
  std::optional<std::chrono::steady_clock::time_point> notice_time;
};

struct AnswerCard {
  std::mutex mutex;
  AnswerCardRecord record;  // guarded by mutex
  std::uint64_t next_exchange = 1;
};

inline AnswerCard& answer_card() {
  static AnswerCard card;
  return card;
}

inline constexpr const char* card_state_name(std::uint8_t state) {
  return state == kCardOpen ? "open" : state == kCardMinimised ? "minimised" : "discarded";
}

// Sends the card's state to its window; the caller holds the card lock. A card that is not shown
// sends nothing.
inline void update_answer_card(const app::AppHandle& app, const AnswerCardRecord& record) {
  if (!record.exists || record.state == kCardClosed) return;
  (void)app.emit_to("answer_card", "answer-card-state", card_state_name(record.state));
}

inline void close_answer_card(const app::AppHandle& app) {
  {
    auto& card = answer_card();
    std::lock_guard lock(card.mutex);
    card.record = {};
  }
  (void)app.emit_to("answer_card", "answer-card-keys", false);
}

// Opens the card for `question`; gives the exchange's identity.
inline std::uint64_t show_answer_card(const app::AppHandle& app, std::string question,
                                      std::optional<AskHighlight> highlight = std::nullopt) {
  auto& card = answer_card();
  std::lock_guard lock(card.mutex);
  card.record = {};
  card.record.exists = true;
  card.record.state = kCardOpen;
  card.record.exchange = card.next_exchange++;
  card.record.question = std::move(question);
  card.record.highlight = std::move(highlight);
  update_answer_card(app, card.record);
  return card.record.exchange;
}

// Sets the answer of the card's current exchange; ignored for another exchange.
inline void finish_answer(const app::AppHandle& app, std::uint64_t exchange, std::string answer, std::uint8_t kind) {
  auto& card = answer_card();
  std::lock_guard lock(card.mutex);
  if (!card.record.exists || card.record.exchange != exchange) return;
  card.record.answer = std::move(answer);
  card.record.answer_kind = kind;
  update_answer_card(app, card.record);
}

// The Ask page's flags: its microphone was pressed (listening), and the page is open.
struct AskPageFlags {
  std::atomic<bool> listening{false};
  std::atomic<bool> open{false};
};
inline AskPageFlags& ask_page_flags() {
  static AskPageFlags flags;
  return flags;
}

// What the Ask page was last asked to open on: its question and the text handed over with it.
// This build has no Ask page to show; the request waits here for the page to take it.
struct AskPageRequest {
  std::string question;
  std::optional<std::string> text;
  bool operator==(const AskPageRequest&) const = default;
};
struct AskPageOpening {
  std::mutex mutex;
  std::optional<AskPageRequest> request;  // guarded by mutex
};
inline AskPageOpening& ask_page_opening() {
  static AskPageOpening opening;
  return opening;
}

// A translation the Ask page is to make: the language and the text.
struct AskTranslation {
  std::string language;
  std::string text;
};

// Opens the Ask page on "Translate into {language}" with the text, or, with no translation, on
// "Look at my screen".
inline void open_ask_page(const app::AppHandle&, std::optional<AskTranslation> translation) {
  AskPageRequest request;
  if (translation) {
    request.question = "Translate into " + translation->language;
    request.text = std::move(translation->text);
  } else {
    request.question = "Look at my screen";
  }
  auto& opening = ask_page_opening();
  std::lock_guard lock(opening.mutex);
  opening.request = std::move(request);
}

// The outcome code of screen reading in this build.
inline constexpr std::uint8_t kScreenNothing = 48;

// Screen reading is not part of this build: nothing is read.
inline std::uint8_t read_screen(const app::AppHandle&, bool /*copy*/) { return kScreenNothing; }

}  // namespace vireth::answer_card
