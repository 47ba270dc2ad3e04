// Solving for x (see the header).
#include "text/evaluate/solve.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "text/evaluate/expression.h"
#include "text/evaluate/text_cuts.h"
#include "text/shape/text_pieces.h"
#include "text/utf8_chars.h"

namespace vireth::text::evaluate {
namespace {

constexpr std::array<std::string_view, 5> kSolveOpenings = {"solve for x ", "solve the equation ", "solve ",
                                                            "find x if ", "find x "};
constexpr double kZero = 1e-12;

std::string the_equation(std::string_view left, std::string_view right) {
  return pretty_expression(trim_white_space(left)) + " = " + pretty_expression(trim_white_space(right));
}

Evaluation quadratic(double a, double b, double c, const std::string& equation,
                     const std::vector<ExprToken>& left, const std::vector<ExprToken>& right) {
  const double d = b * b - 4 * a * c;
  Evaluation e;
  e.steps.push_back("Write it as ax\u00B2 + bx + c = 0 with a = " + format_number(a) + ", b = " + format_number(b) +
                    ", c = " + format_number(c));
  e.steps.push_back("Discriminant b\u00B2 \u2212 4ac = " + format_number(b * b) + " \u2212 " + format_number(4 * a * c) +
                    " = " + format_number(d));
  if (d < -kZero) {
    e.steps.emplace_back("A negative discriminant means no real solution.");
    e.answer = equation + " has no real solution";
    return e;
  }
  const double root = std::sqrt(std::max(d, 0.0));
  e.steps.push_back("x = (\u2212b \u00B1 \u221A" + format_number(d) + ") \u00F7 2a = (" + format_number(-b) + " \u00B1 " +
                    format_number(root) + ") \u00F7 " + format_number(2 * a));
  const double r1 = (root - b) / (2 * a);
  const double r2 = (-b - root) / (2 * a);
  const double smaller = std::min(r1, r2), larger = std::max(r1, r2);
  if (larger - smaller >= kZero) {
    e.steps.push_back(check_line(left, right, smaller));
    e.steps.push_back(check_line(left, right, larger));
    e.answer = "x = " + format_number(smaller) + " or x = " + format_number(larger);
  } else {
    e.steps.push_back(check_line(left, right, r1));
    e.answer = "x = " + format_number(r1);
  }
  return e;
}

Evaluation linear(double b, double c, const std::vector<ExprToken>& left, const std::vector<ExprToken>& right) {
  const double x = -c / b;
  return {"x = " + format_number(x),
          {"Bring everything to one side: " + format_number(b) + "x " + (c >= 0 ? "+" : "\u2212") + " " +
               format_number(std::fabs(c)) + " = 0",
           format_number(b) + "x = " + format_number(-c),
           "x = " + format_number(-c) + " \u00F7 " + format_number(b) + " = " + format_number(x),
           check_line(left, right, x)}};
}

}  // namespace

std::optional<Evaluation> solve_for_x(std::string_view text) {
  for (const std::string_view opening : kSolveOpenings) text = without_leading(text, opening);
  text = trim_white_space(without_ending(text, " for x"));
  std::string equation = shape::replace_all(shape::replace_all(text, " equals ", " = "), " is equal to ", " = ");
  const auto sides = cut_at_first(equation, "=");
  if (!sides || equation.find('x') == std::string::npos) return std::nullopt;
  const auto left = tokenize_expression(sides->before, true);
  const auto right = tokenize_expression(sides->after, true);
  if (!left || !right) return std::nullopt;
  std::array<double, 4> f{};
  for (int x = 0; x < 4; ++x) {
    const auto difference = check_sides(*left, *right, x);
    // A side that is undefined or infinite somewhere is no polynomial of degree two or less.
    if (!difference || !std::isfinite(*difference)) return std::nullopt;
    f[static_cast<std::size_t>(x)] = *difference;
  }
  const double c = f[0];
  const double a = (f[0] - 2 * f[1] + f[2]) / 2;
  const double b = f[1] - f[0] - a;
  if (std::fabs(c + 9 * a + 3 * b - f[3]) > (std::fabs(f[3]) + 1) * 1e-9) return std::nullopt;
  const std::string shown = the_equation(sides->before, sides->after);
  if (std::fabs(a) >= kZero) return quadratic(a, b, c, shown, *left, *right);
  if (std::fabs(b) >= kZero) return linear(b, c, *left, *right);
  return Evaluation{shown + (std::fabs(c) >= kZero ? " has no solution" : " is true for every x"),
                    {"The x terms cancel out."}};
}

}  // namespace vireth::text::evaluate
