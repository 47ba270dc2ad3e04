// The answer task of a question: it asks the AI editor with the answer plan, streams the reply
// onto the card through the gate while it is checked, asks once more with the firmer prompt when
// the check fails, chooses what to show when the retry fails too, and finishes the card with the
// dressed answer.
//
// Thread rules: one task per question, on a worker thread of the runtime; it changes the card only
// through the `QuestionCard` operations, which take the card lock themselves.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "assistant/ask/answer_dressing.h"
#include "assistant/ask/answer_gate.h"
#include "assistant/ask/answer_plan.h"
#include "assistant/ask/outcome_slot.h"
#include "dictation/english_style/english_style.h"

namespace vireth::command::ask {

// One streaming request to the AI editor: system prompt, messages, images and token limit; each
// piece goes to the consumer; the token stops it.
using ModelRequest = std::function<std::expected<std::string, ModelFailure>(
    const std::string& system, const std::vector<llm_client::ChatMessage>& messages,
    const std::vector<std::string>& images, std::uint32_t max_tokens, const llm_client::PieceConsumer& consumer,
    const llm_client::RequestCancelToken& token)>;

// What the task shows: the checked text, and whether it is the honest line (a fixed answer in
// place of two failed tries).
struct CheckedAnswer {
  std::string text;
  bool honest = false;
};
enum class TaskEnd : std::uint8_t { stopped, failed };

// The first request and, when its check fails, the one retry.
std::variant<CheckedAnswer, TaskEnd> ask_and_check(const AnswerPlan& plan, StreamSink& sink, const ModelRequest& request);

// The follow-up chips of the kind's answers, with "Spanish" and "Portuguese" (less the answer's
// own language) as the targets of a translate chip.
void set_answer_chips(const QuestionCard& card, AskTask kind, std::string_view language);

struct QuestionTaskInput {
  AnswerPlan plan;
  QuestionCard card;
  std::string starting_text;  // what the card shows for the request when the task begins
  english_style::EnglishVariety spelling = english_style::EnglishVariety::British;
  bool quiet = false;                   // no note under the answer
  std::shared_ptr<OutcomeSlot> outcome;  // the waiting pipeline, if any
};

// The task body: runs to the end and finishes the card. The outcome slot gets the empty value
// when the first words show, else the task's outcome; it is closed when the task ends.
void run_answer_task(QuestionTaskInput input, const ModelRequest& request);

}  // namespace vireth::command::ask
