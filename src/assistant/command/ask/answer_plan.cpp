// The parts of the answer plan that the answer task reads (see the header).
#include "assistant/command/ask/answer_plan.h"

#include <array>

#include "text/fold/match_fold.h"

namespace vireth::command::ask {
namespace {

// Kinds 0 to 34 in order.
constexpr std::array<std::uint32_t, 35> kKindTokenLimits = {
    260, 260, 260, 260, 260,              // the "can't" kinds
    160, 700, 800, 700, 700,              // fact, explain, howto, word, maths
    900, 2000, 900, 700, 900,             // writing, long_writing, rewrite, summary, translate
    220, 220, 220, 400, 900,              // joke, pun, riddle, poem, story
    400, 220, 350, 220, 380,              // toast, wish, prayer, slogan, names
    500, 600, 1600, 520, 600,             // brainstorm, advice, plan, recommend, compare
    160, 320, 1000, 260, 260};            // chat, support, coding, game, live

constexpr std::string_view kFigurePhrases[] = {
    " how many ",    " how much ",     " how old ",      " how far ",      " how long ",      " how tall ",
    " how big ",     " how deep ",     " how high ",     " how fast ",     " how heavy ",     " population ",
    " what year ",   " which year ",   " when did ",     " when was ",     " when were ",     " what date ",
    " legal age ",   " drinking age ", " voting age ",   " minimum age ",  " age of consent ", " how soon ",
    " minimum wage ", " living wage ", " exchange rate "};

constexpr std::uint32_t kMoreDetailTokens = 1400;
constexpr std::uint32_t kDirectTokens = 120;
constexpr std::uint32_t kDefaultTokens = 700;

}  // namespace

AnswerChecks plan_checks(const AnswerPlan& plan) {
  return {.question = plan.question,
          .has_context = plan.has_context,
          .answer_in_english = plan.answer_in_english,
          .check_topic = plan.check_topic,
          .check_number = plan.check_number,
          .identity_question = plan.identity_question};
}

std::uint32_t kind_token_limit(AskTask kind) {
  const auto index = static_cast<std::size_t>(kind);
  return index < kKindTokenLimits.size() ? kKindTokenLimits[index] : kDefaultTokens;
}

std::uint32_t plan_max_tokens(OptionalKind kind, bool direct, bool more_detail) {
  if (more_detail) return kMoreDetailTokens;
  if (kind && !direct) return kind_token_limit(*kind);
  return direct ? kDirectTokens : kDefaultTokens;
}

bool asks_for_figure(std::string_view question) {
  std::string padded = " ";
  for (const std::string& word : text::fold::normalise_apostrophes(question)) padded += word + " ";
  for (std::string_view phrase : kFigurePhrases)
    if (padded.find(phrase) != std::string::npos) return true;
  return false;
}

}  // namespace vireth::command::ask
