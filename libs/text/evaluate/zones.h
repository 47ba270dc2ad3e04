// Time zones for local answers: the table of 41 places with their standard offsets and
// summer-time rules, the place resolver, the reader and writer of a time of day, and the answers
// to "what time is it in Tokyo", "time difference between London and New York" and "what time is
// it in Sydney when it is 9am in London". The current instant and the computer's own offset are
// arguments; the answer for a named place never depends on the computer's zone. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "text/evaluate/evaluation.h"

namespace vireth::text::evaluate {

// One place of the zone table. Summer-time rules: 0 none, 1 Europe, 2 North America,
// 3 south-east Australia, 4 New Zealand, 5 Egypt.
struct ZoneRow {
  std::span<const std::string_view> aliases;  // lower-case place names, matched exactly
  std::string_view name;
  std::int32_t standard_offset_minutes = 0;  // east of UTC positive
  std::uint32_t dst_rule = 0;
};

// The 41 places, in table order.
std::span<const ZoneRow> zone_table();

// Whether the row's summer-time rule is in force at the instant (seconds since 1970 UTC).
bool summer_time_at(const ZoneRow& row, std::int64_t now_unix_seconds);

// A resolved place: the label shown for it and its offset now.
struct ZoneTime {
  std::string label;
  std::int32_t offset_minutes = 0;  // summer time included
  bool summer_time = false;

  friend bool operator==(const ZoneTime&, const ZoneTime&) = default;
};

// "here", "my time", "my place" and "local time" (with allow_local) are the computer's own offset,
// labelled "Your time"; any other place is looked up in the table (trailing "?", "," and "." and a
// leading "the " removed) and labelled as typed, capitalised ("nyc" → "NYC").
std::optional<ZoneTime> resolve_zone(std::string_view place, bool allow_local, std::int32_t local_offset_minutes,
                                     std::int64_t now_unix_seconds);

// Minutes after midnight of "7.30 pm", "19:30", "noon", "12am" or "12 o'clock pm"; none for "15"
// alone, "13pm" or text that is not a time.
std::optional<std::int64_t> parse_time_of_day(std::string_view text);

// "7pm (19:00)" or "7:05pm (19:05)"; the minutes are taken modulo one day.
std::string format_time_of_day(std::int64_t minutes);

// "{label} is UTC+5:30 today", with " (summer time)" before " today" in summer time.
std::string describe_zone(std::string_view label, std::int32_t offset_minutes, bool summer_time);

// "When it's 11pm in London, it's 8am in Tokyo (the next day)" with the working.
Evaluation convert_time_between_zones(std::int64_t minutes, const ZoneTime& from, const ZoneTime& to);

// The time-zone answers over the time text of a question; none when the question is not one of
// their phrasings or its time or places do not resolve.
std::optional<Evaluation> evaluate_time_zones(std::string_view time_text, std::int64_t now_unix_seconds,
                                              std::int32_t local_offset_minutes);

}  // namespace vireth::text::evaluate
