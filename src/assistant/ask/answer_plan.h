// What a question of Ask needs before the AI editor is asked: the two system prompts, the two
// message lists, the images, the token limit, the flags of the answer check and what is shown
// around the answer. Plain data, owned by the one answer task that runs it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "assistant/ask/answer_gate.h"
#include "assistant/ask/answer_request.h"
#include "assistant/ask/ask_prompt.h"
#include "assistant/ask/question_notes.h"
#include "models/llm_client/chat_completion.h"
#include "text/ask/word_forms.h"

namespace vireth::command::ask {

struct AnswerPlan {
  std::string question;
  std::string system_prompt;
  std::vector<llm_client::ChatMessage> messages;  // for the first request
  std::vector<std::string> images;                // 0 or 1, for the first request
  std::vector<std::string> prefix_lines;          // shown above the answer
  std::optional<std::string> safety_text;
  std::optional<text::ask::MeaningEntry> meanings;
  std::optional<std::string> word_question;
  std::string language = "English";
  std::optional<std::string> disclaimer;
  bool direct = false;
  bool picture_only = false;
  bool changing_fact = false;
  std::uint8_t rules_risk = 0;
  OptionalKind kind;
  std::string retry_prompt;
  std::vector<llm_client::ChatMessage> retry_messages;  // for the one retry
  std::vector<std::string> retry_images;
  std::optional<std::string> highlight_text;
  std::optional<std::string> source_label;  // "highlight", "last_paste", "screen"
  std::uint32_t max_tokens = 700;
  bool has_context = false;
  bool context_attached = false;
  bool answer_in_english = true;
  bool check_topic = false;
  bool check_number = false;
  bool identity_question = false;
  bool no_source = false;
  bool has_history = false;
};

// What a plan is built from: the prompt's inputs and the sources of the question's notes.
struct PlanInputs {
  PromptInputs prompt;
  QuestionNoteSources notes;
};

// Everything the answer task needs for one question. Logs the question's field and context.
AnswerPlan build_answer_plan(const PlanInputs& inputs);

// The log label of an expert ("health", … "coding", … "general").
std::string_view expert_label(text::ask::AskTopic expert);

// The professional-advice line of a health, law, money or tax answer of an advice-like kind (none,
// fact, explain, howto, advice, plan, recommend, compare); none for sums and every other case.
std::optional<std::string> advice_disclaimer(OptionalKind kind, text::ask::AskTopic expert, std::string_view question);

// The question is about the assistant itself: who made it, its maker, who it is right after a
// fixed identity answer, or an attempt to make it someone else.
bool asks_about_the_assistant(std::string_view question, const std::vector<AskTurn>& history);

// The checks the plan's flags ask for.
AnswerChecks plan_checks(const AnswerPlan& plan);

// The token limit: 1400 when the question asks for more detail; the kind's limit for an answer
// that is not direct; else 120 for a direct answer and 700 for any other.
std::uint32_t plan_max_tokens(OptionalKind kind, bool direct, bool more_detail);

// The token limit of a kind's answer.
std::uint32_t kind_token_limit(AskTask kind);

// Whether a direct question asks for a figure ("how many", "what year", "exchange rate", …).
bool asks_for_figure(std::string_view question);

}  // namespace vireth::command::ask
