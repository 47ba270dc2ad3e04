// Tests of the date reader and writer and the calendar answers.
#include "text/evaluate/dates.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "text/evaluate/date_words.h"

namespace vireth::text::evaluate {
namespace {

std::int64_t day(std::int64_t y, int m, int d) { return days_from_civil(y, m, d).day; }

TEST(Dates, ReadsDates) {
  const std::int64_t today = day(2026, 12, 14);
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"today", today},
      {"now", today},
      {"tomorrow", today + 1},
      {"the yesterday", today - 1},
      {"christmas", day(2026, 12, 25)},
      {"new year's day", day(2027, 1, 1)},
      {"halloween!", day(2027, 10, 31)},
      {"2026-03-01", day(2026, 3, 1)},
      {"2026-02-30", {}},
      {"2026/03/01", {}},
      {"14 december", today},
      {"december 14th", today},
      {"the 14th of december", today},
      {"14 december 2026", today},
      {"december 14, 2026", today},
      {"1 jan 2025", day(2025, 1, 1)},
      {"29 february 2023", {}},
      {"14 december -44", day(-44, 12, 14)},
      {"14 december 99999999999", {}},
      {"14 smarch", {}},
      {"someday", {}},
      {"", {}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_date(text, today), want) << text;
}

TEST(Dates, HolidaysRollToNextYearOnceGone) {
  EXPECT_EQ(parse_date("christmas", day(2026, 12, 25)), day(2026, 12, 25));
  EXPECT_EQ(parse_date("christmas", day(2026, 12, 26)), day(2027, 12, 25));
  EXPECT_EQ(parse_date("valentines day", day(2026, 1, 1)), day(2026, 2, 14));
}

TEST(Dates, WritesDates) {
  EXPECT_EQ(format_date(day(2026, 12, 14)), "Monday 14 December 2026");
  EXPECT_EQ(format_date(0), "Thursday 1 January 1970");
  EXPECT_EQ(format_date(day(1, 1, 1)), "Monday 1 January 1");
  EXPECT_EQ(format_date(day(2000, 1, 1)), "Saturday 1 January 2000");
  EXPECT_TRUE(format_date(day(-44, 3, 15)).ends_with(" 15 March -44"));
}

struct CalendarCase {
  std::string question;
  std::int64_t today;
  std::string answer;
};

TEST(Dates, DayCountsAndWeekdays) {
  const std::int64_t dec14 = day(2026, 12, 14);
  const std::vector<CalendarCase> cases = {
      {"how many days until christmas", day(2026, 12, 26),
       "364 days from today (Saturday 26 December 2026) to Saturday 25 December 2027"},
      {"how many days until christmas", day(2026, 12, 25), "0 days from today (Friday 25 December 2026) to Friday 25 December 2026"},
      {"how many days until 1 march", day(2026, 3, 2), "-1 days from today (Monday 2 March 2026) to Sunday 1 March 2026"},
      {"what day of the week is 2026-07-04", dec14, "4 July 2026 is a Saturday"},
      {"what day of the week will christmas be on", dec14, "25 December 2026 is a Friday"},
      {"days between 1 jan 2026 and 1 jan 2025", dec14,
       "365 days between Wednesday 1 January 2025 and Thursday 1 January 2026"},
      {"how many days from 1 march 2026 to 1 april 2026", dec14,
       "31 days between Sunday 1 March 2026 and Wednesday 1 April 2026"},
      {"what date is 2 weeks after tomorrow", dec14, "Tuesday 29 December 2026"},
      {"what day is 3 days before christmas", dec14, "Tuesday 22 December 2026"},
      {"what day will it be 10 days from 2026-12-25", dec14, "Monday 4 January 2027"},
  };
  for (const CalendarCase& c : cases) {
    const auto e = evaluate_day_counts(c.question, c.today);
    ASSERT_TRUE(e) << c.question;
    EXPECT_EQ(e->answer, c.answer) << c.question;
  }
  const auto weeks = evaluate_day_counts("what date is 2 weeks after tomorrow", dec14);
  EXPECT_EQ(weeks->steps, (std::vector<std::string>{"Start: Tuesday 15 December 2026", "Add 2 weeks = 14 days",
                                                    "Result: Tuesday 29 December 2026"}));
  // A weekday's answer is the date with its weekday: a step would only say it again.
  const auto weekday = evaluate_day_counts("what day of the week is 2026-07-04", dec14);
  EXPECT_EQ(weekday->answer, "4 July 2026 is a Saturday");
  EXPECT_TRUE(weekday->steps.empty()) << weekday->steps.front();
  for (const char* q : {"days between 1 jan and someday", "what day is 3 parsecs after christmas", "days until never"})
    EXPECT_FALSE(evaluate_day_counts(q, dec14)) << q;
}

TEST(Dates, CalendarQuestions) {
  const std::int64_t dec14 = day(2026, 12, 14);
  const std::vector<CalendarCase> cases = {
      {"is 1900 a leap year", dec14, "No, 1900 is not a leap year"},
      {"is 2000 a leap year", dec14, "Yes, 2000 is a leap year"},
      {"is -4 a leap year", dec14, "Yes, -4 is a leap year"},
      {"what date was it 3 days ago", dec14, "Friday 11 December 2026"},
      {"what date is it in 10 days time", dec14, "Thursday 24 December 2026"},
      {"what day was it 2 weeks ago", dec14, "Monday 30 November 2026"},
      {"how many weeks until 25 december", day(2026, 12, 15), "1 week and 3 days (10 days) until Friday 25 December 2026"},
      {"how many weeks until 25 december", day(2026, 12, 11), "2 weeks (14 days) until Friday 25 December 2026"},
      {"weeks until 25 december", day(2026, 12, 17), "1 week and 1 day (8 days) until Friday 25 December 2026"},
      {"how old is someone born on 29 february 2000", day(2026, 2, 28), "25 years old today (Saturday 28 February 2026)"},
      {"how old is someone born on 29 february 2000", day(2026, 3, 1), "26 years old today (Sunday 1 March 2026)"},
      {"how old am i if i was born on 14 december 1990", dec14, "36 years old today (Monday 14 December 2026)"},
  };
  for (const CalendarCase& c : cases) {
    const auto e = evaluate_calendar(c.question, c.today);
    ASSERT_TRUE(e) << c.question;
    EXPECT_EQ(e->answer, c.answer) << c.question;
  }
  EXPECT_EQ(evaluate_calendar("what date was it 3 days ago", dec14)->steps,
            (std::vector<std::string>{"Monday 14 December 2026 \u2212 3 days"}));
  EXPECT_EQ(evaluate_calendar("how many weeks until 25 december", day(2026, 12, 15))->steps,
            (std::vector<std::string>{"10 days \u00F7 7 = 1 weeks, 3 left over"}));
  for (const char* q : {"is a leap year", "is nineteen a leap year", "what date was it 3 fortnights ago",
                        "how old is someone born on 1 january 2030", "what date was it 99999999999999 days ago"})
    EXPECT_FALSE(evaluate_calendar(q, dec14)) << q;
}

}  // namespace
}  // namespace vireth::text::evaluate
