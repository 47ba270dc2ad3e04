// Helpers of the assistant's streamed tasks (see the header).
#include "models/llm_client/stream_helpers.h"

#include <ctime>

#include "core/strings/strings.h"
#include "models/llm_client/local_date.h"
#include "text/about/identity_facts.h"
#include "text/dated/dated_facts.h"
#include "text/identity/identity_answers.h"
#include "text/identity/identity_fold.h"
#include "models/llm_client/overlay_working.h"
#include "text/utf8_chars.h"

namespace vireth::llm_client {
namespace {

constexpr std::string_view kDateSentence = "Today's date is ";

}  // namespace

std::string today_line(std::string_view prompt) {
  const std::string sentence = text::dated::format_date_words(answers::today_ymd());
  if (sentence.empty() || prompt.find(kDateSentence) != std::string_view::npos) return std::string(prompt);
  return std::string(prompt) + "\n\n" + sentence;
}

std::function<CardConversation()>& card_conversation_source() {
  static std::function<CardConversation()> source = [] { return CardConversation{}; };
  return source;
}

std::vector<ConversationTurn> conversation_snapshot() {
  auto card = card_conversation_source()();
  if (!card.live) return {};
  auto turns = std::move(card.thread);
  if (card.current && !strings::trim(card.current->answer).empty()) turns.push_back(std::move(*card.current));
  return turns;
}

std::vector<ConversationTurn> cached_request_context() {
  auto card = card_conversation_source()();
  auto turns = std::move(card.thread);
  if (card.current && card.current_done && !strings::trim(card.current->answer).empty())
    turns.push_back(std::move(*card.current));
  return turns;
}

std::string identity_reply_in_context(const std::optional<std::string>& question,
                                      std::span<const text::identity::IdentityQuestionKind> kinds) {
  static constexpr std::string_view kOpeners[] = {
      " who are you ",         " who r u ",            " who are u ",  " tell me about yourself ", " tell me about you ",
      " introduce yourself ",  " tell me more ",       " your story ", " tell me your story ",     " who you are "};
  // The long story was told when an earlier answer holds the maker story up to its launch words.
  const std::string story = text::about::identity_fact("maker");
  const std::string_view story_head = std::string_view(story).substr(0, story.find("{launch}"));
  bool told = false;
  if (card_conversation_source()().live && !story_head.empty())
    for (const auto& turn : conversation_snapshot())
      if (turn.answer.find(story_head) != std::string::npos) told = true;
  bool short_form = told;
  if (!told && question) {
    const std::string folded = text::identity::expand_question_contractions(*question);
    short_form = true;
    for (auto opener : kOpeners)
      if (folded.find(opener) != std::string::npos) short_form = false;
  }
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  return text::identity::identity_reply(kinds, now, VIRETH_VERSION, short_form);
}

PieceConsumer write_progress_observer(std::shared_ptr<WriteProgress> state, const app::AppHandle& app) {
  return [state, &app](const std::string& piece) {
    std::size_t count;
    {
      std::lock_guard lock(state->text->mutex);
      state->text->value += piece;
      count = text::white_space_word_count(state->text->value);
    }
    const auto now = std::chrono::steady_clock::now();
    if (state->show_progress->load() && count != state->last_count && now - state->last_shown >= kProgressInterval) {
      state->last_shown = now;
      state->last_count = count;
      overlay::overlay_command_working(app, "writing", count);
    }
  };
}

}  // namespace vireth::llm_client
