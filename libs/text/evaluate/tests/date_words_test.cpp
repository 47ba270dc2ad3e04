// Tests of day numbers, the day and month readers and place-name capitals.
#include "text/evaluate/date_words.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "text/helper_aliases.h"

namespace vireth::text::evaluate {
namespace {

TEST(DateWords, DaysFromCivilChecksTheCalendar) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), (CivilDay{true, 0}));
  EXPECT_EQ(days_from_civil(2000, 3, 1), (CivilDay{true, 11017}));
  EXPECT_TRUE(days_from_civil(2024, 2, 29).valid);
  EXPECT_TRUE(days_from_civil(2000, 2, 29).valid);
  EXPECT_TRUE(days_from_civil(2026, 12, 31).valid);
  for (const auto& [y, m, d] : std::vector<std::tuple<int, int, int>>{
           {2023, 2, 29}, {1900, 2, 29}, {2026, 4, 31}, {2026, 13, 1}, {2026, 1, 0}, {2026, 12, 32}})
    EXPECT_FALSE(days_from_civil(y, m, d).valid) << y << "-" << m << "-" << d;
  EXPECT_EQ(days_from_civil(2026, 0, 5), (CivilDay{false, -719468}));
  EXPECT_EQ(days_from_civil(1969, 12, 31).day, -1);
  EXPECT_EQ(days_from_civil(-1, 3, 1).day, -719468 - 366);  // year 0 is a leap year
}

TEST(DateWords, YearsFarAwayAreNoDates) {
  EXPECT_TRUE(days_from_civil(kMaxCivilYear, 1, 1).valid);
  EXPECT_FALSE(days_from_civil(kMaxCivilYear + 1, 1, 1).valid);
  EXPECT_FALSE(days_from_civil(INT64_MAX, 1, 1).valid);
  EXPECT_FALSE(days_from_civil(INT64_MIN, 1, 1).valid);
}

TEST(DateWords, CivilFromDaysInvertsTheDayNumber) {
  for (const std::int64_t day : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{11017}, std::int64_t{20454},
                                 std::int64_t{-719468}, std::int64_t{365242189}, std::int64_t{-365242189}}) {
    const CivilDate c = civil_from_days(day);
    EXPECT_EQ(days_from_civil(c.year, c.month, c.day), (CivilDay{true, day})) << day;
  }
  EXPECT_EQ(weekday_of(0), 3);    // Thursday
  EXPECT_EQ(weekday_of(-1), 2);   // Wednesday
  EXPECT_EQ(weekday_of(days_from_civil(2026, 7, 4).day), 5);  // a Saturday
}

TEST(DateWords, DayNumbers) {
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {"3rd", 3},     {"21st,", 21}, {"15.", 15},     {"04", 4},       {"22nd,", 22},   {"31st", 31},
      {"+7", 7},      {"0", {}},     {"32", {}},      {"first", {}},   {"31.5", {}},    {"", {}},
      {"st", {}},     {"-3", {}},    {"4294967297", {}}, {"1thth", 1},
  };
  for (const auto& [word, want] : cases) EXPECT_EQ(parse_day_number(word), want) << word;
}

TEST(DateWords, MonthWords) {
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {"jan", 1}, {"janu", 1}, {"january", 1}, {"sept", 9}, {"mar", 3},       {"may", 5},       {"dec.", 12},
      {"jul", 7}, {"jun", 6},  {"ju", {}},     {"januaryy", {}}, {"Jan", {}}, {"octo,", 10},    {"", {}},
  };
  for (const auto& [word, want] : cases) EXPECT_EQ(parse_month_word(word), want) << word;
}

TEST(DateWords, PlaceCapitals) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"uk", "UK"},
      {"los angeles", "Los Angeles"},
      {"la", "LA"},
      {"new  york", "New  York"},
      {"s\u00E3o paulo", "S\u00E3o Paulo"},
      {"washington dc", "Washington DC"},
      {"isle of man", "Isle of Man"},
      {"\u00E9vora", "\u00C9vora"},
      {"", ""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(title_case_place(text), want) << text;
}

TEST(DateWords, SecondNames) {
  EXPECT_EQ(date_from_parts(2000, 3, 1), 11017);
  EXPECT_FALSE(date_from_parts(2023, 2, 29));
  EXPECT_EQ(read_day_number("3rd"), 3);
  EXPECT_EQ(read_month_name("sept"), 9);
  EXPECT_EQ(capitalise_place("nyc"), "NYC");
}

}  // namespace
}  // namespace vireth::text::evaluate
