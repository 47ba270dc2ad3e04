// The text checks of a language-model answer to an Ask question: the first problem of an answer,
// and the single tests the Ask mode's gate and its streaming pre-check call one by one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vireth::text::answer_check {

// What the checks know of the question.
struct AnswerCheckInput {
  std::string question;
  bool has_context = false;     // a text or screen context came with the question
  bool expect_english = false;  // the reply should be in English
  bool check_relevance = false;
  bool needs_figure = false;
  bool strict_identity = false;
};

enum class AnswerProblem : std::uint8_t {
  empty = 0,
  refusal = 1,
  cannot_determine = 2,
  repetitive = 3,
  wrong_language = 4,
  garbled = 5,
  off_topic = 6,
  missing_figure = 7,
  contradicts_itself = 8,
  asks_back = 9,
  no_recommendation = 10,
  bare_decline = 11,
  identity_break = 12,
  prompt_leak = 13,
  none = 14,
};

// The name log lines give a problem ("loop", "leak", …; "none" for none).
std::string_view answer_problem_log_name(AnswerProblem problem);

// The first problem of the answer: refusal, cannot_determine, wrong_language, garbled,
// identity_break, prompt_leak or none.
AnswerProblem check_answer(const AnswerCheckInput& input, std::string_view answer);

bool is_cannot_determine_reply(const AnswerCheckInput& input, std::string_view answer);
bool opens_with_cannot_phrase(std::string_view answer);
// A proofreading answer that claims no mistakes in its first sentence and then names one.
bool claims_no_mistakes(std::string_view answer);
// The answer shares a content word with the question.
bool answer_matches_question(std::string_view question, std::string_view answer);
// The answer loops: a sentence three times, a word eight times in a row, a six-word run six times.
bool is_repetitive_answer(std::string_view answer);
// The first paragraph holds no figure, number word or month.
bool first_paragraph_lacks_figure(bool enabled, std::string_view answer, bool single_paragraph);

}  // namespace vireth::text::answer_check
