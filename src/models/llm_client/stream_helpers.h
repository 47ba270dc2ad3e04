// What the assistant's streamed tasks use around a request: the date sentence of a prompt, the
// conversation so far, the identity answer in the context of that conversation, and the Write
// mode's progress observer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/app_handle.h"
#include "models/llm_client/streaming.h"
#include "text/identity/identity_questions.h"

namespace vireth::llm_client {

struct ConversationTurn {
  std::string question;
  std::string answer;
  std::uint64_t value = 0;  // the request id the card keeps with the turn
  bool operator==(const ConversationTurn&) const = default;
};

// The answer card's conversation, read under the card's lock: whether a card is open or
// minimised, its earlier turns oldest first, and the pair it shows now (with whether its answer
// is final). The card lives in a later area: start-up points the source at it; until then there
// is no card.
struct CardConversation {
  bool live = false;
  std::vector<ConversationTurn> thread;
  std::optional<ConversationTurn> current;
  bool current_done = false;
};
std::function<CardConversation()>& card_conversation_source();

// The prompt with a blank line and the date sentence appended, or unchanged when it already
// holds "Today's date is " or no date sentence can be made.
std::string today_line(std::string_view prompt);

// The card's turns, plus the pair it shows when its answer (final or still coming) is not
// blank; empty when no card is open or minimised.
std::vector<ConversationTurn> conversation_snapshot();

// `cached_request_context`: the answered turns of the card's conversation, oldest first, read
// under the card's lock.
std::vector<ConversationTurn> cached_request_context();

// The identity answer for the kinds found: its long form for an opening question about the
// assistant, unless the conversation already told the long story.
std::string identity_reply_in_context(const std::optional<std::string>& question,
                                      std::span<const text::identity::IdentityQuestionKind> kinds);

// The Write mode's consumer state. `text` and `show_progress` are shared with the caller; the
// overlay shows the word count at most every 250 ms and only when it changed.
struct WriteProgress {
  struct Text {
    std::mutex mutex;
    std::string value;
  };
  std::shared_ptr<Text> text = std::make_shared<Text>();
  std::shared_ptr<std::atomic<bool>> show_progress = std::make_shared<std::atomic<bool>>(true);
  std::size_t last_count = 0;
  std::chrono::steady_clock::time_point last_shown;  // set by the caller when the request starts
};
inline constexpr std::chrono::milliseconds kProgressInterval{250};

// `write_progress_observer`: `app` must outlive the consumer.
PieceConsumer write_progress_observer(std::shared_ptr<WriteProgress> state, const app::AppHandle& app);

}  // namespace vireth::llm_client
