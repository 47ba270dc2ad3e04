// Units of measure for local answers: the table of 45 units of eight kinds, the lookup of a unit
// by one of its names, the conversion of a quantity between units of one kind (temperatures
// through Celsius), and heights between centimetres and feet and inches. Pure functions over a
// constant table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "text/evaluate/evaluation.h"

namespace vireth::text::evaluate {

enum class UnitKind : std::uint8_t { Length, Mass, Volume, Speed, Area, Data, Time, Temperature };

// One unit. `factor` is the size of one unit in its kind's base unit (metre, kilogram, litre,
// metre per second, square metre, byte, second); for a temperature it holds a code instead:
// 0 Celsius, 1 Fahrenheit, 2 Kelvin.
struct UnitRow {
  std::span<const std::string_view> aliases;  // lower-case names, matched exactly
  std::string_view name;                      // singular display name
  std::string_view plural;
  double factor = 1;
  UnitKind kind = UnitKind::Length;
};

// The 45 units, in table order.
std::span<const UnitRow> unit_table();

// The first unit one of whose names equals the text, after trimming, leading "a ", "an " and
// "one " and trailing "?", "," and "." are removed; a leading "degrees " is dropped when the text
// is not itself a name ("degrees kelvin" is kelvin).
const UnitRow* lookup_unit(std::string_view text);

// "convert 5 km to miles", "how many ounces in a pound", "100 km/h in mph": the converted quantity
// with its working; none when the question is not a conversion or its units do not match.
std::optional<Evaluation> convert_units(std::string_view text);

// "180 cm in feet" and "5 feet 10 inches in cm": heights between centimetres (or metres) and feet
// and inches; none for any other question.
std::optional<Evaluation> convert_height(std::string_view text);

}  // namespace vireth::text::evaluate
