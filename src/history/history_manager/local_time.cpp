// Local days, hours and titles of history timestamps.
#include "history/history_manager/local_time.h"

#include <chrono>
#include <cstdint>
#include <ctime>

#include <fmt/format.h>

namespace vireth::history {
namespace {

constexpr int kFirstYear = -262143;
constexpr int kLastYear = 262142;

// Days since 1970-01-01 of a proleptic Gregorian date (valid far beyond std::chrono::year).
DayNumber day_number(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::optional<std::tm> local_tm(std::int64_t seconds) {
  if (!utc_date_representable(seconds)) return std::nullopt;
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return std::nullopt;
  const long long year = static_cast<long long>(tm.tm_year) + 1900;
  if (year < kFirstYear || year > kLastYear) return std::nullopt;
  return tm;
}

}  // namespace

DayNumber first_representable_day() { return day_number(kFirstYear, 1, 1); }
DayNumber last_representable_day() { return day_number(kLastYear, 12, 31); }

bool utc_date_representable(std::int64_t seconds) {
  const std::int64_t day = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  return day >= first_representable_day() && day <= last_representable_day();
}

std::optional<LocalInstant> local_instant(std::int64_t seconds) {
  const auto tm = local_tm(seconds);
  if (!tm) return std::nullopt;
  return LocalInstant{day_number(tm->tm_year + 1900, static_cast<unsigned>(tm->tm_mon + 1),
                                 static_cast<unsigned>(tm->tm_mday)),
                      tm->tm_hour};
}

std::int64_t unix_now() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return s.count() < 0 ? 0 : s.count();
}

std::string format_entry_title(std::int64_t seconds) {
  static constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
  const auto tm = local_tm(seconds);
  if (!tm) return fmt::format("Recording {}", seconds);
  const int hour12 = tm->tm_hour % 12 == 0 ? 12 : tm->tm_hour % 12;
  return fmt::format("{} {:>2}, {} - {:>2}:{:02}{}", kMonths[tm->tm_mon], tm->tm_mday, tm->tm_year + 1900, hour12,
                     tm->tm_min, tm->tm_hour < 12 ? "AM" : "PM");
}

}  // namespace vireth::history
