// Money and percentage answers: a tip on a bill with the total, a bill split between people, and
// percentages (a part of a whole, a change by a percentage, a discount, a percentage of an amount).
#pragma once

#include <optional>
#include <string_view>

#include "text/evaluate/evaluation.h"

namespace vireth::text::evaluate {

// Tips and bill splits over the folded question; the question as typed gives the currency symbol.
std::optional<Evaluation> evaluate_tips_and_splits(std::string_view text, std::string_view typed_question);

// Percentage questions over the folded question.
std::optional<Evaluation> evaluate_percentages(std::string_view text);

}  // namespace vireth::text::evaluate
