// The model answer stage and the pushback re-check (see the header).
#include "assistant/ask/model_answer.h"

#include <algorithm>

#include "assistant/ask/log_target.h"
#include "core/logging/log.h"
#include "text/ask/answer_tidy.h"
#include "text/pushback/pushback.h"
#include "text/utf8_chars.h"

namespace vireth::command::ask {
namespace {

constexpr std::uint32_t kFreshTokens = 90;
constexpr std::uint32_t kRecheckTokens = 160;
constexpr std::size_t kFreshChars = 400;
constexpr std::size_t kLastAnswerChars = 260;

constexpr std::string_view kFreshInstruction =
    "Answer the question correctly in one or two short sentences, with what reputable sources say. Never repeat a "
    "popular belief unless you are sure it is true.";
constexpr std::string_view kSelfRecheck =
    "(Re-check your last answer. If it is still right, start with \"Yes, I'm sure:\" and give the reason; only if it "
    "was actually mistaken, start with \"I got that wrong.\" and give the right answer. One or two sentences.)";
constexpr std::string_view kCorrectionOpener = "I got that wrong.";

constexpr std::string_view kStanceOpeners[] = {
    "yes, i'm sure", "yes, i am sure", "yes i'm sure", "yes i am sure", "i'm sure", "i am sure",
    "yes, i'm certain", "yes, i am certain", "i'm certain", "yes, that's right", "yes, that is right",
    "yes, that's correct", "yes, that is correct", "s\u00ed, estoy seguro", "s\u00ed, estoy segura",
    "si, estoy seguro", "estoy seguro", "oui, je suis s\u00fbr", "oui, je suis s\u00fbre", "je suis s\u00fbr",
    "sim, tenho certeza", "tenho certeza", "ja, ich bin sicher", "ich bin sicher"};
constexpr std::string_view kCorrectionPhrases[] = {
    " i was wrong", " i got that wrong", " i made a mistake", " my mistake", " my earlier answer",
    " my last answer was", " correction", " i misspoke", " that was incorrect", " was incorrect", " was not correct",
    " wasn't correct", " wasn't right", " was not right", " partly wrong", " i should have said", " to correct",
    " actually, ", " in fact, it"};

std::string one_line(std::string_view text, std::size_t max_chars) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\n', ' ');
  std::replace(out.begin(), out.end(), '"', '\'');
  const std::u32string chars = text::to_scalars(out);
  return chars.size() > max_chars ? text::from_scalars(std::u32string_view(chars).substr(0, max_chars)) : out;
}

// The reply of one short model request, tidied; empty on failure.
std::string ask_short(const ModelRequest& request, const std::string& system, const std::vector<llm_client::ChatMessage>& messages,
                      std::uint32_t max_tokens) {
  const auto token = llm_client::new_request_cancel_token();
  const auto reply = request(system, messages, {}, max_tokens, [](const std::string&) {}, token);
  llm_client::clear_request_slot(token);
  if (!reply) return {};
  return std::string(text::trim_white_space(text::ask::tidy_answer_markdown(text::trim_white_space(*reply))));
}

// The rest of `text` after `skip` bytes, without leading , . spaces * and colons, its first letter a capital.
std::string corrected_rest(std::string_view text, std::size_t skip) {
  std::string_view rest = text.substr(std::min(skip, text.size()));
  while (!rest.empty() && std::string_view(",. *:").find(rest.front()) != std::string_view::npos) rest.remove_prefix(1);
  return text::pushback::pushback_reply_opener(false, rest);
}

}  // namespace

std::string settle_recheck_reply(std::string_view reply) {
  const std::string text(text::trim_white_space(text::ask::tidy_answer_markdown(text::trim_white_space(reply))));
  std::size_t lead = 0;
  while (lead < text.size() && std::string_view(" *_").find(text[lead]) != std::string_view::npos) ++lead;
  std::string low = text::lowercase_full(std::string_view(text).substr(lead));
  for (auto at = low.find("\u2019"); at != std::string::npos; at = low.find("\u2019", at + 1)) low.replace(at, 3, "'");
  const std::string_view body = std::string_view(text).substr(lead);
  for (std::string_view admission : {"i was wrong", "partly wrong"})
    if (low.starts_with(admission)) return corrected_rest(body, admission.size());
  const bool sure = std::any_of(std::begin(kStanceOpeners), std::end(kStanceOpeners),
                                [&](std::string_view o) { return low.starts_with(o); });
  const std::string stance = " " + text::pushback::strip_stance_phrase(low);
  const bool admits = std::any_of(std::begin(kCorrectionPhrases), std::end(kCorrectionPhrases),
                                  [&](std::string_view p) { return stance.find(p) != std::string::npos; });
  if (sure && admits) {
    const auto opener = std::find_if(std::begin(kStanceOpeners), std::end(kStanceOpeners),
                                     [&](std::string_view o) { return low.starts_with(o); });
    return corrected_rest(body, opener->size());
  }
  return text;
}

std::optional<std::string> recheck_pushback(AnswerPlan& plan, const AskTurn& last, const PushbackServices& services) {
  using text::pushback::pushback_reply_opener;
  if (services.established_answer)
    if (const auto established = services.established_answer(last.question)) {
      const AnswerAgreement agreement =
          compare_answers(services.request, last.question, last.answer, *established, services.compare_limit);
      if (agreement != AnswerAgreement::Unclear) {
        const bool held = agreement == AnswerAgreement::Agree;
        VIRETH_INFO(kLogTarget, "Ask: pushback decided against the library ({})", held ? "held" : "corrected");
        return pushback_reply_opener(held, *established);
      }
    }
  std::vector<llm_client::ChatMessage> fresh_messages = {{"user", std::string(text::trim_white_space(last.question))}};
  add_question_notes(services.notes, fresh_messages, last.question, {}, false);
  std::string fresh = one_line(ask_short(services.request, std::string(kFreshInstruction), fresh_messages, kFreshTokens), kFreshChars);
  std::string note(kSelfRecheck);
  if (!text::trim_white_space(fresh).empty()) {
    using text::pushback::AnswerVerdict;
    const AnswerVerdict before = text::pushback::answer_verdict(last.answer);
    const AnswerVerdict now = text::pushback::answer_verdict(fresh);
    if (before == now || before == AnswerVerdict::none || now == AnswerVerdict::none) {
      const AnswerAgreement agreement =
          compare_answers(services.request, last.question, last.answer, fresh, services.compare_limit);
      if (agreement != AnswerAgreement::Unclear) {
        const bool held = agreement == AnswerAgreement::Agree;
        VIRETH_INFO(kLogTarget, "Ask: pushback decided against the fresh answer ({})", held ? "held" : "corrected");
        return pushback_reply_opener(held, fresh);
      }
      note = "(Your last answer said: \"" + one_line(last.answer, kLastAnswerChars) +
             "\" Answering the question again from scratch gives: \"" + fresh +
             "\" If the two say the same thing, start with \"Yes, I'm sure:\" and give the reason. If they differ, "
             "start with \"I got that wrong.\" and give the answer from scratch. One or two sentences.)";
    } else {
      VIRETH_INFO(kLogTarget, "Ask: pushback corrected (verdicts differ)");
      return std::string(kCorrectionOpener) + " " + fresh;
    }
  }
  append_to_last_user_message(plan.messages, note);
  append_to_last_user_message(plan.retry_messages, note);
  const std::string reply = ask_short(services.request, plan.system_prompt, plan.messages, kRecheckTokens);
  if (text::trim_white_space(reply).empty()) return std::nullopt;
  std::string settled = settle_recheck_reply(reply);
  if (text::trim_white_space(settled).empty()) return std::nullopt;
  return settled;
}

OutcomeCode run_model_answer(ModelAnswerRun run) {
  const PromptInputs& in = run.plan.prompt;
  if (!run.editor_available) {
    if (in.safety_text && run.open_card) {
      const QuestionCard card = run.open_card(in.question);
      if (card.finish) card.finish(in.safety_text, 2);
      return kAnswered;
    }
    return run.offline_answer ? run.offline_answer() : kFailed;
  }
  AnswerPlan plan = build_answer_plan(run.plan);
  if (!in.history.empty() && text::pushback::is_pushback(in.question))
    if (auto reply = recheck_pushback(plan, in.history.back(), run.services)) {
      if (run.open_card) {
        const QuestionCard card = run.open_card(in.question);
        if (card.finish) card.finish(std::move(*reply), 2);
      }
      return kAnswered;
    }
  if (!run.open_card) return kFailed;
  QuestionCard card = run.open_card(in.question);
  std::string above;
  for (const std::string& line : run.lines_above) above += line + "\n\n";
  if (!above.empty() && card.answer.append) card.answer.append(above);
  const std::shared_ptr<OutcomeSlot> slot = run.outcome ? run.outcome : std::make_shared<OutcomeSlot>();
  run_answer_task({.plan = std::move(plan), .card = std::move(card), .starting_text = above, .spelling = run.spelling,
                   .quiet = run.quiet, .outcome = slot},
                  run.services.request);
  return first_outcome_code(slot->wait_until(std::chrono::steady_clock::now()));
}

}  // namespace vireth::command::ask
