// The question fold, the order of the evaluators and the arithmetic (see the header).
#include "text/evaluate/evaluate.h"

#include <array>
#include <cmath>
#include <utility>

#include "text/evaluate/date_words.h"
#include "text/evaluate/dates.h"
#include "text/evaluate/expression.h"
#include "text/evaluate/number_words.h"
#include "text/evaluate/percentages.h"
#include "text/evaluate/solve.h"
#include "text/evaluate/text_cuts.h"
#include "text/evaluate/units.h"
#include "text/evaluate/zones.h"
#include "text/shape/text_pieces.h"
#include "text/utf8_chars.h"

namespace vireth::text::evaluate {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kSignReplacements = {{
    {"\u2019", "'"},
    {"\u2018", "'"},
    {"\u00D7", "*"},
    {"\u2715", "*"},
    {"\u00F7", "/"},
    {"\u2212", "-"},
    {"\u00B2", "^2"},
    {"\u00B3", "^3"},
    {"\u00B0", " degrees "},
}};

constexpr std::array<std::string_view, 12> kFillerOpenings = {
    " please ", " can you ", " could you ", " tell me ", " work out ", " calculate ",
    " compute ", " what is ", " what's ",   " whats ",   " how much is ", " what does "};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Commas between thousands dropped: after a digit and before exactly three digits.
std::string without_thousands_commas(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool separator = text[i] == ',' && i > 0 && is_digit(text[i - 1]) && i + 3 < text.size() &&
                           is_digit(text[i + 1]) && is_digit(text[i + 2]) && is_digit(text[i + 3]) &&
                           (i + 4 == text.size() || !is_digit(text[i + 4]));
    if (!separator) out += text[i];
  }
  return out;
}

std::size_t operator_count(const std::vector<ExprToken>& tokens) {
  std::size_t n = 0;
  for (const ExprToken& t : tokens) n += t.kind == ExprToken::Kind::Op || t.kind == ExprToken::Kind::Sqrt;
  return n;
}

// Every number an evaluator reads is finite, so an answer that writes a value as undefined met an
// overflow on the way (a conversion, a percentage or a root of values near the largest double):
// it says that the result is too large instead.
std::optional<Evaluation> unless_too_large(std::optional<Evaluation> e) {
  if (e && e->answer.find(kUndefinedNumber) != std::string::npos) return too_large("The result");
  return e;
}

std::optional<Evaluation> first_answer(std::string_view question, const FoldedQuestion& q, std::int64_t now_unix_seconds,
                                       std::int32_t local_offset_minutes) {
  const std::int64_t today = floor_divide(now_unix_seconds + std::int64_t{local_offset_minutes} * 60, 86400);
  if (auto e = evaluate_time_zones(q.time_text, now_unix_seconds, local_offset_minutes)) return e;
  if (auto e = evaluate_day_counts(q.text, today)) return e;
  if (auto e = evaluate_calendar(q.text, today)) return e;
  if (auto e = evaluate_tips_and_splits(q.text, question)) return e;
  if (auto e = convert_height(q.text)) return e;
  if (auto e = evaluate_percentages(q.text)) return e;
  if (auto e = convert_units(q.text)) return e;
  if (auto e = solve_for_x(q.text)) return e;
  return evaluate_arithmetic(q.text);
}

}  // namespace

FoldedQuestion fold_question(std::string_view question) {
  std::string text = lowercase_full(trim_white_space(question));
  for (const auto& [sign, plain] : kSignReplacements) text = shape::replace_all(text, sign, plain);
  text = number_words_to_digits(without_thousands_commas(text));
  std::string padded = " " + std::string(trim_white_space(without_trailing_chars(text, "!.?"))) + " ";
  for (const std::string_view opening : kFillerOpenings)
    if (padded.starts_with(opening)) padded.erase(1, opening.size() - 1);  // one blank stays in front
  FoldedQuestion folded;
  folded.text = shape::single_blanks(padded);
  folded.time_text = shape::replace_all(folded.text, "what's", "what is");
  folded.time_text = shape::replace_all(folded.time_text, "it's", "it is");
  folded.time_text = shape::replace_all(folded.time_text, " its ", " it is ");
  return folded;
}

std::optional<Evaluation> evaluate_arithmetic(std::string_view text) {
  std::string_view e = without_leading(text, "the answer to ");
  e = without_ending(without_ending(without_ending(e, " equal"), " equals"), " =");
  const std::string expression = shape::replace_all(trim_white_space(e), " x ", " * ");
  const auto tokens = tokenize_expression(expression, false);
  if (!tokens || tokens->size() < 2) return std::nullopt;
  ExprParser parser{*tokens, 0, 0};
  const auto value = parse_sum(parser);
  if (!value || parser.position != tokens->size()) return std::nullopt;
  const std::string shown = pretty_expression(expression);
  if (!std::isfinite(*value) && parser.divided_by_zero)
    return Evaluation{shown + " has no answer (division by zero)", {"Dividing by zero is undefined."}};
  if (!std::isfinite(*value)) return too_large(shown);
  Evaluation result;
  if (operator_count(*tokens) >= 2)
    result.steps.emplace_back("Work it out in order: brackets, powers and roots, then \u00D7 and \u00F7, then + and \u2212.");
  result.answer = shown + " = " + format_number(*value);
  result.steps.push_back(result.answer);
  return result;
}

std::optional<Evaluation> evaluate_locally(std::string_view question, std::int64_t now_unix_seconds,
                                           std::int32_t local_offset_minutes) {
  const FoldedQuestion q = fold_question(question);
  if (q.text.empty()) return std::nullopt;
  return unless_too_large(first_answer(question, q, now_unix_seconds, local_offset_minutes));
}

}  // namespace vireth::text::evaluate
