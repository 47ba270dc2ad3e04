// The second names under which other rule sets call the local-answering, matching and folding
// helpers. Each operation is built once, under its own name in its own header; the forms here
// only rename it or put its arguments in the order those callers pass them.
//
// Not here: `format_money` has one form, (symbol, amount); `starts_with_any` one form, (text,
// prefixes). A call with the other order does not compile.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/ask/answer_tidy.h"
#include "text/ask/hedges.h"
#include "text/ask/word_forms.h"
#include "text/evaluate/date_words.h"
#include "text/evaluate/evaluation.h"
#include "text/evaluate/expression.h"
#include "text/evaluate/money.h"
#include "text/evaluate/units.h"
#include "text/fold/match_fold.h"
#include "text/humour/joke_bank.h"
#include "text/shape/matching.h"
#include "text/shape/refusal.h"

namespace vireth::text::evaluate {

inline std::optional<std::vector<ExprToken>> tokenise_expression(std::string_view text, bool allow_x) {
  return tokenize_expression(text, allow_x);
}

// The value of the sum starting at token `start`, with the position after the last token used.
struct TokensValue {
  double value = 0;
  std::size_t position = 0;
};
inline std::optional<TokensValue> evaluate_tokens(std::span<const ExprToken> tokens, std::size_t start, double x) {
  ExprParser parser{tokens, start, x};
  const auto value = parse_sum(parser);
  if (!value) return std::nullopt;
  return TokensValue{*value, parser.position};
}

inline std::optional<double> difference_at(double x, std::span<const ExprToken> left, std::span<const ExprToken> right) {
  return check_sides(left, right, x);
}
inline std::string check_solution_step(double x, std::span<const ExprToken> left, std::span<const ExprToken> right) {
  return check_line(left, right, x);
}
inline std::string print_expression(std::string_view text) { return pretty_expression(text); }

inline std::optional<std::int64_t> date_from_parts(std::int64_t year, int month, int day) {
  const CivilDay d = days_from_civil(year, month, day);
  if (!d.valid) return std::nullopt;
  return d.day;
}
inline std::optional<int> read_day_number(std::string_view word) { return parse_day_number(word); }
inline std::optional<int> read_month_name(std::string_view word) { return parse_month_word(word); }
inline std::string capitalise_place(std::string_view text) { return title_case_place(text); }

inline bool has_word(std::span<const std::string_view> words, std::string_view word) { return words_contain(words, word); }
inline std::optional<double> read_amount(std::string_view text) { return parse_money_amount(text); }
inline std::optional<double> read_percent(std::string_view text) { return parse_percent_value(text); }
inline std::optional<Quantity> read_quantity(std::string_view text) { return parse_quantity_and_unit(text); }
inline Evaluation part_of_whole_answer(double part, double whole) { return percent_of_working(part, whole); }
// `up` is the direction of the change: true for an increase, false for a reduction.
inline Evaluation percentage_change_answer(double value, double percent, bool up) {
  return percent_change_working(up, value, percent);
}

inline std::optional<LeadingNumber> split_leading_number(std::string_view text) { return leading_number(text); }
inline const UnitRow* find_unit(std::string_view text) { return lookup_unit(text); }

}  // namespace vireth::text::evaluate

namespace vireth::text::shape {

// `limit` SIZE_MAX takes every sentence.
inline std::vector<std::string> split_sentences(std::string_view text, std::size_t limit) {
  return leading_sentences(text, limit);
}
inline std::string split_on_chars(std::string_view text, std::u32string_view chars) { return blank_out_chars(text, chars); }
// Upper-cases the first character (the name does not describe it; it is kept for its callers).
inline std::string fold_accents(std::string_view text) { return capitalise_first(text); }
inline std::string capitalize_first(std::string_view text) { return capitalise_first(text); }

// Whether a model reply is a refusal (the names the Write command's and the shaping's rules use).
inline bool is_refusal(std::string_view reply) { return is_refusal_answer(reply); }
inline bool strip_refusal_preamble(std::string_view reply) { return is_refusal_answer(reply); }

}  // namespace vireth::text::shape

namespace vireth::text::ask {

// The answer shaping's names for the tidying steps.
inline std::string tidy_answer_lines(std::string_view text) { return mend_broken_lines(text); }
inline std::string answer_sentences(std::string_view answer) { return strip_access_disclaimers(answer); }

}  // namespace vireth::text::ask

namespace vireth::text::fold {

inline std::vector<std::string> apostrophe_folded_words(std::string_view text) { return normalise_apostrophes(text); }

}  // namespace vireth::text::fold

namespace vireth::text::ask {

// The knowledge packs' names for the meaning lists: one loaded list, its building from the file
// text, and the exact lookup of a key in list `index`.
using MeaningAnswer = MeaningEntry;
inline MeaningTable index_meaning_lines(std::string text, std::uint8_t source) {
  return build_meaning_table(std::move(text), source);
}
inline std::optional<MeaningAnswer> lookup_meaning_list(std::span<const MeaningTable> lists, std::size_t index,
                                                        std::string_view key) {
  return lookup_meaning(lists, index, key);
}

}  // namespace vireth::text::ask

namespace vireth::text::humour {

// The knowledge packs' name for the reading of a joke bank list cell.
inline std::vector<std::string> parse_humour_row(std::string_view cell) { return split_comma_list(cell); }

}  // namespace vireth::text::humour
