// Times of day and the time-zone answers (see the header).
#include "text/evaluate/zones.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "text/evaluate/date_words.h"
#include "text/evaluate/dates.h"
#include "text/evaluate/text_cuts.h"
#include "text/shape/text_pieces.h"
#include "text/utf8_chars.h"

namespace vireth::text::evaluate {
namespace {

// A whole number of ASCII digits with an optional leading "+" or "-".
std::optional<std::int64_t> clock_number(std::string_view text) {
  text = trim_white_space(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || text[0] == '-' || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

std::string two_digits(std::int64_t n) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", static_cast<int>(n));
  return buffer;
}

std::string first_word(const std::string& text) { return text.substr(0, text.find(' ')); }

std::string hours_text(std::int32_t minutes) { return format_number(std::abs(minutes) / 60.0); }

std::string_view without_trailing_commas(std::string_view text) { return without_trailing_chars(text, ","); }

std::string_view without_time_word(std::string_view text) {
  if (text.ends_with(" time")) text.remove_suffix(5);
  return text;
}

struct ZoneConversion {
  std::string_view time;
  std::string_view from;
  std::string_view to;
};

std::optional<Evaluation> converted(const ZoneConversion& c, std::int64_t now, std::int32_t local) {
  const auto minutes = parse_time_of_day(c.time);
  const auto from = resolve_zone(c.from, true, local, now);
  const auto to = resolve_zone(c.to, true, local, now);
  if (!minutes || !from || !to) return std::nullopt;
  return convert_time_between_zones(*minutes, *from, *to);
}

// The time and place of "11pm in london" (cut at its last " in ") or "9am here".
std::optional<ZoneConversion> time_and_place(std::string_view x, std::string_view to) {
  if (const auto cut = cut_at_last(x, " in ")) return ZoneConversion{cut->before, cut->after, to};
  if (x.ends_with(" here")) return ZoneConversion{x.substr(0, x.size() - 5), "here", to};
  return std::nullopt;
}

constexpr std::array<std::string_view, 2> kWhenIs = {" when it is ", " if it is "};
constexpr std::array<std::string_view, 3> kAskedLast = {" what time is it in ", ", what time is it in ",
                                                        " what time will it be in "};
constexpr std::array<std::string_view, 3> kTimeFirst = {" is what time in ", " what time is it in ", " what time in "};
constexpr std::array<std::string_view, 4> kDifferencePrefixes = {"time difference between ",
                                                                 "what is the time difference between ",
                                                                 "how many hours ahead is ", "how many hours behind is "};
constexpr std::array<std::string_view, 3> kDifferenceJoins = {" and ", " of ", " from "};
constexpr std::array<std::string_view, 8> kTimeInPrefixes = {
    "what time is it in ", "what is the time in ", "current time in ", "time in ", "what time is it now in ",
    "what time in ",       "what is time in ",     "the time in "};

// Patterns 1 and 2: the place asked about first ("what time is it in tokyo when it is 11pm in
// london") or last ("when it is 9am here, what time is it in new york"). Found but unresolved
// gives an empty answer.
std::optional<std::optional<Evaluation>> asked_conversion(std::string_view t, std::int64_t now, std::int32_t local) {
  std::optional<TextCut> b_then_x;
  if (const auto rest = after_prefix(t, "what time is it in ")) {
    b_then_x = cut_at_first(*rest, " when it is ");
    if (!b_then_x) b_then_x = cut_at_first(*rest, " if it is ");
  } else if (const auto will = after_prefix(t, "what time will it be in ")) {
    b_then_x = cut_at_first(*will, " when it is ");
  } else if (const auto in = after_prefix(t, "time in ")) {
    b_then_x = cut_at_first(*in, " when it is ");
  }
  if (b_then_x) {
    const auto c = time_and_place(b_then_x->after, b_then_x->before);
    return c ? converted(*c, now, local) : std::nullopt;
  }
  auto rest = after_prefix(t, "if it is ");
  if (!rest) rest = after_prefix(t, "when it is ");
  if (!rest) return std::nullopt;
  const auto x_then_b = cut_at_first_of(*rest, kAskedLast);
  if (!x_then_b) return std::nullopt;
  const auto c = time_and_place(without_trailing_commas(x_then_b->before), x_then_b->after);
  return c ? converted(*c, now, local) : std::nullopt;
}

// Pattern 4: "3pm in london is what time in tokyo", "3pm in london to tokyo".
std::optional<Evaluation> time_first_conversion(std::string_view t, std::int64_t now, std::int32_t local) {
  t = without_leading(without_leading(t, "convert "), "what is ");
  if (const auto cut = cut_at_first_of(t, kTimeFirst)) {
    if (const auto time_place = cut_at_first(without_trailing_commas(cut->before), " in "))
      if (auto e = converted({time_place->before, time_place->after, cut->after}, now, local)) return e;
  }
  const auto cut = cut_at_first(t, " in ");
  if (!cut || !parse_time_of_day(cut->before)) return std::nullopt;
  const std::string_view places = without_time_word(cut->after);
  auto from_to = cut_at_first(places, " in ");
  if (!from_to) from_to = cut_at_first(places, " to ");
  if (!from_to) return std::nullopt;
  return converted({cut->before, without_time_word(from_to->before), without_time_word(from_to->after)}, now, local);
}

std::optional<std::optional<Evaluation>> time_difference(std::string_view t, std::int64_t now, std::int32_t local) {
  const auto rest = after_any_prefix(t, kDifferencePrefixes);
  if (!rest) return std::nullopt;
  const auto places = cut_at_first_of(*rest, kDifferenceJoins);
  if (!places) return std::optional<Evaluation>();
  const auto a = resolve_zone(places->before, true, local, now);
  const auto b = resolve_zone(places->after, true, local, now);
  if (!a || !b) return std::optional<Evaluation>();
  const std::int32_t d = a->offset_minutes - b->offset_minutes;
  std::string answer;
  if (d == 0) {
    answer = a->label + " and " + b->label + " are on the same time today";
  } else {
    answer = a->label + " is " + hours_text(d) + (d < 0 ? " hours behind " : " hours ahead of ") + b->label + " today";
  }
  return Evaluation{answer, {describe_zone(a->label, a->offset_minutes, a->summer_time),
                             describe_zone(b->label, b->offset_minutes, b->summer_time)}};
}

std::optional<std::optional<Evaluation>> time_in_place(std::string_view t, std::int64_t now, std::int32_t local) {
  const auto rest = after_any_prefix(t, kTimeInPrefixes);
  if (!rest) return std::nullopt;
  std::string_view place = *rest;
  if (place.ends_with(" right now")) place.remove_suffix(10);
  if (place.ends_with(" now")) place.remove_suffix(4);
  const auto zone = resolve_zone(place, true, local, now);
  if (!zone) return std::optional<Evaluation>();
  const std::int64_t now_minutes = floor_divide(now, 60);
  const std::int64_t day = floor_divide(now + std::int64_t{zone->offset_minutes} * 60, 86400);
  return Evaluation{"It's " + format_time_of_day(now_minutes + zone->offset_minutes) + " in " + zone->label + " (" +
                        format_date(day) + ")",
                    {"Your computer's clock gives the time in UTC: " + format_time_of_day(now_minutes),
                     describe_zone(zone->label, zone->offset_minutes, zone->summer_time)}};
}

}  // namespace

std::optional<std::int64_t> parse_time_of_day(std::string_view text) {
  std::string cleaned(trim_white_space(text));
  cleaned = shape::replace_all(shape::replace_all(cleaned, "a.m.", "am"), "p.m.", "pm");
  cleaned = shape::replace_all(cleaned, " o'clock", "");
  std::string_view t = trim_white_space(cleaned);
  if (t == "midnight") return 0;
  if (t == "midday" || t == "noon") return 720;
  const bool twelve_hour = t.ends_with("am") || t.ends_with("pm");
  const bool pm = t.ends_with("pm");
  if (twelve_hour) t = trim_white_space(t.substr(0, t.size() - 2));
  const std::size_t mark = t.find_first_of(":.");
  const auto hour = clock_number(t.substr(0, mark));
  const auto minute = mark == std::string_view::npos ? std::optional<std::int64_t>(0) : clock_number(t.substr(mark + 1));
  if (!hour || !minute || *minute >= 60) return std::nullopt;
  if (twelve_hour) {
    if (*hour < 1 || *hour > 12) return std::nullopt;
    return (*hour % 12 + (pm ? 12 : 0)) * 60 + *minute;
  }
  if (*hour >= 24 || mark == std::string_view::npos) return std::nullopt;
  return *hour * 60 + *minute;
}

std::string format_time_of_day(std::int64_t minutes) {
  const std::int64_t m = (minutes % 1440 + 1440) % 1440;
  const std::int64_t h = m / 60, mm = m % 60;
  const std::int64_t h12 = h == 0 || h == 12 ? 12 : h < 12 ? h : h - 12;
  const std::string suffix = h < 12 ? "am" : "pm";
  if (mm == 0) return std::to_string(h12) + suffix + " (" + two_digits(h) + ":00)";
  return std::to_string(h12) + ":" + two_digits(mm) + suffix + " (" + two_digits(h) + ":" + two_digits(mm) + ")";
}

std::string describe_zone(std::string_view label, std::int32_t offset_minutes, bool summer_time) {
  const std::int32_t size = std::abs(offset_minutes);
  std::string offset = std::string("UTC") + (offset_minutes < 0 ? "\u2212" : "+") + std::to_string(size / 60);
  if (size % 60 != 0) offset += ":" + two_digits(size % 60);
  return std::string(label) + " is " + offset + (summer_time ? " (summer time)" : "") + " today";
}

Evaluation convert_time_between_zones(std::int64_t minutes, const ZoneTime& from, const ZoneTime& to) {
  const std::int32_t d = to.offset_minutes - from.offset_minutes;
  const std::int64_t u = minutes + d;
  const std::string note = u < 0 ? " (the day before)" : u >= 1440 ? " (the next day)" : "";
  const std::string h = hours_text(d);
  const std::string time_a = format_time_of_day(minutes);
  const std::string time_b = format_time_of_day(u);
  Evaluation e;
  e.answer = "When it's " + first_word(time_a) + " in " + from.label + ", it's " + first_word(time_b) + " in " +
             to.label + note;
  e.steps = {describe_zone(from.label, from.offset_minutes, from.summer_time),
             describe_zone(to.label, to.offset_minutes, to.summer_time),
             to.label + " is " + h + (d >= 0 ? " hours ahead: " : " hours behind: ") + time_a +
                 (d >= 0 ? " + " : " \u2212 ") + h + " h = " + time_b + note};
  return e;
}

std::optional<Evaluation> evaluate_time_zones(std::string_view time_text, std::int64_t now_unix_seconds,
                                              std::int32_t local_offset_minutes) {
  if (const auto asked = asked_conversion(time_text, now_unix_seconds, local_offset_minutes)) return *asked;
  if (auto e = time_first_conversion(time_text, now_unix_seconds, local_offset_minutes)) return e;
  if (const auto difference = time_difference(time_text, now_unix_seconds, local_offset_minutes)) return *difference;
  if (const auto now = time_in_place(time_text, now_unix_seconds, local_offset_minutes)) return *now;
  return std::nullopt;
}

}  // namespace vireth::text::evaluate
