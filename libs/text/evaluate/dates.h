// Calendar answers: days between and until dates, the weekday of a date, a date some days or weeks
// before or after another, leap years, dates some days ago or from now, weeks until a date, and
// ages; with the date reader and writer the time-zone answers share. Today is a day number (days
// since 1970-01-01) passed by the caller. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/evaluate/evaluation.h"

namespace vireth::text::evaluate {

// "today", "tomorrow", "yesterday", "now", a holiday ("christmas" — this year's when still to
// come, else next year's), "2026-03-01", a day and a month in either order (this year), or a day,
// month and year ("14 december 2026", "december 14, 2026"); none for anything else or an
// impossible date.
std::optional<std::int64_t> parse_date(std::string_view text, std::int64_t today);

// "{weekday} {day} {month} {year}" ("Monday 14 December 2026").
std::string format_date(std::int64_t day);

// Days between two dates or until one, the weekday of a date, and a date some days or weeks before
// or after another; none for any other question.
std::optional<Evaluation> evaluate_day_counts(std::string_view text, std::int64_t today);

// Leap years, dates some days or weeks ago or from now, weeks until a date, and ages; none for any
// other question.
std::optional<Evaluation> evaluate_calendar(std::string_view text, std::int64_t today);

}  // namespace vireth::text::evaluate
