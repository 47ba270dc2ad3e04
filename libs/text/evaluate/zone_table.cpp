// The zone table, its summer-time rules and the place resolver (see zones.h).
#include <array>
#include <vector>

#include "text/evaluate/date_words.h"
#include "text/evaluate/text_cuts.h"
#include "text/evaluate/zones.h"
#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::text::evaluate {
namespace {

struct ZoneEntry {
  std::string_view name;
  std::int32_t standard_offset_minutes;
  std::uint32_t dst_rule;
  std::string_view places;  // the aliases, separated by "|"
};

constexpr std::array<ZoneEntry, 41> kZoneEntries = {{
    {"London", 0, 1,
     "london|uk|the uk|england|britain|scotland|edinburgh|manchester|birmingham|wales|united kingdom"},
    {"Dublin", 0, 1, "dublin|ireland"},
    {"Lisbon", 0, 1, "lisbon|portugal"},
    {"Central Europe", 60, 1,
     "paris|france|berlin|germany|madrid|spain|barcelona|rome|italy|milan|amsterdam|netherlands|brussels|belgium|"
     "vienna|austria|zurich|geneva|switzerland|stockholm|sweden|oslo|norway|copenhagen|denmark|warsaw|poland|"
     "prague|budapest|frankfurt|munich"},
    {"Eastern Europe", 120, 1,
     "athens|greece|helsinki|finland|kyiv|kiev|ukraine|bucharest|romania|sofia|bulgaria"},
    {"Istanbul", 180, 0, "istanbul|turkey|ankara"},
    {"Moscow", 180, 0, "moscow|russia|st petersburg"},
    {"Lagos", 60, 0,
     "lagos|nigeria|abuja|ibadan|port harcourt|kano|kinshasa|luanda|angola|douala|cameroon|algiers|algeria|tunis|"
     "tunisia"},
    {"Accra", 0, 0,
     "accra|ghana|dakar|senegal|abidjan|ivory coast|freetown|monrovia|bamako|reykjavik|iceland"},
    {"Cairo", 120, 5, "cairo|egypt"},
    {"Johannesburg", 120, 0,
     "johannesburg|cape town|south africa|pretoria|durban|harare|zimbabwe|lusaka|zambia|maputo|kigali|rwanda|"
     "lilongwe|gaborone"},
    {"Nairobi", 180, 0,
     "nairobi|kenya|addis ababa|ethiopia|kampala|uganda|dar es salaam|tanzania|mogadishu|somalia"},
    {"Riyadh", 180, 0, "riyadh|saudi arabia|jeddah|mecca|doha|qatar|kuwait|baghdad|iraq|bahrain"},
    {"Tehran", 210, 0, "tehran|iran"},
    {"Dubai", 240, 0, "dubai|abu dhabi|uae|the uae|united arab emirates|muscat|oman"},
    {"Kabul", 270, 0, "kabul|afghanistan"},
    {"Karachi", 300, 0, "karachi|pakistan|islamabad|lahore|tashkent"},
    {"India", 330, 0,
     "delhi|new delhi|india|mumbai|bangalore|bengaluru|kolkata|chennai|hyderabad|colombo|sri lanka"},
    {"Kathmandu", 345, 0, "kathmandu|nepal"},
    {"Dhaka", 360, 0, "dhaka|bangladesh"},
    {"Yangon", 390, 0, "yangon|myanmar"},
    {"Bangkok", 420, 0, "bangkok|thailand|jakarta|indonesia|hanoi|ho chi minh city|vietnam"},
    {"Beijing", 480, 0,
     "beijing|china|shanghai|hong kong|singapore|kuala lumpur|malaysia|manila|philippines|taipei|taiwan|perth"},
    {"Tokyo", 540, 0, "tokyo|japan|osaka|seoul|south korea|korea"},
    {"Adelaide", 570, 3, "adelaide"},
    {"Brisbane", 600, 0, "brisbane|queensland"},
    {"Sydney", 600, 3, "sydney|melbourne|canberra|hobart"},
    {"Auckland", 720, 4, "auckland|wellington|new zealand"},
    {"Honolulu", -600, 0, "honolulu|hawaii"},
    {"Anchorage", -540, 2, "anchorage|alaska"},
    {"Los Angeles", -480, 2, "los angeles|la|san francisco|seattle|vancouver|las vegas|california|portland"},
    {"Denver", -420, 2, "denver|calgary|salt lake city"},
    {"Phoenix", -420, 0, "phoenix|arizona"},
    {"Chicago", -360, 2, "chicago|houston|dallas|texas|winnipeg|new orleans|minneapolis"},
    {"Mexico City", -360, 0, "mexico city|mexico|guatemala|costa rica"},
    {"New York", -300, 2,
     "new york|nyc|washington|washington dc|boston|miami|atlanta|toronto|montreal|ottawa|philadelphia|detroit"},
    {"Bogot\u00E1", -300, 0, "lima|peru|bogota|colombia|panama|jamaica|kingston"},
    {"Halifax", -240, 2, "halifax"},
    {"Caracas", -240, 0, "caracas|venezuela|la paz|bolivia|santo domingo"},
    {"S\u00E3o Paulo", -180, 0,
     "sao paulo|s\u00E3o paulo|rio de janeiro|rio|brazil|brasilia|buenos aires|argentina|montevideo|uruguay"},
    {"UTC", 0, 0, "utc|gmt"},
}};

struct ZoneTable {
  std::vector<std::vector<std::string_view>> places;
  std::vector<ZoneRow> rows;
};

const ZoneTable& built_zone_table() {
  static const ZoneTable table = [] {
    ZoneTable t;
    for (const ZoneEntry& entry : kZoneEntries) t.places.push_back(names_between_bars(entry.places));
    for (std::size_t i = 0; i < kZoneEntries.size(); ++i)
      t.rows.push_back({t.places[i], kZoneEntries[i].name, kZoneEntries[i].standard_offset_minutes, kZoneEntries[i].dst_rule});
    return t;
  }();
  return table;
}

constexpr std::int64_t kDaySeconds = 86400;
constexpr int kSunday = 6, kThursday = 3, kFriday = 4;

// The day number of the n-th (1-based) given weekday of a month.
std::int64_t nth_weekday(std::int64_t year, int month, int weekday, int n) {
  const std::int64_t first = days_from_civil(year, month, 1).day;
  return first + (weekday - weekday_of(first) + 7) % 7 + 7 * (n - 1);
}

std::int64_t last_weekday(std::int64_t year, int month, int weekday) {
  const std::int64_t last = (month == 12 ? days_from_civil(year + 1, 1, 1).day : days_from_civil(year, month + 1, 1).day) - 1;
  return last - (weekday_of(last) - weekday + 7) % 7;
}

// Seconds since 1970 of a day number at a whole hour.
std::int64_t at_hour(std::int64_t day, int hour) { return day * kDaySeconds + hour * 3600; }

bool in_force(std::uint32_t rule, std::int64_t year, std::int64_t instant, std::int64_t standard) {
  switch (rule) {
    case 1:
      return instant >= at_hour(last_weekday(year, 3, kSunday), 1) && instant < at_hour(last_weekday(year, 10, kSunday), 1);
    case 2:
      return standard >= at_hour(nth_weekday(year, 3, kSunday, 2), 2) && standard < at_hour(nth_weekday(year, 11, kSunday, 1), 1);
    case 3:
      return standard < at_hour(nth_weekday(year, 4, kSunday, 1), 2) || standard >= at_hour(nth_weekday(year, 10, kSunday, 1), 2);
    case 4:
      return standard < at_hour(nth_weekday(year, 4, kSunday, 1), 2) || standard >= at_hour(last_weekday(year, 9, kSunday), 2);
    case 5:
      return standard >= at_hour(last_weekday(year, 4, kFriday), 0) && standard < at_hour(last_weekday(year, 10, kThursday) + 1, -1);
    default:
      return false;
  }
}

const ZoneRow* zone_row(std::string_view place) {
  for (const ZoneRow& row : zone_table())
    if (in_word_list(row.aliases, place)) return &row;
  return nullptr;
}

bool labelled_as_typed(const ZoneRow& row) {
  return row.name == "India" || row.name == "Central Europe" || row.name == "Eastern Europe";
}

}  // namespace

std::span<const ZoneRow> zone_table() { return built_zone_table().rows; }

bool summer_time_at(const ZoneRow& row, std::int64_t now_unix_seconds) {
  const std::int64_t year = civil_from_days(floor_divide(now_unix_seconds, kDaySeconds)).year;
  return in_force(row.dst_rule, year, now_unix_seconds, now_unix_seconds + row.standard_offset_minutes * 60);
}

std::optional<ZoneTime> resolve_zone(std::string_view place, bool allow_local, std::int32_t local_offset_minutes,
                                     std::int64_t now_unix_seconds) {
  const std::string_view typed = trim_white_space(place);
  if (typed == "here" || typed == "my time" || typed == "my place" || typed == "local time") {
    if (!allow_local) return std::nullopt;
    return ZoneTime{"Your time", local_offset_minutes, false};
  }
  const std::string_view key = trim_white_space(without_leading(without_trailing_chars(typed, "?,."), "the "));
  const ZoneRow* row = zone_row(key);
  if (!row) return std::nullopt;
  ZoneTime zone;
  zone.summer_time = summer_time_at(*row, now_unix_seconds);
  zone.offset_minutes = row->standard_offset_minutes + (zone.summer_time ? 60 : 0);
  zone.label = in_word_list(row->aliases, typed) || labelled_as_typed(*row) ? title_case_place(typed) : std::string(row->name);
  return zone;
}

}  // namespace vireth::text::evaluate
