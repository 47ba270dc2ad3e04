// Solving an equation in x of degree one or two ("solve 2x + 3 = 11", "find x if x^2 - 5x + 6 = 0")
// with the working a teacher would write: each side is evaluated at a few values of x and the
// coefficients are recovered from those values.
#pragma once

#include <optional>
#include <string_view>

#include "text/evaluate/evaluation.h"

namespace vireth::text::evaluate {

// The solution of the equation in the folded text; none without "=" or x, for a side that does not
// read, or for an equation of degree three or more.
std::optional<Evaluation> solve_for_x(std::string_view text);

}  // namespace vireth::text::evaluate
