// Day numbers, day and month words, and place-name capitals (see the header).
#include "text/evaluate/date_words.h"

#include <array>
#include <charconv>

#include "text/fold.h"
#include "text/shape/matching.h"

namespace vireth::text::evaluate {
namespace {

constexpr std::array<std::string_view, 12> kMonthWords = {"january", "february", "march",     "april",
                                                          "may",     "june",     "july",      "august",
                                                          "september", "october", "november", "december"};
constexpr std::array<std::string_view, 8> kCapitalPlaceWords = {"uae", "usa", "nyc", "utc", "gmt", "uk", "la", "dc"};
constexpr std::array<std::string_view, 3> kLowerPlaceWords = {"and", "of", "es"};
constexpr std::int64_t kFormulaZero = -719468;

std::int64_t civil_day_number(std::int64_t year, std::int64_t month, std::int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era + kFormulaZero;
}

std::string_view without_trailing(std::string_view word, std::string_view chars) {
  while (!word.empty() && chars.find(word.back()) != std::string_view::npos) word.remove_suffix(1);
  return word;
}

}  // namespace

CivilDay days_from_civil(std::int64_t year, int month, int day) {
  if (month < 1 || month > 12 || year > kMaxCivilYear || year < -kMaxCivilYear) return {false, kFormulaZero};
  const std::int64_t number = civil_day_number(year, month, day);
  const std::int64_t length =
      month == 12 ? 31 : civil_day_number(year, month + 1, 1) - civil_day_number(year, month, 1);
  return {day >= 1 && day <= length, number};
}

CivilDate civil_from_days(std::int64_t day) {
  const std::int64_t z = day - kFormulaZero;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t day_of_era = z - era * 146097;
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t mp = (5 * day_of_year + 2) / 153;
  const auto d = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  const auto m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {year_of_era + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

std::int64_t floor_divide(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

int weekday_of(std::int64_t day) { return static_cast<int>(((day + 3) % 7 + 7) % 7); }

std::optional<int> parse_day_number(std::string_view word) {
  word = without_trailing(word, ",.");
  for (const std::string_view ending : {"st", "nd", "rd", "th"})
    while (word.ends_with(ending)) word.remove_suffix(ending.size());
  if (word.starts_with('+')) word.remove_prefix(1);
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (word.empty() || error != std::errc() || end != word.data() + word.size() || value < 1 || value > 31)
    return std::nullopt;
  return static_cast<int>(value);
}

std::optional<int> parse_month_word(std::string_view word) {
  word = without_trailing(word, ".,");
  if (word.size() < 3) return std::nullopt;
  for (std::size_t m = 0; m < kMonthWords.size(); ++m)
    if (kMonthWords[m].starts_with(word)) return static_cast<int>(m + 1);
  return std::nullopt;
}

std::string title_case_word(std::string_view word) {
  if (in_word_list(kCapitalPlaceWords, word)) {
    std::string upper(word);
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    return upper;
  }
  if (in_word_list(kLowerPlaceWords, word)) return std::string(word);
  return shape::capitalise_first(word);
}

std::string title_case_place(std::string_view text) {
  std::string out;
  std::size_t from = 0;
  while (true) {
    const std::size_t blank = text.find(' ', from);
    out += title_case_word(text.substr(from, blank == std::string_view::npos ? std::string_view::npos : blank - from));
    if (blank == std::string_view::npos) return out;
    out += ' ';
    from = blank + 1;
  }
}

}  // namespace vireth::text::evaluate
