// Questions about the assistant itself (see the header).
#include "assistant/ask/self_questions.h"

#include <array>
#include <chrono>

#include "assistant/answer_card/model_request.h"
#include "assistant/command/write_checks.h"
#include "assistant/answer_card/ask_card.h"
#include "core/logging/log.h"
#include "models/llm_client/stream_helpers.h"
#include "text/fold/match_fold.h"
#include "text/identity/identity_answers.h"
#include "text/identity/identity_fold.h"
#include "text/identity/identity_questions.h"
#include "text/identity/identity_side.h"
#include "text/utf8_chars.h"

namespace vireth::command::ask {
namespace {

using text::identity::IdentityQuestionKind;

constexpr std::chrono::milliseconds kSorterLimit{4000};
constexpr std::uint32_t kSorterTokens = 3;

constexpr std::array<std::string_view, 13> kTechnologyWords = {
    " model ", " ai ", " llm ", " technology ", " tech ", " powers ", " power ", " built ", " based ", " runs ",
    " run ",   " engine ", " inside "};
constexpr std::array<std::string_view, 9> kKnowledgeWords = {" know ",        " knowledge ", " learn ",
                                                              " learned ",     " information ", " data ",
                                                              " smart ",       " brain ",     " memory "};

bool holds_any(const std::string& padded, auto const& words) {
  for (const auto word : words)
    if (padded.find(word) != std::string::npos) return true;
  return false;
}

std::string identity_answer_of(std::string_view question, std::vector<IdentityQuestionKind> kinds) {
  return llm_client::identity_reply_in_context(std::string(question), kinds);
}

}  // namespace

const std::string_view kSelfOrOtherInstruction =
    "You sort messages sent to an app called Vireth. Reply with exactly one word: SELF if the message asks about Vireth "
    "itself (who made, created, founded, named, built, owns, trained, coded or programmed it; which company, AI or "
    "technology is behind it; where its knowledge comes from; what it is, its age or version; or whether it is "
    "another assistant), otherwise OTHER.";

bool says_self(std::string_view reply) {
  const std::string_view start = text::trim_white_space_start(reply);
  if (start.size() < 4) return false;
  return text::lowercase_full(start.substr(0, 4)) == "self";
}

bool asks_who_you_are(std::string_view question) {
  const auto kinds = text::identity::asks_about_identity(question);
  return std::find(kinds.begin(), kinds.end(), IdentityQuestionKind::WhoAreYou) != kinds.end();
}

bool asks_to_tell_more(std::string_view question) {
  const std::string folded = " " + text::fold::fold_for_match(question) + " ";
  return folded.find(" tell me more ") != std::string::npos || text::trim_white_space(folded) == "more" ||
         folded.find(" say more ") != std::string::npos;
}

bool tells_own_story(std::string_view answer) {
  const std::string lower = text::lowercase_full(answer);
  return lower.find("vireth") != std::string::npos && lower.find("hometown") != std::string::npos;
}

bool asks_who_you_are_after_private(std::string_view question, const llm_client::ConversationTurn& last) {
  return text::identity::is_fixed_identity_reply(last.answer) && asks_who_you_are(question);
}

std::optional<std::string> answer_about_self(const command::PrepareEditor& prepare_editor, std::string_view question,
                                             const std::vector<llm_client::ConversationTurn>& turns) {
  std::optional<std::string> last_private;
  if (!turns.empty() && text::identity::is_fixed_identity_reply(turns.back().answer)) last_private = turns.back().answer;
  const auto kinds = text::identity::asks_about_identity(question);
  if (last_private && asks_who_you_are(question)) return last_private;
  if (!kinds.empty()) return identity_answer_of(question, kinds);
  if (last_private && asks_to_tell_more(question) &&
      std::none_of(turns.begin(), turns.end(), [](const auto& turn) { return tells_own_story(turn.answer); })) {
    const IdentityQuestionKind story[] = {IdentityQuestionKind::WhoAreYou};
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return text::identity::identity_reply(story, now.count(), "", false);
  }
  // "Is he married?" right after the private answer means the creator.
  if (last_private) {
    const IdentityQuestionKind about = text::identity::is_about_someone_else(question);
    if (about != IdentityQuestionKind::None) return identity_answer_of(question, {about});
  }
  if (!text::identity::is_identity_question(question)) return std::nullopt;
  const auto editor = command::check_editor_available(prepare_editor);
  if (!editor) return std::nullopt;
  const auto reply = ask_model_stream(
      kSelfOrOtherInstruction, {{"user", "Message: " + std::string(text::trim_white_space(question)) + "\nSELF or OTHER?"}},
      editor->request, kSorterTokens, kSorterLimit);
  const bool self = reply && says_self(*reply);
  VIRETH_INFO(kAskLogTarget, "Ask: identity classifier {}", self ? "self" : "other");
  if (!self) return std::nullopt;
  const std::string padded = text::identity::expand_question_contractions(question);
  const bool about_workings = holds_any(padded, kTechnologyWords) || holds_any(padded, kKnowledgeWords);
  return identity_answer_of(question, {about_workings ? IdentityQuestionKind::Knowledge : IdentityQuestionKind::Maker});
}

}  // namespace vireth::command::ask
