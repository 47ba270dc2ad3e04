// Tests of the unit table, the unit lookup, conversions and heights.
#include "text/evaluate/units.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vireth::text::evaluate {
namespace {

TEST(Units, TableHasItsRows) {
  const auto table = unit_table();
  ASSERT_EQ(table.size(), 45u);
  EXPECT_EQ(table[0].name, "millimetre");
  EXPECT_EQ(table[7].factor, 1609.344);
  EXPECT_EQ(table[14].plural, "stone");
  EXPECT_EQ(table[17].name, "US cup");
  EXPECT_EQ(table[44].name, "K");
  EXPECT_EQ(table[43].factor, 1);  // the Fahrenheit code
  std::size_t aliases = 0;
  for (const UnitRow& row : table) aliases += row.aliases.size();
  EXPECT_EQ(aliases, 171u);
  std::vector<std::size_t> per_kind(8);
  for (const UnitRow& row : table) ++per_kind[static_cast<std::size_t>(row.kind)];
  EXPECT_EQ(per_kind, (std::vector<std::size_t>{8, 7, 8, 4, 6, 4, 5, 3}));
}

TEST(Units, LookupTrimsArticlesAndDegrees) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"km", "kilometre"},         {" a day ", "day"},       {"an hour?", "hour"},       {"one mile.", "mile"},
      {"a a foot", "foot"},        {"degrees kelvin", "K"},  {"degrees celsius", "\u00B0C"},
      {"degrees c", "\u00B0C"},    {"fl oz", "US fluid ounce"}, {"m^2", "square metre"}, {"s", "second"},
      {"in", "inch"},              {"st", "stone"},
  };
  for (const auto& [text, name] : cases) {
    const UnitRow* unit = lookup_unit(text);
    ASSERT_NE(unit, nullptr) << text;
    EXPECT_EQ(unit->name, name) << text;
  }
  for (const char* text : {"parsec", "degrees", "KM", "", "degrees miles per second"})
    EXPECT_EQ(lookup_unit(text), nullptr) << text;
}

struct ConversionCase {
  std::string text;
  std::string answer;
  std::vector<std::string> steps;
};

TEST(Units, Conversions) {
  const std::vector<ConversionCase> cases = {
      {"convert 5 km to miles", "5 kilometres is 3.106856 miles", {"1 kilometre = 0.621371 miles", "5 \u00D7 0.621371 = 3.106856"}},
      {"1 mile in km", "1 mile is 1.609344 kilometres", {"1 mile = 1.609344 kilometres", "1 \u00D7 1.609344 = 1.609344"}},
      {"how many ounces in a pound", "1 pound is 16 ounces", {"1 pound = 16 ounces", "1 \u00D7 16 = 16"}},
      {"how many mph is 100 km/h", "100 km/h is 62.137119 mph", {"1 km/h = 0.621371 mph", "100 \u00D7 0.621371 = 62.137119"}},
      {"convert 30 degrees c to f", "30 \u00B0C is 86 \u00B0F", {"\u00B0F = \u00B0C \u00D7 9/5 + 32 = 30 \u00D7 1.8 + 32 = 86"}},
      {"100 degrees f in c", "100 \u00B0F is 37.777778 \u00B0C",
       {"\u00B0C = (\u00B0F \u2212 32) \u00D7 5/9 = (100 \u2212 32) \u00D7 5/9 = 37.777778"}},
      {"convert 300 kelvin to fahrenheit", "300 K is 80.33 \u00B0F", {"300 K = 26.85 \u00B0C", "26.85 \u00B0C = 80.33 \u00B0F"}},
  };
  for (const ConversionCase& c : cases) {
    const auto e = convert_units(c.text);
    ASSERT_TRUE(e) << c.text;
    EXPECT_EQ(e->answer, c.answer) << c.text;
    EXPECT_EQ(e->steps, c.steps) << c.text;
  }
  EXPECT_EQ(convert_units("how many seconds are there in a day")->answer, "1 day is 86,400 seconds");
  EXPECT_EQ(convert_units("how many feet in a mile")->answer, "1 mile is 5,280 feet");
  EXPECT_EQ(convert_units("change 3 litres into ml")->answer, "3 litres is 3,000 millilitres");
}

TEST(Units, NotesForDataAndCups) {
  const auto data = convert_units("convert 2 gb to mb");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->steps.back(), "Using 1,000 per step (the way drives are sold); computers sometimes count 1,024.");
  const auto cups = convert_units("convert 2 cups to ml");
  ASSERT_TRUE(cups);
  EXPECT_EQ(cups->steps.back(), "A US cup is 236.6 ml; a metric cup (UK, Australia, much of the world) is 250 ml.");
  EXPECT_EQ(convert_units("convert 2 litres to ml")->steps.size(), 2u);
}

TEST(Units, NoAnswerForMismatchedOrUnknownUnits) {
  for (const char* text : {"convert 5 kg to miles", "convert 5 parsecs to km", "convert km to miles",
                           "how many feet in 5 parsecs", "how many parsecs in a mile", "what is 2 + 2", "5 km"})
    EXPECT_FALSE(convert_units(text)) << text;
}

TEST(Units, Heights) {
  const auto cm = convert_height("180 cm in feet");
  ASSERT_TRUE(cm);
  EXPECT_EQ(cm->answer, "180 cm is 5 feet 10.8 inches");
  EXPECT_EQ(cm->steps, (std::vector<std::string>{"180 \u00F7 2.54 = 70.8 inches"}));
  const auto feet = convert_height("5 feet 10 inches in cm");
  ASSERT_TRUE(feet);
  EXPECT_EQ(feet->answer, "5 feet 10 inches is 177.8 centimetres");
  EXPECT_EQ(feet->steps, (std::vector<std::string>{"5 \u00D7 12 + 10 = 70 inches", "70 inches \u00D7 2.54 = 177.8 cm"}));
  EXPECT_EQ(convert_height("6 ft 0 in to metres")->answer, "6 feet 0 inches is 1.82 metres");
  EXPECT_EQ(convert_height("152.4 centimetres into feet and inches")->answer, "152.4 cm is 5 feet 0 inches");
  // Decimal heights whose binary arithmetic lands just under the exact value.
  EXPECT_EQ(convert_height("139.7 cm in feet")->answer, "139.7 cm is 4 feet 7 inches");
  EXPECT_EQ(convert_height("5 feet 2 inches in cm")->answer, "5 feet 2 inches is 157.48 centimetres");
  EXPECT_EQ(convert_height("2 ft 7 in in cm")->steps[1], "31 inches \u00D7 2.54 = 78.74 cm");
  for (const char* text : {"180 cm in yards", "tall cm in feet", "5 feet 10 inches in yards", "5 feet ten inches in cm",
                           "180 cm feet"})
    EXPECT_FALSE(convert_height(text)) << text;
}

}  // namespace
}  // namespace vireth::text::evaluate
