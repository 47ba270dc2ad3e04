// Dates: the reader, the writer and the calendar answers (see the header).
#include "text/evaluate/dates.h"

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "text/evaluate/date_words.h"
#include "text/evaluate/text_cuts.h"
#include "text/shape/matching.h"
#include "text/utf8_chars.h"

namespace vireth::text::evaluate {
namespace {

constexpr std::array<std::string_view, 7> kWeekdayNames = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                           "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> kMonthNames = {"January", "February", "March",     "April",
                                                          "May",     "June",     "July",      "August",
                                                          "September", "October", "November", "December"};
// A count of days or weeks further than this from zero is not read, so day arithmetic stays far
// inside the 64-bit range.
constexpr double kMaxDayCount = 1e12;

struct Holiday {
  std::string_view name;
  int month;
  int day;
};
constexpr std::array<Holiday, 17> kHolidays = {{
    {"valentine's", 2, 14},    {"valentines", 2, 14},     {"valentines day", 2, 14}, {"valentine's day", 2, 14},
    {"christmas", 12, 25},     {"xmas", 12, 25},          {"christmas day", 12, 25}, {"christmas eve", 12, 24},
    {"boxing day", 12, 26},    {"new year", 1, 1},        {"new years", 1, 1},       {"new year's", 1, 1},
    {"new years day", 1, 1},   {"new year's day", 1, 1},  {"new years eve", 12, 31}, {"new year's eve", 12, 31},
    {"halloween", 10, 31},
}};

std::optional<std::int64_t> valid_day(std::int64_t year, int month, int day) {
  const CivilDay d = days_from_civil(year, month, day);
  if (!d.valid) return std::nullopt;
  return d.day;
}

std::optional<std::int64_t> holiday_date(std::string_view text, std::int64_t today) {
  text = without_trailing_chars(text, "!.?");
  for (const Holiday& h : kHolidays) {
    if (h.name != text) continue;
    const std::int64_t year = civil_from_days(today).year;
    const auto this_year = valid_day(year, h.month, h.day);
    if (this_year && *this_year >= today) return this_year;
    return valid_day(year + 1, h.month, h.day);
  }
  return std::nullopt;
}

std::optional<std::int64_t> digits_value(std::string_view digits) {
  std::int64_t value = 0;
  for (const char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> signed_whole(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> iso_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto year = digits_value(text.substr(0, 4));
  const auto month = digits_value(text.substr(5, 2));
  const auto day = digits_value(text.substr(8, 2));
  if (!year || !month || !day) return std::nullopt;
  return valid_day(*year, static_cast<int>(*month), static_cast<int>(*day));
}

std::optional<std::int64_t> day_and_month(std::string_view day_word, std::string_view month_word, std::int64_t year) {
  const auto day = parse_day_number(day_word);
  const auto month = parse_month_word(month_word);
  if (!day || !month) return std::nullopt;
  return valid_day(year, *month, *day);
}

std::optional<std::int64_t> worded_date(std::string_view text, std::int64_t today) {
  std::vector<std::string_view> words;
  for (const std::string_view w : shape::split_words(text))
    if (w != "of") words.push_back(w);
  if (words.size() == 2) {
    const std::int64_t year = civil_from_days(today).year;
    if (const auto d = day_and_month(words[0], words[1], year)) return d;
    return day_and_month(words[1], words[0], year);
  }
  if (words.size() != 3) return std::nullopt;
  const auto year = signed_whole(without_trailing_chars(words[2], ",."));
  if (!year) return std::nullopt;
  if (const auto d = day_and_month(words[0], words[1], *year)) return d;
  return day_and_month(words[1], words[0], *year);
}

std::string_view without_one_ending(std::string_view text, std::string_view ending) {
  if (text.ends_with(ending)) text.remove_suffix(ending.size());
  return text;
}

std::string day_text(std::int64_t days) { return format_number(static_cast<double>(days)); }

// "3 days" or "2 weeks": the number of days it stands for (the number truncated to a whole one).
struct DayCount {
  std::string_view number;
  std::string_view unit;
  std::int64_t days = 0;
};
std::optional<DayCount> day_count(std::string_view text) {
  const std::vector<std::string_view> words = shape::split_words(text);
  if (words.size() != 2) return std::nullopt;
  const auto n = whole_number(words[0]);
  if (!n || !(std::fabs(*n) <= kMaxDayCount)) return std::nullopt;
  const auto whole = static_cast<std::int64_t>(std::trunc(*n));
  if (words[1] == "day" || words[1] == "days") return DayCount{words[0], words[1], whole};
  if (words[1] == "week" || words[1] == "weeks") return DayCount{words[0], words[1], whole * 7};
  return std::nullopt;
}

Evaluation days_between(std::int64_t a, std::int64_t b) {
  const std::int64_t earlier = std::min(a, b), later = std::max(a, b);
  const std::string n = day_text(later - earlier);
  return {n + " days between " + format_date(earlier) + " and " + format_date(later),
          {"Count the days from " + format_date(earlier) + " to " + format_date(later),
           "That is " + n + " days (the first day not counted)"}};
}

constexpr std::array<std::string_view, 4> kBetweenPrefixes = {"days between ", "how many days between ",
                                                              "how many days are there between ",
                                                              "number of days between "};
constexpr std::array<std::string_view, 4> kUntilPrefixes = {"how many days until ", "how many days till ",
                                                            "how many days to ", "days until "};
constexpr std::array<std::string_view, 8> kWeekdayPrefixes = {
    "what day of the week was ", "what day of the week is ", "what day of the week will ",
    "which day of the week was ", "what day was ", "what day is ", "what day will ", "day of the week for "};
constexpr std::array<std::string_view, 8> kOffsetOpenings = {"what day is it ",      "what day is ",
                                                             "what day will it be ", "which day is ",
                                                             "what date is ",        "what date will it be ",
                                                             "what is the date ",    "the date "};
constexpr std::array<std::string_view, 5> kAgoOpenings = {"what date was it ", "what date was ", "what day was it ",
                                                          "what day was ", "what was the date "};
constexpr std::array<std::string_view, 4> kWeeksPrefixes = {"how many weeks to ", "weeks until ",
                                                            "how many weeks till ", "how many weeks until "};
constexpr std::array<std::string_view, 8> kAgePrefixes = {
    "how old would i be if i was born on ", "how old am i if i was born on ", "how old is a person born on ",
    "how old is someone born on ",          "how old am i if i was born ",    "how old is someone born ",
    "how old am i if born on ",             "age of someone born on "};

std::optional<Evaluation> between_dates(std::string_view text, std::int64_t today) {
  std::optional<TextCut> dates;
  if (const auto rest = after_any_prefix(text, kBetweenPrefixes)) {
    dates = cut_at_first(*rest, " and ");
  } else if (const auto from = after_prefix(text, "how many days from ")) {
    dates = cut_at_first(*from, " to ");
    if (!dates) dates = cut_at_first(*from, " until ");
  }
  if (!dates) return std::nullopt;
  const auto a = parse_date(dates->before, today);
  const auto b = parse_date(dates->after, today);
  if (!a || !b) return std::nullopt;
  return days_between(*a, *b);
}

std::optional<Evaluation> days_until(std::string_view text, std::int64_t today) {
  const auto rest = after_any_prefix(text, kUntilPrefixes);
  if (!rest) return std::nullopt;
  const auto target = parse_date(*rest, today);
  if (!target) return std::nullopt;
  const std::string n = day_text(*target - today);
  return Evaluation{n + " days from today (" + format_date(today) + ") to " + format_date(*target),
                    {format_date(*target) + " \u2212 " + format_date(today) + " = " + n + " days"}};
}

std::optional<Evaluation> weekday(std::string_view text, std::int64_t today) {
  for (const std::string_view prefix : kWeekdayPrefixes) {
    auto rest = after_prefix(text, prefix);
    if (!rest) continue;
    std::string_view date_text = without_one_ending(without_one_ending(*rest, " be on"), " fall on");
    date_text = without_one_ending(date_text, " on");
    const auto date = parse_date(date_text, today);
    if (!date) continue;
    const std::string written = format_date(*date);
    // No steps: the one there is to show, the date with its weekday, is the answer itself.
    return Evaluation{written.substr(written.find(' ') + 1) + " is a " + std::string(kWeekdayNames[weekday_of(*date)]), {}};
  }
  return std::nullopt;
}

std::optional<Evaluation> days_from_date(std::string_view text, std::int64_t today) {
  for (const std::string_view opening : kOffsetOpenings) text = without_leading(text, opening);
  static constexpr std::array<std::string_view, 3> kDirections = {" after ", " from ", " before "};
  for (const std::string_view direction : kDirections) {
    const auto cut = cut_at_first(text, direction);
    if (!cut) continue;
    const auto count = day_count(cut->before);
    const auto start = parse_date(cut->after, today);
    if (!count || !start) return std::nullopt;
    const bool later = direction != " before ";
    const std::int64_t result = later ? *start + count->days : *start - count->days;
    return Evaluation{format_date(result),
                      {"Start: " + format_date(*start),
                       std::string(later ? "Add " : "Subtract ") + std::string(count->number) + " " +
                           std::string(count->unit) + " = " + day_text(count->days) + " days",
                       "Result: " + format_date(result)}};
  }
  return std::nullopt;
}

std::optional<Evaluation> leap_year(std::string_view text) {
  if (text.size() < 15 || !text.starts_with("is ") || !text.ends_with(" a leap year")) return std::nullopt;
  const auto year = signed_whole(trim_white_space(text.substr(3, text.size() - 15)));
  if (!year) return std::nullopt;
  const bool leap = *year % 4 == 0 && (*year % 100 != 0 || *year % 400 == 0);
  const std::string y = std::to_string(*year);
  return Evaluation{leap ? "Yes, " + y + " is a leap year" : "No, " + y + " is not a leap year",
                    {"A leap year divides by 4, except century years, which must divide by 400"}};
}

std::optional<Evaluation> days_ago_or_ahead(std::string_view text, std::int64_t today) {
  std::string_view rest = text;
  for (const std::string_view opening : kAgoOpenings) rest = without_leading(rest, opening);
  if (rest.ends_with(" ago")) {
    const auto count = day_count(rest.substr(0, rest.size() - 4));
    if (!count) return std::nullopt;
    return Evaluation{format_date(today - count->days),
                      {format_date(today) + " \u2212 " + day_text(count->days) + " days"}};
  }
  auto ahead = after_prefix(rest, "in ");
  if (!ahead) ahead = after_prefix(text, "what date is it in ");
  if (!ahead) return std::nullopt;
  const auto count = day_count(without_one_ending(without_one_ending(*ahead, " time"), " from now"));
  if (!count) return std::nullopt;
  return Evaluation{format_date(today + count->days), {format_date(today) + " + " + day_text(count->days) + " days"}};
}

std::optional<Evaluation> weeks_until(std::string_view text, std::int64_t today) {
  const auto rest = after_any_prefix(text, kWeeksPrefixes);
  if (!rest) return std::nullopt;
  const auto target = parse_date(*rest, today);
  if (!target) return std::nullopt;
  const std::int64_t d = *target - today;
  const std::int64_t w = d / 7;
  const std::int64_t r = d % 7;
  std::string answer = std::to_string(w) + (w == 1 ? " week" : " weeks");
  if (r != 0) answer += " and " + std::to_string(r) + (r == 1 ? " day" : " days");
  answer += " (" + std::to_string(d) + " days) until " + format_date(*target);
  return Evaluation{answer, {std::to_string(d) + " days \u00F7 7 = " + std::to_string(w) + " weeks, " +
                                 std::to_string(r) + " left over"}};
}

std::optional<Evaluation> age(std::string_view text, std::int64_t today) {
  std::optional<std::string_view> rest;
  std::size_t longest = 0;
  for (const std::string_view prefix : kAgePrefixes) {
    if (prefix.size() > longest && text.starts_with(prefix)) {
      longest = prefix.size();
      rest = text.substr(prefix.size());
    }
  }
  if (!rest) return std::nullopt;
  const auto born = parse_date(*rest, today);
  if (!born || *born > today) return std::nullopt;
  const CivilDate b = civil_from_days(*born);
  const CivilDate t = civil_from_days(today);
  std::int64_t years = t.year - b.year;
  if (t.month < b.month || (t.month == b.month && t.day < b.day)) --years;
  return Evaluation{day_text(years) + " years old today (" + format_date(today) + ")",
                    {"Born " + format_date(*born) + "; birthdays counted up to " + format_date(today)}};
}

}  // namespace

std::optional<std::int64_t> parse_date(std::string_view text, std::int64_t today) {
  text = trim_white_space(without_leading(trim_white_space(text), "the "));
  text = trim_white_space(text);
  if (text == "now" || text == "today") return today;
  if (text == "tomorrow") return today + 1;
  if (text == "yesterday") return today - 1;
  if (const auto holiday = holiday_date(text, today)) return holiday;
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') return iso_date(text);
  return worded_date(text, today);
}

std::string format_date(std::int64_t day) {
  const CivilDate d = civil_from_days(day);
  return std::string(kWeekdayNames[weekday_of(day)]) + " " + std::to_string(d.day) + " " +
         std::string(kMonthNames[d.month - 1]) + " " + std::to_string(d.year);
}

std::optional<Evaluation> evaluate_day_counts(std::string_view text, std::int64_t today) {
  if (auto e = between_dates(text, today)) return e;
  if (auto e = days_until(text, today)) return e;
  if (auto e = weekday(text, today)) return e;
  return days_from_date(text, today);
}

std::optional<Evaluation> evaluate_calendar(std::string_view text, std::int64_t today) {
  if (auto e = leap_year(text)) return e;
  if (auto e = days_ago_or_ahead(text, today)) return e;
  if (auto e = weeks_until(text, today)) return e;
  return age(text, today);
}

}  // namespace vireth::text::evaluate
