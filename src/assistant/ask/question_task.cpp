// The answer task of a question (see the header).
#include "assistant/ask/question_task.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "assistant/ask/answer_instructions.h"
#include "assistant/ask/log_target.h"
#include "core/logging/log.h"
#include "text/ask/answer_tidy.h"
#include "text/ask/hedges.h"
#include "text/shape/follow_up_chips.h"
#include "text/spelling_style.h"
#include "text/utf8_chars.h"

namespace vireth::command::ask {
namespace {

GatedAnswer checked_request(const AnswerPlan& plan, StreamSink& sink, const ModelRequest& request,
                            const std::string& system, const std::vector<llm_client::ChatMessage>& messages,
                            const std::vector<std::string>& images) {
  return gated_request(plan_checks(plan), sink,
                       [&](const llm_client::PieceConsumer& consumer, const llm_client::RequestCancelToken& token) {
                         return request(system, messages, images, plan.max_tokens, consumer, token);
                       });
}

bool ascii_equal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<TaskEnd> end_of(const GatedAnswer& answer) {
  if (answer.end == GatedAnswer::End::stopped) return TaskEnd::stopped;
  if (answer.end == GatedAnswer::End::failed) return TaskEnd::failed;
  return std::nullopt;
}

}  // namespace

std::variant<CheckedAnswer, TaskEnd> ask_and_check(const AnswerPlan& plan, StreamSink& sink, const ModelRequest& request) {
  const GatedAnswer first = checked_request(plan, sink, request, plan.system_prompt, plan.messages, plan.images);
  if (auto end = end_of(first)) return *end;
  if (first.end == GatedAnswer::End::passed) return CheckedAnswer{first.text, false};
  const std::uint8_t p = first.problem;
  VIRETH_INFO(kLogTarget, "Ask: the answer failed the check ({}); asked once more{}", answer_problem_name(p),
              plan.has_context && !plan.context_attached ? " without the given text" : "");
  const std::string retry_system = plan.retry_prompt + retry_instruction(p, plan.kind, plan.language);
  const GatedAnswer retry = checked_request(plan, sink, request, retry_system, plan.retry_messages, plan.retry_images);
  if (auto end = end_of(retry)) return *end;
  if (retry.end == GatedAnswer::End::passed) return CheckedAnswer{retry.text, false};
  const std::uint8_t q = retry.problem;
  const std::string* chosen = nullptr;
  if (is_minor_problem(p) && is_minor_problem(q))
    chosen = &pick_better_answer(plan_checks(plan), first.text, retry.text);
  else if (is_minor_problem(p))
    chosen = &first.text;
  else if (is_minor_problem(q))
    chosen = &retry.text;
  const char* outcome = !chosen ? "honest line" : *chosen == first.text ? "first shown" : "retry shown";
  VIRETH_INFO(kLogTarget, "Ask: the retry failed the check too ({}); {}", answer_problem_name(q), outcome);
  sink.reset_streamed_text();
  if (chosen) {
    sink.push_streamed_text(*chosen);
    return CheckedAnswer{*chosen, false};
  }
  std::string honest = fixed_safe_answer(plan.question, p, q).value_or(std::string(kNoAnswerLine));
  sink.push_streamed_text(honest);
  return CheckedAnswer{std::move(honest), true};
}

void set_answer_chips(const QuestionCard& card, AskTask kind, std::string_view language) {
  if (!card.store_chips) return;
  std::vector<std::string> names;
  std::vector<std::string> targets;
  for (const text::shape::ChipKind chip : text::shape::chips_for_answer_kind(kind)) {
    names.emplace_back(text::shape::chip_id(chip));
    if (chip != text::shape::ChipKind::translate) continue;
    for (std::string_view target : {"Spanish", "Portuguese"})
      if (!ascii_equal(target, text::trim_white_space(language))) targets.emplace_back(target);
  }
  card.store_chips(text::shape::ask_task_kind_label(kind), names, targets);
}

void run_answer_task(QuestionTaskInput input, const ModelRequest& request) {
  const auto start = std::chrono::steady_clock::now();
  const std::shared_ptr<OutcomeSlot> slot = input.outcome;
  const auto report = [&slot](std::optional<OutcomeCode> code) {
    if (slot) slot->send(code);
  };
  CardStreamSink sink(input.card.answer, input.starting_text, start, [&report] { report(std::nullopt); });
  const AnswerPlan& plan = input.plan;
  auto result = ask_and_check(plan, sink, request);
  if (const auto* end = std::get_if<TaskEnd>(&result)) {
    if (*end == TaskEnd::stopped) VIRETH_INFO(kLogTarget, "Ask: stopped by the user");
    report(*end == TaskEnd::stopped ? kCancelled : kFailed);
    if (input.card.finish) input.card.finish(plan.safety_text, kNoteNone);
  } else {
    CheckedAnswer& answer = std::get<CheckedAnswer>(result);
    std::string text(text::trim_white_space(answer.text));
    text = text::apply_spelling_style(text, input.spelling == english_style::EnglishVariety::American);
    text = text::ask::tidy_answer_markdown(text);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    VIRETH_INFO(kLogTarget, "Ask: answered, {} words in {} ms", text::white_space_word_count(text), ms.count());
    report(text::is_blank(text) ? std::optional<OutcomeCode>(kFailed) : std::optional<OutcomeCode>(kAnswered));
    // The card says where a context answer came from, whether the answer is shown as it is or
    // replaced by the honest line.
    if (plan.source_label && input.card.set_source_label) input.card.set_source_label(*plan.source_label);
    if (answer.honest) {
      std::string body;
      for (const std::string& line : plan.prefix_lines) body += line + "\n\n";
      body += text;
      if (input.card.finish) input.card.finish(text::ask::unsure_answer_text(body, plan.safety_text, std::nullopt), kNoteNone);
    } else {
      DressedAnswer dressed = dress_answer(plan, text, input.quiet);
      dressed.text = with_answer_notes(std::move(dressed.text), answer_notes(plan.question));
      if (input.card.finish) input.card.finish(std::move(dressed.text), dressed.note_level);
      if (plan.kind) set_answer_chips(input.card, *plan.kind, plan.language);
    }
  }
  if (slot) slot->close();
}

}  // namespace vireth::command::ask
