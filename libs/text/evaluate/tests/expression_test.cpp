// Tests of spoken arithmetic: rewriting, tokens, the evaluating parser, the check line and the
// display form.
#include "text/evaluate/expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "text/helper_aliases.h"

namespace vireth::text::evaluate {
namespace {

// The value of the whole expression, none when it does not tokenize, does not parse or leaves
// tokens over.
std::optional<double> value_of(std::string_view text, double x = 0) {
  const auto tokens = tokenize_expression(text, true);
  if (!tokens) return std::nullopt;
  ExprParser p{*tokens, 0, x};
  const auto v = parse_sum(p);
  if (!v || p.position != tokens->size()) return std::nullopt;
  return v;
}

TEST(SpokenArithmetic, RewritesOperatorsLongestFirst) {
  EXPECT_EQ(rewrite_spoken_arithmetic("2 to the power of 10"), "2 ^ 10");
  EXPECT_EQ(rewrite_spoken_arithmetic("5 squared"), "5 ^ 2");
  EXPECT_EQ(rewrite_spoken_arithmetic("the square root of 81"), "sqrt 81");
  EXPECT_EQ(rewrite_spoken_arithmetic("12 multiplied by 3 over 4"), "12 * 3 / 4");
  EXPECT_EQ(rewrite_spoken_arithmetic("PLUS"), "PLUS");  // case-sensitive; callers pass lower case
}

TEST(SpokenArithmetic, EvaluatesWithPrecedence) {
  const std::vector<std::pair<std::string, double>> cases = {
      {"3 times 4 plus 2", 14},   {"2 plus 3 times 4", 14}, {"(2 plus 3) times 4", 20},
      {"2 to the power of 10", 1024}, {"5 squared", 25},    {"2^3^2", 512},
      {"-2^2", 4},                {"2(3+4)", 14},           {"(1+2)(3+4)", 21},
      {"square root of 16", 4},   {"2 sqrt 9", 6},          {"2*(3+4", 14},
      {"10 - 2 - 3", 5},          {"12 / 3 / 2", 2},        {"[1+1]*2", 4},
      {"2 + -3", -1},             {"+5", 5},                {"1.5 * 2", 3},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(value_of(text), want) << text;
  EXPECT_EQ(value_of("3x + 5", 5), 20);
  EXPECT_EQ(value_of("x(1+x)", 2), 6);
  EXPECT_EQ(value_of("x2", 3), 6);
}

TEST(SpokenArithmetic, RefusesWhatDoesNotRead) {
  for (const char* text : {"sqrt -4", "5 +", "5 5", "2 \u00D7 3", "1.2.3", ".", "", "abc", "* 2", ")"})
    EXPECT_FALSE(value_of(text)) << text;
  EXPECT_FALSE(tokenize_expression("2 \u00D7 3", true));
  EXPECT_FALSE(tokenize_expression("x + 1", false));
  EXPECT_FALSE(tokenize_expression("   ", true));
}

TEST(SpokenArithmetic, DivisionByZeroIsAValue) {
  const auto v = value_of("1/0");
  ASSERT_TRUE(v);
  EXPECT_TRUE(std::isinf(*v));
  const auto nan = value_of("0/0");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(SpokenArithmetic, InsertsImplicitProducts) {
  const auto tokens = tokenize_expression("2(x)3 sqrt 4", true);
  ASSERT_TRUE(tokens);
  std::string ops;
  for (const ExprToken& t : *tokens) ops += t.kind == ExprToken::Kind::Op ? t.op : '.';
  EXPECT_EQ(ops, ".*...*.*..");
}

// Every bracket, power and sign is one level of the parser's recursion: nesting beyond the limit
// gives no value instead of running out of stack.
TEST(SpokenArithmetic, DeepNestingGivesNoValue) {
  const auto nested = [](std::size_t depth, std::string_view open, std::string_view close) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += open;
    s += "1";
    for (std::size_t i = 0; i < depth; ++i) s += close;
    return s;
  };
  EXPECT_EQ(value_of(nested(kMaxExpressionDepth, "(", ")")), 1);
  EXPECT_FALSE(value_of(nested(kMaxExpressionDepth + 1, "(", ")")));
  EXPECT_FALSE(value_of(nested(200000, "(", ")")));
  EXPECT_FALSE(value_of(nested(200000, "-", "")));
  EXPECT_FALSE(value_of(nested(200000, "1^", "")));
  EXPECT_FALSE(value_of(nested(200000, "sqrt ", "")));
  EXPECT_EQ(value_of(nested(kMaxExpressionDepth, "-", "")), 1);
}

TEST(SpokenArithmetic, CheckSidesNeedsEveryToken) {
  const auto left = *tokenize_expression("3x + 5", true);
  const auto right = *tokenize_expression("20", true);
  const auto broken = *tokenize_expression("5 5", true);
  EXPECT_EQ(check_sides(left, right, 5), 0);
  EXPECT_EQ(check_sides(left, right, 0), -15);
  EXPECT_FALSE(check_sides(left, broken, 5));
  EXPECT_EQ(check_line(left, right, 5), "Check x = 5: left side 20 and right side 20 \u2713");
  EXPECT_EQ(check_line(left, right, 4), "Check x = 4: left side 17 and right side 20 \u2717");
  EXPECT_EQ(check_line(left, broken, 5), "Check x = 5: left side 20 and right side undefined \u2717");
}

TEST(SpokenArithmetic, PrettyExpressionShowsSigns) {
  EXPECT_EQ(pretty_expression("12 times 7"), "12 \u00D7 7");
  EXPECT_EQ(pretty_expression("the square root of 81"), "\u221A 81");
  EXPECT_EQ(pretty_expression("10/2*3"), "10 \u00F7 2 \u00D7 3");
  EXPECT_EQ(pretty_expression("  1   +\t2 "), "1 + 2");
}

// The names other callers use: the evaluator with a start position, the two-sided difference
// and the check line with x first.
TEST(SpokenArithmetic, SecondNamesKeepTheirArgumentOrder) {
  const auto tokens = *tokenise_expression("5 5", true);
  const auto first = evaluate_tokens(tokens, 0, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->value, 5);
  EXPECT_EQ(first->position, 1u);
  const auto second = evaluate_tokens(tokens, 1, 0);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->position, 2u);
  const auto left = *tokenize_expression("2x", true);
  const auto right = *tokenize_expression("8", true);
  EXPECT_EQ(difference_at(3, left, right), -2);
  EXPECT_EQ(check_solution_step(4, left, right), check_line(left, right, 4));
}

}  // namespace
}  // namespace vireth::text::evaluate
