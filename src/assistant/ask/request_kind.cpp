// Request kind refinement (see the header).
#include "assistant/ask/request_kind.h"

#include "assistant/answer_card/card.h"
#include "text/dated/dated_facts.h"
#include "text/shape/ask_task.h"
#include "text/shape/language_questions.h"
#include "text/talk/request_kind.h"
#include "text/utf8_chars.h"

namespace vireth::command::ask {
namespace {

constexpr std::size_t kShortQuestionWords = 14;
constexpr std::size_t kLongQuestionWords = 60;

constexpr AskTaskCode task(text::talk::RequestKind kind) { return static_cast<AskTaskCode>(kind); }

}  // namespace

AskTaskCode refine_request_kind(AskTaskCode kind, std::string_view question, const KindTests& tests) {
  using text::talk::RequestKind;
  const std::size_t words = text::white_space_word_count(question);
  // Short: a few words about nothing that changes over time.
  const bool is_short = words <= kShortQuestionWords &&
                        text::dated::asks_changing_fact(question) == text::dated::ChangingFactKind::NotChanging;
  const std::string padded = " " + text::lowercase_full(question) + " ";
  if (kind == task(RequestKind::compare) || kind == task(RequestKind::chat) || kind == task(RequestKind::plan))
    return kTaskExplain;
  if (kind == task(RequestKind::live)) {
    if ((tests.asks_for_a_pick && tests.asks_for_a_pick(question)) || padded.find(" i should ") != std::string::npos)
      return task(RequestKind::advice);
    if (is_short || (tests.is_fact_question && tests.is_fact_question(question))) return kTaskFact;
  }
  if (words >= kLongQuestionWords &&
      (kind == kTaskFact || kind == task(RequestKind::howto) || kind == task(RequestKind::brainstorm) ||
       kind == task(RequestKind::advice) || kind == task(RequestKind::recommend) || kind == task(RequestKind::support)))
    return kTaskExplain;
  return kind;
}

std::optional<std::string> card_kind_label() {
  auto& slot = answer_card::card_slot();
  std::lock_guard lock(slot.mutex);
  if (!answer_card::card_is_live(slot.card) || !slot.card->kind) return std::nullopt;
  return slot.card->kind;
}

AskTaskCode kind_from_label(const std::optional<std::string>& label) {
  if (!label) return kNoTask;
  const auto kind = text::shape::answer_kind_from_name(*label);
  return kind ? task(*kind) : kNoTask;
}

AskTaskCode follow_up_kind(std::string_view question, AskTaskCode previous) {
  std::optional<text::shape::AskTask> before;
  if (previous < kNoTask) before = static_cast<text::shape::AskTask>(previous);
  if (const auto kind = text::shape::follow_up_task_kind(question, before)) return task(*kind);
  return task(text::talk::classify_request_kind(question));
}

}  // namespace vireth::command::ask
