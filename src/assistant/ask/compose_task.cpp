// The compose answer task (see the header).
#include "assistant/ask/compose_task.h"

#include <set>

#include "assistant/ask/answer_finish.h"
#include "assistant/ask/humour.h"
#include "assistant/ask/answer_instructions.h"
#include "assistant/ask/log_target.h"
#include "assistant/ask/question_shape.h"
#include "core/logging/log.h"
#include "text/shape/answer_shape.h"
#include "text/talk/request_kind.h"
#include "text/utf8_chars.h"

namespace vireth::command::ask {
namespace {

constexpr double kToldLikeness = 0.7;
constexpr std::size_t kToldMinWords = 3;  // a smaller word set must have more words than this

std::string_view kind_label(OptionalKind kind) { return kind ? text::talk::request_kind_label(*kind) : "none"; }

AskTask kind_or_none(OptionalKind kind) { return kind.value_or(static_cast<AskTask>(text::talk::kNoRequestKind)); }

GatedAnswer ask_once(const AnswerRequest& request, const AnswerChecks& checks, StreamSink& sink,
                     const ComposeServices& services, const std::string& system) {
  const std::vector<llm_client::ChatMessage> messages = request.messages;  // a fresh copy for each request
  return gated_request(checks, sink, [&](const llm_client::PieceConsumer& consumer, const llm_client::RequestCancelToken& token) {
    return services.request(system, messages, {}, request.max_tokens, consumer, token);
  });
}

std::set<std::string> word_set(std::string_view text) {
  std::set<std::string> words;
  for (std::string_view word : white_space_words(text)) words.insert(text::lowercase_full(word));
  return words;
}

}  // namespace

AnswerChecks compose_checks(const AnswerRequest& request) {
  return {.question = request.question,
          .has_context = false,
          .answer_in_english = request.language == "English" && request.kind != AskTask::translate,
          .check_topic = false,
          .check_number = false,
          .identity_question = request.identity_question,
          .humour = request.kind == AskTask::joke || request.kind == AskTask::pun || request.kind == AskTask::riddle};
}

std::optional<std::uint32_t> told_bank_joke(std::string_view answer, std::span<const HumourEntry> bank) {
  const std::set<std::string> said = word_set(answer);
  std::optional<std::uint32_t> best;
  double best_likeness = 0;
  for (const HumourEntry& entry : bank) {
    const std::set<std::string> joke = word_set(entry.text);
    const std::size_t smaller = std::min(said.size(), joke.size());
    if (smaller <= kToldMinWords) continue;
    std::size_t shared = 0;
    for (const std::string& w : joke) shared += said.count(w);
    const double likeness = static_cast<double>(shared) / static_cast<double>(smaller);
    if (likeness > best_likeness) {
      best_likeness = likeness;
      best = entry.id;
    }
  }
  if (best_likeness < kToldLikeness) return std::nullopt;
  return best;
}

EditorAnswer answer_with_editor(const app::AppHandle& app, const AnswerRequest& request, StreamSink& sink,
                                const ComposeServices& services) {
  const AnswerChecks checks = compose_checks(request);
  const std::string strong = request.retry_prompt.value_or(strong_prompt(request.answer_prompt, kind_or_none(request.kind)));
  const std::string_view label = kind_label(request.kind);
  const auto end_of = [](const GatedAnswer& a) -> std::optional<TaskEnd> {
    if (a.end == GatedAnswer::End::stopped) return TaskEnd::stopped;
    if (a.end == GatedAnswer::End::failed) return TaskEnd::failed;
    return std::nullopt;
  };
  EditorAnswer result;
  const GatedAnswer first = ask_once(request, checks, sink, services, request.answer_prompt);
  if (auto end = end_of(first)) return {*end, false, false};
  std::string answer = first.text;
  if (first.end == GatedAnswer::End::problem) {
    VIRETH_INFO(kLogTarget, "Ask: shape {} failed the check ({}); asked once more", label, answer_problem_name(first.problem));
    const GatedAnswer retry =
        ask_once(request, checks, sink, services, strong + retry_instruction(first.problem, request.kind, request.language));
    if (auto end = end_of(retry)) return {*end, true, false};
    result.retried = true;
    answer = retry.text;
    if (retry.end == GatedAnswer::End::problem) {
      const bool first_minor = is_minor_problem(first.problem), second_minor = is_minor_problem(retry.problem);
      if (first_minor || second_minor) {
        answer = first_minor && second_minor ? pick_better_answer(checks, first.text, retry.text)
                 : first_minor              ? first.text
                                            : retry.text;
        VIRETH_INFO(kLogTarget, "Ask: shape {} failed the check again ({}); shown anyway", label,
                    answer_problem_name(retry.problem));
        sink.reset_streamed_text();
        sink.push_streamed_text(answer);
      } else {
        VIRETH_INFO(kLogTarget, "Ask: shape {} failed the check again ({}); safe answer", label,
                    answer_problem_name(retry.problem));
        std::string safe = fixed_safe_answer(request.question, first.problem, retry.problem)
                               .value_or(offline_fallback_answer(app, request));
        return {std::move(safe), true, true};
      }
    }
  }
  if (text::is_blank(answer)) return {TaskEnd::failed, result.retried, false};
  if (request.humour && request.humour->joke_check && services.clean_joke_reply &&
      !services.clean_joke_reply(answer, request.humour->recent)) {
    VIRETH_INFO(kLogTarget, "Ask: shape {} failed the joke check", label);
    bool settled = false;
    if (!result.retried) {
      TimingSink quiet(std::chrono::steady_clock::now());
      const GatedAnswer again = ask_once(request, checks, quiet, services, strong);
      if (again.end == GatedAnswer::End::stopped) return {TaskEnd::stopped, true, false};
      if (again.end == GatedAnswer::End::passed && services.clean_joke_reply(again.text, request.humour->recent)) {
        answer = again.text;
        settled = true;
      }
    }
    if (!settled) {
      const HumourList& humour = *request.humour;
      if (auto joke = vireth::command::ask::joke_from_bank(app, vireth::command::ask::JokeRequest{humour.label, humour.region, humour.subject}, true)) {
        answer = std::move(*joke);
        result.fallback = true;
      }
    }
    result.retried = true;
  }
  if (request.humour && services.mark_told)
    if (const auto told = told_bank_joke(answer, services.humour_bank)) services.mark_told(*told);
  result.outcome = std::move(answer);
  return result;
}

void ask_answer_task(const app::AppHandle& app, AnswerRequest request, QuestionCard card,
                     std::shared_ptr<OutcomeSlot> outcome, const ComposeServices& services) {
  const auto start = std::chrono::steady_clock::now();
  const auto send = [&outcome](std::optional<OutcomeCode> code) {
    if (outcome) outcome->send(code);
  };
  CardStreamSink sink(card.answer, request.starting_text, start, [&send] { send(std::nullopt); });
  EditorAnswer answer = answer_with_editor(app, request, sink, services);
  if (const auto* end = std::get_if<TaskEnd>(&answer.outcome)) {
    if (*end == TaskEnd::stopped) VIRETH_INFO(kLogTarget, "Ask: stopped by the user");
    const bool nothing_shown = sink.take_first_words();
    if (nothing_shown) send(*end == TaskEnd::stopped ? kCancelled : kFailed);
    if (card.finish) {
      if (request.fallback_text)
        card.finish(request.fallback_text, 2);
      else
        card.finish(nothing_shown ? std::optional<std::string>(std::string()) : std::nullopt, 2);
    }
  } else {
    const std::string& text = std::get<std::string>(answer.outcome);
    AskShapeContext shape;
    shape.question = request.question;
    shape.task_kind = request.kind;
    shape.spelling_style = request.american ? english_style::EnglishVariety::American : english_style::EnglishVariety::British;
    shape.answer_mode = request.changing_fact ? 1 : 0;
    shape.user_name = request.user_name;
    const std::string shaped = shape_ask_answer(shape, text, false).text;
    const std::uint8_t note = answer.fallback ? 2 : request.note_kind;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    VIRETH_INFO(kLogTarget, "Ask: shape {} answered, {} words in {} ms (retried {}, fallback {})",
                kind_label(request.kind), text::white_space_word_count(shaped), ms.count(), answer.retried ? "yes" : "no",
                answer.fallback ? "yes" : "no");
    if (sink.take_first_words()) send(text::is_blank(shaped) ? std::optional<OutcomeCode>(kFailed) : std::nullopt);
    if (card.finish) card.finish(with_answer_notes(shaped, answer_notes(request.question)), note);
    if (request.kind) set_answer_chips(card, *request.kind, request.language);
  }
  if (outcome) outcome->close();
}

OutcomeCode wait_first_outcome(OutcomeSlot& slot, bool keep_card, const std::function<void()>& close_if_empty,
                               std::chrono::steady_clock::duration wait) {
  const OutcomeSlot::Wait got = slot.wait_until(std::chrono::steady_clock::now() + wait);
  const OutcomeCode code = first_outcome_code(got);
  const bool from_task = got.how == OutcomeSlot::Received::value && got.outcome.has_value();
  if (from_task && !keep_card && close_if_empty) close_if_empty();
  return code;
}

}  // namespace vireth::command::ask
