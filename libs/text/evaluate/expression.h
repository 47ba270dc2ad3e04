// The arithmetic of local answers: spoken operators turned into symbols, a tokeniser with implicit
// multiplication, a recursive-descent parser that evaluates while it parses (at a given value of
// x), the two-sided evaluation and check line used when solving for x, and the display form of an
// expression. Pure functions; a text they cannot handle gives no result.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::text::evaluate {

// One token of an expression. The order of the kinds matters to nothing outside this file.
struct ExprToken {
  enum class Kind { Number, X, Op, LParen, RParen, Sqrt };
  Kind kind = Kind::Number;
  double value = 0;  // for Number
  char op = 0;       // for Op: one of + - * / ^

  friend bool operator==(const ExprToken&, const ExprToken&) = default;
};

// Bracket, power and sign levels the parser follows before it gives up (a deeper expression has
// no value rather than exhausting the stack).
inline constexpr std::size_t kMaxExpressionDepth = 256;

// The parser's state: the tokens (which must outlive it), the next position, the value of x.
struct ExprParser {
  std::span<const ExprToken> tokens;
  std::size_t position = 0;
  double x = 0;
  std::size_t depth = 0;
  bool divided_by_zero = false;  // set when a division or a negative power of zero was met
};

// " multiplied by " → " * ", " times " → " * ", " divided by " and " over " → " / ", " plus " →
// " + ", " minus " → " - ", " to the power of ", " raised to " and " to the " → " ^ ", " squared "
// → " ^ 2 ", " cubed " → " ^ 3 ", " the square root of ", " square root of " and " root of " →
// " sqrt ", in that order over the text padded with a blank at each end; the result trimmed.
std::string rewrite_spoken_arithmetic(std::string_view text);

// The tokens of the rewritten text, with "*" put in where a product is written without it ("3x",
// "2(3+4)", ")(", "2 sqrt 9"). None when a character is not a token ("x" without allow_x, "×"),
// a number does not read ("1.2.3") or is too long to keep exactly (`exact_number`), or there is no
// token.
std::optional<std::vector<ExprToken>> tokenize_expression(std::string_view text, bool allow_x);

// The value of the sum that starts at the parser's position, with brackets, powers and roots
// before × and ÷ before + and −; the position ends after the last token used. A division by zero
// gives an infinite or undefined value and marks the parser, not a failure (a value that is not
// finite without that mark overflowed); none when the tokens do not read.
std::optional<double> parse_sum(ExprParser& parser);
// An operand raised to a power (right-associative: 2^3^2 is 512); zero to a negative power is a
// division by zero, and a negative operand to a power that has no real value (-8^0.5) gives none,
// as a square root of it does.
std::optional<double> parse_power(ExprParser& parser);
// A number, x, a signed operand (a sign binds tighter than a power: -2^2 is 4), a bracket (the
// closing one may be missing) or a square root (of an operand that is not negative or undefined).
std::optional<double> parse_unary(ExprParser& parser);

// Left value minus right value at x; none unless both sides read and use all their tokens.
std::optional<double> check_sides(std::span<const ExprToken> left, std::span<const ExprToken> right, double x);

// "Check x = {x}: left side {left} and right side {right}" with " ✓" when the sides agree to
// 10^-9 × (|left| + 1), else " ✗" (a side that does not read shows "undefined").
std::string check_line(std::span<const ExprToken> left, std::span<const ExprToken> right, double x);

// The expression as an answer shows it: spoken operators as symbols, "*" as "×", "/" as "÷",
// "sqrt" as "√", single blanks between the pieces.
std::string pretty_expression(std::string_view text);

}  // namespace vireth::text::evaluate
