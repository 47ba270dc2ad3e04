// Tests of the zone table and its summer-time rules (cross-checked against the system's tzdata),
// the place resolver, times of day and the time-zone answers.
#include "text/evaluate/zones.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "text/evaluate/date_words.h"
#include "test_fixtures.h"

namespace vireth::text::evaluate {
namespace {

constexpr std::int64_t kJanuary2026 = 1767225600;  // 2026-01-01 00:00 UTC
constexpr std::int64_t kJuly2026 = 1784000000;     // 2026-07-14 03:33:20 UTC

std::int64_t utc(std::int64_t year, int month, int day, int hour, int minute = 0, int second = 0) {
  return days_from_civil(year, month, day).day * 86400 + hour * 3600 + minute * 60 + second;
}

const ZoneRow& row_of(std::string_view place) {
  for (const ZoneRow& row : zone_table())
    for (const std::string_view alias : row.aliases)
      if (alias == place) return row;
  ADD_FAILURE() << place;
  return zone_table()[0];
}

TEST(Zones, TableHasItsRows) {
  const auto table = zone_table();
  ASSERT_EQ(table.size(), 41u);
  EXPECT_EQ(table[0].name, "London");
  EXPECT_EQ(table[17].name, "India");
  EXPECT_EQ(table[17].standard_offset_minutes, 330);
  EXPECT_EQ(table[18].standard_offset_minutes, 345);
  EXPECT_EQ(table[40].name, "UTC");
  std::size_t aliases = 0;
  std::vector<std::size_t> per_rule(6);
  for (const ZoneRow& row : table) {
    aliases += row.aliases.size();
    ++per_rule.at(row.dst_rule);
  }
  EXPECT_EQ(aliases, 258u);
  EXPECT_EQ(per_rule, (std::vector<std::size_t>{26, 5, 6, 2, 1, 1}));
}

TEST(Zones, EuropeSwitchesAtOneUtc) {
  const ZoneRow& london = row_of("london");
  const std::int64_t march = utc(2026, 3, 29, 1);  // the last Sunday of March
  EXPECT_FALSE(summer_time_at(london, march - 1));
  EXPECT_TRUE(summer_time_at(london, march));
  const std::int64_t october = utc(2026, 10, 25, 1);
  EXPECT_TRUE(summer_time_at(london, october - 1));
  EXPECT_FALSE(summer_time_at(london, october));
  EXPECT_TRUE(summer_time_at(row_of("athens"), march));  // the same instant everywhere in Europe
}

TEST(Zones, SouthernSummerInJanuary) {
  EXPECT_TRUE(summer_time_at(row_of("sydney"), kJanuary2026));
  EXPECT_TRUE(summer_time_at(row_of("adelaide"), kJanuary2026));
  EXPECT_TRUE(summer_time_at(row_of("auckland"), kJanuary2026));
  EXPECT_FALSE(summer_time_at(row_of("brisbane"), kJanuary2026));
  EXPECT_FALSE(summer_time_at(row_of("sydney"), kJuly2026));
}

// The system's own offset of a zone at an instant, from tzdata.
class SystemZone {
 public:
  explicit SystemZone(const char* name) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", (std::string(":") + name).c_str(), 1);
    tzset();
  }
  ~SystemZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  SystemZone(const SystemZone&) = delete;
  SystemZone& operator=(const SystemZone&) = delete;

  static std::int32_t offset_minutes(std::int64_t instant) {
    const std::time_t t = instant;
    std::tm local{};
    localtime_r(&t, &local);
    return static_cast<std::int32_t>(local.tm_gmtoff / 60);
  }

 private:
  std::optional<std::string> saved_;
};

std::int32_t our_offset(const ZoneRow& row, std::int64_t instant) {
  return row.standard_offset_minutes + (summer_time_at(row, instant) ? 60 : 0);
}

// Every summer-time rule against tzdata, 2020 to 2035: the offsets agree at noon UTC every day and
// on both sides of every second at which tzdata changes them. (Egypt kept no summer time from 2015
// to 2022, so its rule is checked from 2023.)
TEST(Zones, RulesAgreeWithTzdata) {
  struct Place {
    const char* tz;
    std::string_view alias;
    int from;
  };
  const std::vector<Place> places = {
      {"Europe/London", "london", 2020},         {"Europe/Dublin", "dublin", 2020},
      {"Europe/Lisbon", "lisbon", 2020},         {"Europe/Paris", "paris", 2020},
      {"Europe/Athens", "athens", 2020},         {"America/New_York", "new york", 2020},
      {"America/Chicago", "chicago", 2020},      {"America/Denver", "denver", 2020},
      {"America/Los_Angeles", "los angeles", 2020}, {"America/Anchorage", "anchorage", 2020},
      {"America/Halifax", "halifax", 2020},      {"Australia/Sydney", "sydney", 2020},
      {"Australia/Adelaide", "adelaide", 2020},  {"Pacific/Auckland", "auckland", 2020},
      {"Africa/Cairo", "cairo", 2023},
  };
  if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/London"))
    VIRETH_SKIP_OR_FAIL_IN_CI("tzdata is not installed (scripts/install-deps installs it)");
  for (const Place& place : places) {
    const ZoneRow& row = row_of(place.alias);
    const SystemZone zone(place.tz);
    int transitions = 0;
    std::int64_t previous = utc(place.from, 1, 1, 12);
    for (std::int64_t t = previous; t < utc(2036, 1, 1, 0); t += 86400) {
      ASSERT_EQ(our_offset(row, t), SystemZone::offset_minutes(t)) << place.tz << " at " << t;
      if (SystemZone::offset_minutes(previous) != SystemZone::offset_minutes(t)) {
        std::int64_t low = previous, high = t;  // the change lies in (low, high]
        while (high - low > 1) {
          const std::int64_t mid = low + (high - low) / 2;
          (SystemZone::offset_minutes(mid) == SystemZone::offset_minutes(previous) ? low : high) = mid;
        }
        EXPECT_EQ(our_offset(row, high - 1), SystemZone::offset_minutes(high - 1)) << place.tz << " before " << high;
        EXPECT_EQ(our_offset(row, high), SystemZone::offset_minutes(high)) << place.tz << " at " << high;
        ++transitions;
      }
      previous = t;
    }
    EXPECT_EQ(transitions, 2 * (2036 - place.from)) << place.tz;
  }
}

TEST(Zones, ResolvesPlacesAndTheirLabels) {
  const auto paris = resolve_zone("paris", true, 0, kJuly2026);
  EXPECT_EQ(paris, (ZoneTime{"Paris", 120, true}));
  EXPECT_EQ(resolve_zone("the uk", true, 0, kJuly2026), (ZoneTime{"The UK", 60, true}));
  EXPECT_EQ(resolve_zone("nyc", true, 0, kJanuary2026), (ZoneTime{"NYC", -300, false}));
  EXPECT_EQ(resolve_zone("the london?", true, 0, kJanuary2026)->label, "London");
  EXPECT_EQ(resolve_zone("germany.", true, 0, kJanuary2026)->label, "Germany.");
  EXPECT_EQ(resolve_zone("india", true, 0, kJanuary2026), (ZoneTime{"India", 330, false}));
  EXPECT_EQ(resolve_zone(" here ", true, 90, kJanuary2026), (ZoneTime{"Your time", 90, false}));
  EXPECT_FALSE(resolve_zone("here", false, 90, kJanuary2026));
  EXPECT_FALSE(resolve_zone("atlantis", true, 0, kJanuary2026));
  // A named place never depends on the computer's own offset.
  EXPECT_EQ(resolve_zone("tokyo", true, -480, kJanuary2026), resolve_zone("tokyo", true, 600, kJanuary2026));
}

TEST(Zones, TimesOfDay) {
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"7.30 pm", 1170},  {"19:30", 1170},     {"noon", 720},       {"midday", 720},       {"midnight", 0},
      {"12am", 0},        {"12 o'clock pm", 720}, {"9 a.m.", 540},  {"11pm", 1380},        {"0:05", 5},
      {"15", {}},         {"13pm", {}},        {"", {}},            {"-", {}},             {"7:60", {}},
      {"24:00", {}},      {"tea time", {}},    {"0am", {}},         {"99999999999999999999:00", {}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_time_of_day(text), want) << text;
  EXPECT_EQ(format_time_of_day(420), "7am (07:00)");
  EXPECT_EQ(format_time_of_day(0), "12am (00:00)");
  EXPECT_EQ(format_time_of_day(1145), "7:05pm (19:05)");
  EXPECT_EQ(format_time_of_day(720), "12pm (12:00)");
  EXPECT_EQ(format_time_of_day(-60), "11pm (23:00)");
  EXPECT_EQ(format_time_of_day(1920), "8am (08:00)");
}

TEST(Zones, DescribeZoneWritesTheOffset) {
  EXPECT_EQ(describe_zone("India", 330, false), "India is UTC+5:30 today");
  EXPECT_EQ(describe_zone("Lima", -180, false), "Lima is UTC\u22123 today");
  EXPECT_EQ(describe_zone("London", 60, true), "London is UTC+1 (summer time) today");
  EXPECT_EQ(describe_zone("UTC", 0, false), "UTC is UTC+0 today");
  EXPECT_EQ(describe_zone("X", -210, false), "X is UTC\u22123:30 today");
}

struct ZoneAnswer {
  std::string question;
  std::int64_t now;
  std::string answer;
};

TEST(Zones, Answers) {
  const std::vector<ZoneAnswer> cases = {
      {"what time is it in tokyo when it is 11pm in london", kJanuary2026,
       "When it's 11pm in London, it's 8am in Tokyo (the next day)"},
      {"when it is 9am here, what time is it in new york", kJanuary2026, "When it's 9am in Your time, it's 3am in New York"},  // here is UTC+1
      {"time difference between london and new york", kJanuary2026, "London is 5 hours ahead of New York today"},
      {"how many hours behind is new york from london", kJanuary2026, "New York is 5 hours behind London today"},
      {"time difference between paris and berlin", kJanuary2026, "Paris and Berlin are on the same time today"},
      {"time difference between india and london", kJuly2026, "India is 4.5 hours ahead of London today"},
      {"3pm in london to tokyo", kJanuary2026, "When it's 3pm in London, it's 12am in Tokyo (the next day)"},
      {"9:30 in paris time in new york time", kJanuary2026, "When it's 9:30am in Paris, it's 3:30am in New York"},
      {"convert 8am in tokyo is what time in london", kJanuary2026, "When it's 8am in Tokyo, it's 11pm in London (the day before)"},
      {"what time is it in paris", kJuly2026, "It's 5:33am (05:33) in Paris (Tuesday 14 July 2026)"},
      {"current time in auckland right now", kJanuary2026, "It's 1pm (13:00) in Auckland (Thursday 1 January 2026)"},
      {"the time in sydney", kJanuary2026, "It's 11am (11:00) in Sydney (Thursday 1 January 2026)"},
      {"what time is it in honolulu", kJanuary2026, "It's 2pm (14:00) in Honolulu (Wednesday 31 December 2025)"},
  };
  for (const ZoneAnswer& c : cases) {
    const auto e = evaluate_time_zones(c.question, c.now, 60);
    ASSERT_TRUE(e) << c.question;
    EXPECT_EQ(e->answer, c.answer) << c.question;
  }
  const auto tokyo = evaluate_time_zones("what time is it in tokyo when it is 11pm in london", kJanuary2026, 0);
  EXPECT_EQ(tokyo->steps, (std::vector<std::string>{"London is UTC+0 today", "Tokyo is UTC+9 today",
                                                    "Tokyo is 9 hours ahead: 11pm (23:00) + 9 h = 8am (08:00) (the next day)"}));
  const auto paris = evaluate_time_zones("what time is it in paris", kJuly2026, 0);
  EXPECT_EQ(paris->steps, (std::vector<std::string>{"Your computer's clock gives the time in UTC: 3:33am (03:33)",
                                                    "Paris is UTC+2 (summer time) today"}));
}

TEST(Zones, NoAnswerForUnknownPlacesOrTimes) {
  for (const char* q : {"what time is it in atlantis", "what time is it in tokyo when it is teatime in london",
                        "time difference between london and atlantis", "time difference between london",
                        "what is the capital of france", "15 in london to tokyo"})
    EXPECT_FALSE(evaluate_time_zones(q, kJanuary2026, 0)) << q;
}

}  // namespace
}  // namespace vireth::text::evaluate
