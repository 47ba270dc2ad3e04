// Where the user is and which place a request is about: the region a request names, the region of
// a country code, and the conventions (currency, date order, units) of the computer's locale.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vireth::text::shape {

struct UserRegion {
  std::string_view id;         // "ng"
  std::string_view name;       // "Nigeria", "the UK"
  std::string_view adjective;  // "Nigerian"
};

struct CurrencyRow {
  std::string_view country;  // "NG"
  std::string_view symbol;   // "₦"
  std::string_view currency; // "naira"
  std::string_view country_name;
};
// The currency table, in its fixed order.
std::span<const CurrencyRow> currency_table();

inline constexpr std::string_view kDayMonthYear = "day-month-year";
inline constexpr std::string_view kMonthDayYear = "month-day-year";

struct RegionalConventions {
  std::optional<std::string> country;  // two upper-case letters
  std::string currency_symbol;         // empty when unknown
  std::string_view date_order = kDayMonthYear;
  std::string country_name;            // empty when unknown
  bool metric = true;                  // false only for the United States
};

// The region a request speaks of; one followed by a style word ("a Nigerian joke") wins.
std::optional<UserRegion> detect_user_region(std::string_view request);

// The region a country code belongs to.
std::optional<UserRegion> region_of_country(std::string_view code);

// The conventions of a locale identifier ("en_GB.UTF-8", "en-NG", "en_US@rg=gbzzzz").
RegionalConventions regional_conventions(const std::optional<std::string>& locale);

}  // namespace vireth::text::shape
