// What the Write command asks of the answer card: open it for a request, show an answer and a
// subject, post a notice, refresh its state, close it, and the written-entry record through
// which the card's History update takes over the row Write kept.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "assistant/answer_card/card.h"
#include "history/history_manager/answers.h"

namespace vireth::answer_card {

// The request id of the card the Write command opened last.
inline std::atomic<std::uint64_t>& written_card_request() {
  static std::atomic<std::uint64_t> id{0};
  return id;
}

// Each hook may be called from any thread. The defaults act on the card through the
// application that start-up gave the card's host (`CardHost::app`); without it they do nothing.
// Filled by no function of the program: the defaults are what it runs, since
// `command::DesktopCommands::DesktopCommands` (src/assistant/desktop_commands/desktop_commands.cpp)
// leaves `WriteServices::card` as it is. Tests set their own.
struct AnswerCardHooks {
  std::function<void(const std::string& request)> show_answer_card = [](const std::string& request) {
    if (const auto* app = card_host().app) written_card_request() = answer_card::show_answer_card(*app, request);
  };
  std::function<void(const std::string& answer)> finish_answer = [](const std::string& answer) {
    if (const auto* app = card_host().app) answer_card::finish_answer(*app, written_card_request(), answer, kNoNote);
  };
  // Sets the subject only while the card still shows `request`.
  std::function<void(const std::string& request, const std::string& subject)> set_card_subject =
      [](const std::string& request, const std::string& subject) {
        const auto* app = card_host().app;
        auto& slot = card_slot();
        std::lock_guard lock(slot.mutex);
        if (!app || !card_is_live(slot.card) || slot.card->question != request) return;
        slot.card->subject = subject;
        update_answer_card(*app, *slot.card);
      };
  // The notice (a small JSON object) goes with the card's current answer as its hint.
  std::function<void(const std::string& notice_json)> set_card_notice = [](const std::string& notice_json) {
    if (const auto* app = card_host().app) set_card_hint(*app, written_card_request(), notice_json);
  };
  // Settles the search offer of the card Write opened last; a card that shows another request
  // by now is left alone.
  std::function<void()> update_card_state = [] {
    if (const auto* app = card_host().app)
      answer_card::update_card_state(*app, written_card_request(), std::nullopt, false);
  };
  std::function<void()> close_answer_card = [] {
    if (const auto* app = card_host().app) answer_card::close_answer_card(*app);
  };
};

// `written_entry_slot`: the row Write kept last, taken once by the card's History update.
class WrittenEntrySlot {
 public:
  void store(history::WrittenReply reply) {
    std::lock_guard lock(mutex_);
    reply_ = reply;
  }
  // The reply kept, taken out of the slot (the card's History update hands it back when unused).
  std::optional<history::WrittenReply> take_reply() {
    std::lock_guard lock(mutex_);
    auto reply = reply_;
    reply_.reset();
    return reply;
  }
  // The row to update instead of adding one, when the hash matches within 15 s; empties the slot then.
  std::optional<std::int64_t> take(std::uint64_t text_hash, std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (!reply_ || !history::takes_over_written_reply(*reply_, text_hash, now)) return std::nullopt;
    const auto id = reply_->row_id;
    reply_.reset();
    return id;
  }

 private:
  std::mutex mutex_;
  std::optional<history::WrittenReply> reply_;
};

inline WrittenEntrySlot& written_entry_slot() {
  static WrittenEntrySlot slot;
  return slot;
}

}  // namespace vireth::answer_card
