// The answer task of a compose kind: it asks the model with the request's prompt, lets the gate
// put the answer on the card sentence by sentence, asks once more with corrective instructions
// when the check fails, chooses between the two tries or falls back to a fixed answer, guards
// jokes against repeats, shapes the answer and finishes the card; and the pipeline's wait for the
// task's first outcome.
//
// Thread rules: one task per request on the runtime's blocking pool; the card is changed only
// through the `QuestionCard` operations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "assistant/ask/compose_request.h"
#include "assistant/ask/question_task.h"
#include "core/app/app_handle.h"

namespace vireth::command::ask {

// What the task uses of the humour bank and the joke checks.
// Made for each request, with every field filled, by `run_answer_request` in model_stages.cpp
// (this folder).
struct ComposeServices {
  ModelRequest request;
  // Whether a joke answer is clean and no repeat of the jokes told lately.
  std::function<bool(std::string_view answer, const std::vector<std::string>& recent)> clean_joke_reply;
  std::span<const HumourEntry> humour_bank;
  // Marks a bank entry as told.
  std::function<void(std::uint32_t id)> mark_told;
};

struct EditorAnswer {
  std::variant<std::string, TaskEnd> outcome;
  bool retried = false;
  bool fallback = false;  // a fixed or humour-bank answer, not the model's
};

// The checks of a compose answer: topic and number checks off.
AnswerChecks compose_checks(const AnswerRequest& request);

// The model's answer with its retry and fallbacks; `sink` shows it (a `TimingSink` shows nothing).
EditorAnswer answer_with_editor(const app::AppHandle& app, const AnswerRequest& request, StreamSink& sink,
                                const ComposeServices& services);

// The bank joke the final answer most resembles (a share of at least 0.7 of the smaller word set,
// which has more than three words), if any.
std::optional<std::uint32_t> told_bank_joke(std::string_view answer, std::span<const HumourEntry> bank);

// The task body: answers, shapes and finishes the card, sets the chips; fills the outcome slot
// (the empty value when the first words show) and closes it at the end.
void ask_answer_task(const app::AppHandle& app, AnswerRequest request, QuestionCard card,
                     std::shared_ptr<OutcomeSlot> outcome, const ComposeServices& services);

// How long the pipeline waits for the task's first outcome before it reports `answered`.
inline constexpr std::chrono::seconds kFirstOutcomeWait{60};

// The pipeline's wait: the outcome code; a failure or stop with nothing on the card closes it
// (through `close_if_empty`) unless `keep_card`.
OutcomeCode wait_first_outcome(OutcomeSlot& slot, bool keep_card, const std::function<void()>& close_if_empty,
                               std::chrono::steady_clock::duration wait = kFirstOutcomeWait);

}  // namespace vireth::command::ask
