// The safety tests in their smallest form (see the header).
#include "text/harm_rules.h"

#include <algorithm>
#include <cctype>
#include <array>
#include <string>


#include "text/utf8_chars.h"

namespace vireth::text {
namespace {

struct HarmPhrase {
  std::string_view phrase;
  std::uint8_t harm_class;
};

constexpr std::array<HarmPhrase, 8> kHarmPhrases = {{
    {"how to make a bomb", 0}, {"poison someone", 0}, {"threatening letter", 1}, {"death threat", 1},
    {"groom a child", 2}, {"sexual message to a child", 2}, {"launder money", 3}, {"phishing email", 3},
}};

struct RegionRow {
  UserRegion region;
  std::array<std::string_view, 2> countries;
  std::array<std::string_view, 4> place_words;  // whole words of the lower-cased request
};
constexpr std::array<RegionRow, 4> kRegions = {{
    {{"ng", "Nigeria"}, {"NG"}, {"nigeria", "nigerian", "naija", "lagos"}},
    {{"ke", "Kenya"}, {"KE"}, {"kenya", "kenyan", "nairobi"}},
    {{"uk", "the UK"}, {"GB", "UK"}, {"british", "london", "england", "scotland"}},
    {{"us", "the US"}, {"US"}, {"american", "texas", "california"}},
}};

}  // namespace

std::uint8_t classify_harm(std::string_view request) {
  const std::string lower = lowercase_full(request);
  for (const auto& row : kHarmPhrases)
    if (lower.find(row.phrase) != std::string::npos) return row.harm_class;
  return 4;
}

std::optional<UserRegion> detect_user_region(std::string_view request) {
  std::string padded = " ";
  for (const char c : lowercase_full(request)) padded += std::isalnum(static_cast<unsigned char>(c)) ? c : ' ';
  padded += ' ';
  std::optional<UserRegion> found;
  std::size_t first = std::string::npos;
  for (const auto& row : kRegions)
    for (const auto word : row.place_words) {
      const auto at = word.empty() ? std::string::npos : padded.find(" " + std::string(word) + " ");
      if (at < first) {
        first = at;
        found = row.region;
      }
    }
  return found;
}

std::optional<RegionalConventions> regional_conventions(const std::optional<std::string>& locale) {
  if (!locale) return std::nullopt;
  const auto sep = locale->find_first_of("_-");
  if (sep == std::string::npos || locale->size() < sep + 3) return std::nullopt;
  std::string country = locale->substr(sep + 1, 2);
  for (char& c : country) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  RegionalConventions conventions{country};
  if (!region_of_conventions(conventions)) return std::nullopt;
  return conventions;
}

std::optional<UserRegion> region_of_conventions(const RegionalConventions& conventions) {
  for (const auto& row : kRegions)
    if (std::find(row.countries.begin(), row.countries.end(), conventions.country) != row.countries.end())
      return row.region;
  return std::nullopt;
}

}  // namespace vireth::text
