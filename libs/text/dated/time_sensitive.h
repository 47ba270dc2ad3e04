// Whether the answer to a question may change with time, and of which kind: who holds an office
// now, a price, a score, the news, the weather, a timetable, a plain present-time question, a
// ranking or a population. Fixed phrase tables in several languages, tested as whole phrases on
// the padded fold of the question; past and present markers lift or block each kind. Pure
// functions; safe from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vireth::text::dated {

enum class TimeSensitiveKind : std::uint8_t {
  OfficeHolder = 0,
  Price = 1,
  Score = 2,
  News = 3,
  Weather = 4,
  Schedule = 5,
  CurrentQuestion = 6,
  Comparison = 7,
  Population = 8,
  NotTimeSensitive = 9,
};

// `current_year` is the calendar year of the local date; a four-digit year at least two below it
// counts as a past marker.
TimeSensitiveKind is_time_sensitive_question(std::string_view question, std::int32_t current_year);

// True when some phrase, with one blank on each side, occurs in the padded folded text.
bool has_any_phrase(std::string_view padded, std::span<const std::string_view> phrases);
// A ranking question ("which is more popular, … or …"), not advice ("is it better to …").
bool is_comparison_question(std::string_view padded);
// A question word and no clock question ("what time is it").
bool is_plain_current_question(std::string_view padded);

// The 32 phrases that ask for a person to be named in a text ("address him by name").
std::span<const std::string_view> name_request_phrases();

}  // namespace vireth::text::dated
