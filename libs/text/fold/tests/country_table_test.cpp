// Tests of the country table: its shape and counts, the parse of a line and the lookup by code.
#include "text/fold/country_table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vireth::text::fold {
namespace {

TEST(CountryTable, HoldsItsRowsInCodeOrder) {
  EXPECT_EQ(COUNTRY_TABLE.size(), 5254u);
  ASSERT_TRUE(COUNTRY_TABLE.ends_with('\n'));
  std::map<std::string, int> numbers;
  std::map<UnitSystem, int> units;
  int rows = 0, month_first = 0, symbol_is_code = 0;
  std::string previous;
  std::string_view rest = COUNTRY_TABLE;
  while (!rest.empty()) {
    const std::size_t feed = rest.find('\n');
    const std::string_view line = rest.substr(0, feed);
    rest.remove_prefix(feed + 1);
    const auto row = parse_country_row(line);
    ASSERT_TRUE(row) << line;
    EXPECT_EQ(row->iso_code.size(), 2u) << line;
    EXPECT_LT(previous, std::string(row->iso_code)) << line;
    previous = row->iso_code;
    ++rows;
    ++numbers[std::string(row->emergency_number.value_or("-"))];
    ++units[row->units];
    month_first += row->month_first;
    symbol_is_code += row->currency_symbol == row->currency_code;
  }
  EXPECT_EQ(rows, 195);
  EXPECT_EQ(numbers, (std::map<std::string, int>{{"-", 110}, {"112", 54}, {"911", 15}, {"999", 8}, {"119", 3},
                                                 {"000", 1}, {"111", 1}, {"123", 1}, {"995", 1}, {"9999", 1}}));
  EXPECT_EQ(units[UnitSystem::metric], 187);
  EXPECT_EQ(units[UnitSystem::us], 7);
  EXPECT_EQ(units[UnitSystem::uk], 1);
  EXPECT_EQ(month_first, 8);
  EXPECT_EQ(symbol_is_code, 18);
}

TEST(CountryTable, LooksUpTwoLetterCodes) {
  for (const std::string_view key : {"gb", "GB", " GB ", "\u00A0gB\n"}) {
    const auto gb = lookup_country_row(key);
    ASSERT_TRUE(gb) << key;
    EXPECT_EQ(gb->name, "the UK");
    EXPECT_EQ(gb->emergency_number, "999");
    EXPECT_EQ(gb->units, UnitSystem::uk);
    EXPECT_EQ(gb->currency_code, "GBP");
    EXPECT_EQ(gb->currency_symbol, "\u00A3");
    EXPECT_FALSE(gb->month_first);
  }
  const auto us = lookup_country_row("us");
  ASSERT_TRUE(us);
  EXPECT_EQ(us->name, "the US");
  EXPECT_EQ(us->units, UnitSystem::us);
  EXPECT_TRUE(us->month_first);
  const auto ca = lookup_country_row("CA");
  ASSERT_TRUE(ca);
  EXPECT_EQ(ca->units, UnitSystem::metric);
  EXPECT_TRUE(ca->month_first);
  EXPECT_EQ(ca->currency_symbol, "C$");
  const auto af = lookup_country_row("AF");
  ASSERT_TRUE(af);
  EXPECT_FALSE(af->emergency_number.has_value());
  const auto xk = lookup_country_row("XK");
  ASSERT_TRUE(xk);
  EXPECT_EQ(xk->name, "Kosovo");
  EXPECT_EQ(xk->currency_symbol, "\u20AC");
  EXPECT_EQ(lookup_country_row("CI")->name, "C\u00F4te d'Ivoire");
  for (const std::string_view key : {"UK", "GBR", "United Kingdom", "g b", "", "G\u00C9", "|"}) {
    EXPECT_FALSE(lookup_country_row(key)) << key;
  }
}

TEST(CountryTable, ParsesOnlySevenFields) {
  EXPECT_FALSE(parse_country_row("GB|the UK|999|K|GBP|\u00A3|D|"));
  EXPECT_FALSE(parse_country_row("GB|the UK|999|K|GBP|\u00A3"));
  EXPECT_FALSE(parse_country_row(""));
  struct Case {
    std::string_view line;
    UnitSystem units;
    bool month_first;
  };
  const Case cases[] = {
      {"ZZ|x|1|u|C|c|M", UnitSystem::metric, true},
      {"ZZ|x|1|MU|C|c|m", UnitSystem::metric, false},
      {"ZZ|x|1|U|C|c|", UnitSystem::us, false},
      {"ZZ|x|1||C|c|MM", UnitSystem::metric, false},
  };
  for (const Case& c : cases) {
    const auto row = parse_country_row(c.line);
    ASSERT_TRUE(row) << c.line;
    EXPECT_EQ(row->units, c.units) << c.line;
    EXPECT_EQ(row->month_first, c.month_first) << c.line;
  }
  const auto empty_number = parse_country_row("ZZ|x||M|C|c|D");
  ASSERT_TRUE(empty_number);
  EXPECT_EQ(empty_number->emergency_number, "");
}

}  // namespace
}  // namespace vireth::text::fold
