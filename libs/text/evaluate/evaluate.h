// Local evaluation: the answer, with its working, to a question that can be computed on the
// computer itself (arithmetic in words or symbols, percentages, tips and bill splits, solving for
// x, units, the time in a place, time-zone differences, dates, weekdays, day counts, leap years
// and ages). The current time and the computer's UTC offset are arguments, so the function reads
// no clock and keeps no state; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/evaluate/evaluation.h"

namespace vireth::text::evaluate {

// The two folded forms of a question every evaluator reads: the text (lower case, quotes, signs,
// thousands separators and number words made plain, the filler openings "please", "can you",
// "what is"… cut, single blanks) and the time text (the same with "what's", "it's" and " its "
// written out).
struct FoldedQuestion {
  std::string text;
  std::string time_text;
};
FoldedQuestion fold_question(std::string_view question);

// The answer of the first evaluator that can compute the question (time zones, day counts and
// weekdays, the calendar, tips and splits, heights, percentages, units, solving for x, then
// arithmetic); none when none can. A result that overflows is answered as too large to work out
// (`too_large`), never with its value written as undefined. `now_unix_seconds` is the current time, `local_offset_minutes`
// the computer's UTC offset now (east positive, summer time included).
std::optional<Evaluation> evaluate_locally(std::string_view question, std::int64_t now_unix_seconds,
                                           std::int32_t local_offset_minutes);

// Arithmetic over the folded text ("2 + 3 × 4", "6 x 7", "10 divided by 0", "9 ^ 99999999" too
// large); none when the text is not an expression of two tokens or more.
std::optional<Evaluation> evaluate_arithmetic(std::string_view text);

}  // namespace vireth::text::evaluate
