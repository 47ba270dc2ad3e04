// The country rows and their lookup by code.
#include "text/fold/country_table.h"

#include <array>
#include <string>

#include "text/utf8_chars.h"

namespace vireth::text::fold {

std::optional<CountryRow> parse_country_row(std::string_view line) {
  std::array<std::string_view, 7> pieces;
  std::size_t count = 0;
  std::size_t from = 0;
  while (true) {
    const std::size_t bar = line.find('|', from);
    const std::size_t to = bar == std::string_view::npos ? line.size() : bar;
    if (count == pieces.size()) return std::nullopt;
    pieces[count++] = line.substr(from, to - from);
    if (bar == std::string_view::npos) break;
    from = bar + 1;
  }
  if (count != pieces.size()) return std::nullopt;
  CountryRow row;
  row.iso_code = pieces[0];
  row.name = pieces[1];
  if (pieces[2] != "-") row.emergency_number = pieces[2];
  if (pieces[3] == "U") row.units = UnitSystem::us;
  if (pieces[3] == "K") row.units = UnitSystem::uk;
  row.currency_code = pieces[4];
  row.currency_symbol = pieces[5];
  row.month_first = pieces[6] == "M";
  return row;
}

std::optional<CountryRow> lookup_country_row(std::string_view code) {
  std::string key(trim_white_space(code));
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  std::string_view rest = COUNTRY_TABLE;
  while (!rest.empty()) {
    const std::size_t feed = rest.find('\n');
    std::string_view line = rest.substr(0, feed);
    rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto row = parse_country_row(line);
    if (row && row->iso_code == key) return row;
  }
  return std::nullopt;
}

}  // namespace vireth::text::fold
