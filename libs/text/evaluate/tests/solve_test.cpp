// Tests of solving for x.
#include "text/evaluate/solve.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireth::text::evaluate {
namespace {

TEST(Solve, LinearEquationsShowTheirWorking) {
  const auto e = solve_for_x("solve 2x + 3 = 11");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->answer, "x = 4");
  EXPECT_EQ(e->steps, (std::vector<std::string>{"Bring everything to one side: 2x \u2212 8 = 0", "2x = 8",
                                                "x = 8 \u00F7 2 = 4", "Check x = 4: left side 11 and right side 11 \u2713"}));
  EXPECT_EQ(solve_for_x("solve 3 = x - 2")->answer, "x = 5");
  EXPECT_EQ(solve_for_x("solve for x 4x is equal to 2")->answer, "x = 0.5");
  EXPECT_EQ(solve_for_x("find x 5x + 10 = 0 for x")->steps[0], "Bring everything to one side: 5x + 10 = 0");
}

TEST(Solve, QuadraticEquations) {
  const auto two = solve_for_x("find x if x^2 - 5x + 6 = 0");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->answer, "x = 2 or x = 3");
  EXPECT_EQ(two->steps, (std::vector<std::string>{
                            "Write it as ax\u00B2 + bx + c = 0 with a = 1, b = -5, c = 6",
                            "Discriminant b\u00B2 \u2212 4ac = 25 \u2212 24 = 1",
                            "x = (\u2212b \u00B1 \u221A1) \u00F7 2a = (5 \u00B1 1) \u00F7 2",
                            "Check x = 2: left side 0 and right side 0 \u2713",
                            "Check x = 3: left side 0 and right side 0 \u2713",
                        }));
  const auto none = solve_for_x("x^2 + 1 = 0");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->answer, "x^2 + 1 = 0 has no real solution");
  EXPECT_EQ(none->steps.back(), "A negative discriminant means no real solution.");
  const auto one = solve_for_x("x^2 - 2x + 1 = 0");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->answer, "x = 1");
  EXPECT_EQ(one->steps.size(), 4u);
  EXPECT_EQ(solve_for_x("solve x*x = 2")->answer, "x = -1.414214 or x = 1.414214");
}

TEST(Solve, EquationsWithoutAnXTerm) {
  const auto never = solve_for_x("x + 1 = x + 2");
  ASSERT_TRUE(never);
  EXPECT_EQ(never->answer, "x + 1 = x + 2 has no solution");
  EXPECT_EQ(never->steps, (std::vector<std::string>{"The x terms cancel out."}));
  EXPECT_EQ(solve_for_x("2x = x + x")->answer, "2x = x + x is true for every x");
}

// A side that is infinite or undefined at one of the sample points is no polynomial: without
// this, the fit would give undefined coefficients and "x = undefined".
TEST(Solve, NoAnswerWhereItCannotSolve) {
  for (const char* q : {"x^3 = 8", "2 + 2 = 4", "x + 1", "x = y", "solve x + 1 = 2 apples", "1/x = 2", "x/0 = 1",
                        "sqrt x = 2", "x = ", "= x"})
    EXPECT_FALSE(solve_for_x(q)) << q;
}

}  // namespace
}  // namespace vireth::text::evaluate
