// The calendar and word helpers of the date and time answers: day numbers from a civil date and
// back, readers of a day of the month and of a month name, and the capitals of a place name.
// Day numbers count days from 1970-01-01 in the proleptic Gregorian calendar. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vireth::text::evaluate {

// Years further than this from year 0 are not valid dates, so day arithmetic never overflows.
inline constexpr std::int64_t kMaxCivilYear = 1'000'000'000;

struct CivilDay {
  bool valid = false;
  std::int64_t day = 0;  // days since 1970-01-01

  friend bool operator==(const CivilDay&, const CivilDay&) = default;
};

// The day number of a date, valid when the month is 1 to 12 and the day lies in the month (29
// February only in leap years); a month outside 1 to 12 (or a year beyond kMaxCivilYear) gives
// (false, -719468), the day number of the formula's own zero, 0000-03-01.
CivilDay days_from_civil(std::int64_t year, int month, int day);

struct CivilDate {
  std::int64_t year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
};

// The civil date of a day number.
CivilDate civil_from_days(std::int64_t day);

// a ÷ b rounded down (b > 0), so that instants before 1970 fall on the day they belong to.
std::int64_t floor_divide(std::int64_t a, std::int64_t b);

// The weekday of a day number, 0 for Monday to 6 for Sunday (day 0 was a Thursday).
int weekday_of(std::int64_t day);

// A day of the month 1 to 31 with an optional "st", "nd", "rd" or "th" ending and trailing "," and
// "." ignored ("22nd," gives 22); none for "0", "32", "31.5" or "first".
std::optional<int> parse_day_number(std::string_view word);

// The month 1 to 12 whose lower-case name begins with the word of three or more bytes (trailing
// "." and "," ignored): "jan", "sept", "dec." are read; "ju" and "januaryy" are not.
std::optional<int> parse_month_word(std::string_view word);

// Every single-blank separated word of a place name through `title_case_word` (repeated blanks
// stay as they are).
std::string title_case_place(std::string_view text);

// "uae", "usa", "nyc", "utc", "gmt", "uk", "la" and "dc" in capitals; "and", "of" and "es" as they
// are; any other word with its first character upper-cased ("são" gives "São").
std::string title_case_word(std::string_view word);

}  // namespace vireth::text::evaluate
