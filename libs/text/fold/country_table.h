// The built-in table of 195 countries and territories, keyed by their two-letter code: the name
// used inside an English sentence, the emergency number where the table vouches for one, the
// units, the currency and the date order. Compiled into the program; read only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vireth::text::fold {

// One line per country, "code|name|emergency number or -|units M/U/K|currency|symbol|date D/M",
// each ending in a line feed, sorted by code.
extern const std::string_view COUNTRY_TABLE;

enum class UnitSystem : std::uint8_t { metric = 0, us = 1, uk = 2 };

// One row; its texts are views into COUNTRY_TABLE (or into the line parsed).
struct CountryRow {
  std::string_view iso_code;
  std::string_view name;
  std::optional<std::string_view> emergency_number;  // absent where the table gives none
  UnitSystem units = UnitSystem::metric;
  std::string_view currency_code;
  std::string_view currency_symbol;
  bool month_first = false;
};

// One line of the table (without its line feed) as a row; nothing unless it has seven fields.
std::optional<CountryRow> parse_country_row(std::string_view line);

// The row of a two-letter code, white space around it and letter case aside; nothing for any
// other text.
std::optional<CountryRow> lookup_country_row(std::string_view code);

}  // namespace vireth::text::fold
