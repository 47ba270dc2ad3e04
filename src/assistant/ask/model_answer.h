// The last stage of Ask, where the AI editor answers: a normal question opens the card and runs
// the question's answer task; a pushback on the card's last answer re-checks that answer (against
// the established answers, a fresh short answer, or the editor's own re-check) and puts a reply
// that stands by it ("I checked again:") or corrects it ("I got that wrong.") on the card.
// Runs on the Ask task's thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assistant/ask/answer_comparison.h"
#include "assistant/ask/answer_plan.h"
#include "assistant/ask/question_task.h"

namespace vireth::command::ask {

// Made for each question, as `ModelAnswerRun::services`, by `model_answer` in
// model_stages.cpp (this folder), which fills `request` when there is an editor, and
// `established_answer` and `notes` from the tables that come with the application.
struct PushbackServices {
  ModelRequest request;
  // The established answer for a question, if the library has one.
  std::function<std::optional<std::string>(std::string_view question)> established_answer;
  QuestionNoteSources notes;
  std::chrono::milliseconds compare_limit = kCompareTimeLimit;
};

// The reply to show for a pushback on `last`; none when the question is to be answered as a
// normal one. A self re-check appends its note to both message lists of `plan`.
std::optional<std::string> recheck_pushback(AnswerPlan& plan, const AskTurn& last, const PushbackServices& services);

// A self re-check reply made plain: a reply that admits a mistake, or claims to be sure but then
// corrects itself, opens with "I got that wrong."; anything else is shown as tidied.
std::string settle_recheck_reply(std::string_view reply);

// Made and filled for each question by `model_answer` in model_stages.cpp (this folder).
struct ModelAnswerRun {
  PlanInputs plan;  // the question, the card's turns, the safety text, the kind, …
  bool editor_available = true;
  std::vector<std::string> lines_above;  // shown above the answer while it is made
  // Opens the card for the question and gives its operations for that request.
  std::function<QuestionCard(const std::string& question)> open_card;
  // The answer when no editor can be used and no safety text is shown.
  std::function<OutcomeCode()> offline_answer;
  english_style::EnglishVariety spelling = english_style::EnglishVariety::British;
  bool quiet = false;
  PushbackServices services;
  std::shared_ptr<OutcomeSlot> outcome;
};

// The stage: the reply of a pushback or the answer task's outcome.
OutcomeCode run_model_answer(ModelAnswerRun run);

}  // namespace vireth::command::ask
