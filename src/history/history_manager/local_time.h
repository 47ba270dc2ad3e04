// Local calendar days and hours of Unix timestamps, in the computer's time zone (TZ) with the
// offset in force at each instant, and the English titles of history rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vireth::history {

// A calendar date as days since 1970-01-01 (negative before).
using DayNumber = std::int64_t;

struct LocalInstant {
  DayNumber day;
  int hour;  // 0 to 23
};

// The first and last representable dates (years -262143 and 262142).
DayNumber first_representable_day();
DayNumber last_representable_day();

// Whether the UTC date of `seconds` lies in the representable range.
bool utc_date_representable(std::int64_t seconds);
// The local date and hour of `seconds`; nothing outside the representable range.
std::optional<LocalInstant> local_instant(std::int64_t seconds);

// Current Unix seconds (0 if the clock reads before 1970).
std::int64_t unix_now();

// "%B %e, %Y - %l:%M%p" in local time, or "Recording <seconds>" outside the representable range.
std::string format_entry_title(std::int64_t seconds);

}  // namespace vireth::history
