// The unit table, unit lookup, unit conversion and heights (see the header).
#include "text/evaluate/units.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "text/evaluate/money.h"
#include "text/evaluate/text_cuts.h"
#include "text/fold.h"
#include "text/shape/matching.h"
#include "text/utf8_chars.h"

namespace vireth::text::evaluate {
namespace {

struct UnitEntry {
  UnitKind kind;
  std::string_view name;
  std::string_view plural;
  double factor;
  std::string_view names;  // the aliases, separated by "|"
};

using K = UnitKind;
constexpr std::array<UnitEntry, 45> kUnitEntries = {{
    {K::Length, "millimetre", "millimetres", 0.001, "mm|millimetre|millimetres|millimeter|millimeters"},
    {K::Length, "centimetre", "centimetres", 0.01, "cm|centimetre|centimetres|centimeter|centimeters"},
    {K::Length, "metre", "metres", 1.0, "m|metre|metres|meter|meters"},
    {K::Length, "kilometre", "kilometres", 1000.0, "km|kilometre|kilometres|kilometer|kilometers|kms"},
    {K::Length, "inch", "inches", 0.0254, "in|inch|inches"},
    {K::Length, "foot", "feet", 0.3048, "ft|foot|feet"},
    {K::Length, "yard", "yards", 0.9144, "yd|yard|yards"},
    {K::Length, "mile", "miles", 1609.344, "mi|mile|miles"},
    {K::Mass, "milligram", "milligrams", 0.000001, "mg|milligram|milligrams"},
    {K::Mass, "gram", "grams", 0.001, "g|gram|grams|gramme|grammes"},
    {K::Mass, "kilogram", "kilograms", 1.0, "kg|kgs|kilo|kilos|kilogram|kilograms"},
    {K::Mass, "tonne", "tonnes", 1000.0, "tonne|tonnes|metric ton|metric tons"},
    {K::Mass, "ounce", "ounces", 0.028349523125, "oz|ounce|ounces"},
    {K::Mass, "pound", "pounds", 0.45359237, "lb|lbs|pound|pounds"},
    {K::Mass, "stone", "stone", 6.35029318, "stone|stones|st"},
    {K::Volume, "millilitre", "millilitres", 0.001, "ml|millilitre|millilitres|milliliter|milliliters"},
    {K::Volume, "litre", "litres", 1.0, "l|litre|litres|liter|liters"},
    {K::Volume, "US cup", "US cups", 0.2365882365, "cup|cups"},
    {K::Volume, "teaspoon", "teaspoons", 0.00492892159375, "tsp|teaspoon|teaspoons"},
    {K::Volume, "tablespoon", "tablespoons", 0.01478676478125, "tbsp|tablespoon|tablespoons"},
    {K::Volume, "US fluid ounce", "US fluid ounces", 0.0295735295625, "fl oz|fluid ounce|fluid ounces"},
    {K::Volume, "US pint", "US pints", 0.473176473, "pint|pints"},
    {K::Volume, "US gallon", "US gallons", 3.785411784, "gallon|gallons|gal"},
    {K::Speed, "km/h", "km/h", 0.2777777777777778, "km/h|kph|kmh|kilometres per hour|kilometers per hour"},
    {K::Speed, "mph", "mph", 0.44704, "mph|miles per hour"},
    {K::Speed, "m/s", "m/s", 1.0, "m/s|metres per second|meters per second"},
    {K::Speed, "knot", "knots", 0.5144444444444445, "knot|knots"},
    {K::Area, "square metre", "square metres", 1.0,
     "square metre|square metres|square meter|square meters|sq m|m2|m^2"},
    {K::Area, "square foot", "square feet", 0.09290304, "square foot|square feet|sq ft|ft2|ft^2"},
    {K::Area, "square kilometre", "square kilometres", 1000000.0,
     "square kilometre|square kilometres|square kilometer|square kilometers|sq km|km2|km^2"},
    {K::Area, "square mile", "square miles", 2589988.110336, "square mile|square miles|sq mi"},
    {K::Area, "acre", "acres", 4046.8564224, "acre|acres"},
    {K::Area, "hectare", "hectares", 10000.0, "hectare|hectares|ha"},
    {K::Data, "kilobyte", "kilobytes", 1000.0, "kb|kilobyte|kilobytes"},
    {K::Data, "megabyte", "megabytes", 1000000.0, "mb|megabyte|megabytes"},
    {K::Data, "gigabyte", "gigabytes", 1000000000.0, "gb|gigabyte|gigabytes|gig|gigs"},
    {K::Data, "terabyte", "terabytes", 1000000000000.0, "tb|terabyte|terabytes"},
    {K::Time, "second", "seconds", 1.0, "second|seconds|sec|secs|s"},
    {K::Time, "minute", "minutes", 60.0, "minute|minutes|min|mins"},
    {K::Time, "hour", "hours", 3600.0, "hour|hours|hr|hrs|h"},
    {K::Time, "day", "days", 86400.0, "day|days"},
    {K::Time, "week", "weeks", 604800.0, "week|weeks"},
    {K::Temperature, "\u00B0C", "\u00B0C", 0, "celsius|c|degrees celsius|degrees c|centigrade|degrees centigrade"},
    {K::Temperature, "\u00B0F", "\u00B0F", 1, "fahrenheit|f|degrees fahrenheit|degrees f"},
    {K::Temperature, "K", "K", 2, "kelvin|k|kelvins"},
}};

struct UnitTable {
  std::vector<std::vector<std::string_view>> names;
  std::vector<UnitRow> rows;
};

const UnitTable& built_unit_table() {
  static const UnitTable table = [] {
    UnitTable t;
    for (const UnitEntry& entry : kUnitEntries) t.names.push_back(names_between_bars(entry.names));
    for (std::size_t i = 0; i < kUnitEntries.size(); ++i) {
      const UnitEntry& entry = kUnitEntries[i];
      t.rows.push_back({t.names[i], entry.name, entry.plural, entry.factor, entry.kind});
    }
    return t;
  }();
  return table;
}

bool is_unit_name(std::string_view text) {
  for (const UnitRow& row : unit_table())
    if (in_word_list(row.aliases, text)) return true;
  return false;
}

bool near_one(double value) { return std::fabs(value - 1) <= 1e-9; }

std::string_view unit_name_for(const UnitRow& unit, double number) { return near_one(number) ? unit.name : unit.plural; }

constexpr std::array<std::string_view, 8> kHowManySeparators = {" are there in ", " are in ", " in a ", " in an ",
                                                                " in ",           " is ",     " are ",  " make "};
constexpr std::array<std::string_view, 4> kConvertSeparators = {" to ", " into ", " in ", " as "};

struct Conversion {
  Quantity from;
  const UnitRow* to = nullptr;
};

// The "how many {unit} in {quantity or unit}" form; none when the question is not of that form.
std::optional<Conversion> how_many_conversion(std::string_view text) {
  const auto rest = after_prefix(text, "how many ");
  if (!rest) return std::nullopt;
  const auto cut = cut_at_first_of(*rest, kHowManySeparators);
  if (!cut) return std::nullopt;
  Conversion c;
  c.to = lookup_unit(cut->before);
  const std::string_view source = trim_white_space(cut->after);
  if (leading_number(source)) {
    const auto quantity = parse_quantity_and_unit(source);
    if (quantity) c.from = *quantity;
  } else {
    c.from = {1, lookup_unit(source)};
  }
  return c;
}

std::optional<Conversion> plain_conversion(std::string_view text) {
  text = without_leading(without_leading(text, "convert "), "change ");
  const auto cut = cut_at_first_of(text, kConvertSeparators);
  if (!cut) return std::nullopt;
  Conversion c;
  if (const auto quantity = parse_quantity_and_unit(cut->before)) c.from = *quantity;
  c.to = lookup_unit(trim_white_space(without_leading(cut->after, "how many ")));
  return c;
}

Evaluation temperature(double value, const UnitRow& from, const UnitRow& to) {
  const int f = static_cast<int>(from.factor);
  const int t = static_cast<int>(to.factor);
  const std::string v = format_number(value);
  double result = 0;
  std::vector<std::string> steps;
  if (f == 0 && t == 1) {
    result = value * 9 / 5 + 32;
    steps.push_back("\u00B0F = \u00B0C \u00D7 9/5 + 32 = " + v + " \u00D7 1.8 + 32 = " + format_number(result));
  } else if (f == 1 && t == 0) {
    result = (value - 32) * 5 / 9;
    steps.push_back("\u00B0C = (\u00B0F \u2212 32) \u00D7 5/9 = (" + v + " \u2212 32) \u00D7 5/9 = " +
                    format_number(result));
  } else {
    const double celsius = f == 0 ? value : f == 1 ? (value - 32) * 5 / 9 : value - 273.15;
    result = t == 0 ? celsius : t == 1 ? celsius * 9 / 5 + 32 : celsius + 273.15;
    steps.push_back(v + " " + std::string(from.name) + " = " + format_number(celsius) + " \u00B0C");
    steps.push_back(format_number(celsius) + " \u00B0C = " + format_number(result) + " " + std::string(to.name));
  }
  return {v + " " + std::string(from.name) + " is " + format_number(result) + " " + std::string(to.name),
          std::move(steps)};
}

Evaluation converted(double value, const UnitRow& from, const UnitRow& to) {
  if (from.kind == UnitKind::Temperature) return temperature(value, from, to);
  const double ratio = from.factor / to.factor;
  const double result = value * ratio;
  Evaluation e;
  e.answer = format_number(value) + " " + std::string(unit_name_for(from, value)) + " is " + format_number(result) +
             " " + std::string(unit_name_for(to, result));
  e.steps.push_back("1 " + std::string(from.name) + " = " + format_number(ratio) + " " +
                    std::string(unit_name_for(to, ratio)));
  e.steps.push_back(format_number(value) + " \u00D7 " + format_number(ratio) + " = " + format_number(result));
  if (from.kind == UnitKind::Data)
    e.steps.emplace_back("Using 1,000 per step (the way drives are sold); computers sometimes count 1,024.");
  if (from.kind == UnitKind::Volume && (in_word_list(from.aliases, "cup") || in_word_list(to.aliases, "cup")))
    e.steps.emplace_back("A US cup is 236.6 ml; a metric cup (UK, Australia, much of the world) is 250 ml.");
  return e;
}

// The whole part of x once the noise of binary arithmetic on decimals is rounded away: 157.48 × 100
// is 15747.999999999998, whose plain truncation would show 157.47 for 157.48.
double whole_part(double x) {
  if (!(std::fabs(x) < 1e15)) return std::trunc(x);
  return std::trunc(std::round(x * 1e6) / 1e6);
}

constexpr std::array<std::string_view, 3> kHeightJoins = {"in", "into", "to"};
constexpr std::array<std::string_view, 3> kFeetWords = {"ft", "feet", "foot"};
constexpr std::array<std::string_view, 3> kInchWords = {"in", "inch", "inches"};
constexpr std::array<std::string_view, 5> kMetreWords = {"metres", "meters", "metre", "meter", "m"};

std::string joined_from(std::span<const std::string_view> words, std::size_t first) {
  std::string out;
  for (std::size_t i = first; i < words.size(); ++i) {
    if (i > first) out += ' ';
    out += words[i];
  }
  return out;
}

std::optional<Evaluation> centimetres_to_feet(std::span<const std::string_view> words) {
  if (words.size() < 4 || !is_centimetre_word(words[1]) || !in_word_list(kHeightJoins, words[2]) ||
      !joined_from(words, 3).starts_with("feet"))
    return std::nullopt;
  const auto n = whole_number(words[0]);
  if (!n) return std::nullopt;
  const double inches = *n / 2.54;
  double feet = whole_part(inches / 12);
  double rest = whole_part((inches - feet * 12) * 10) / 10;
  if (rest >= 12) {
    rest -= 12;
    feet += 1;
  }
  return Evaluation{format_number(*n) + " cm is " + format_number(feet) + " feet " + format_number(rest) + " inches",
                    {format_number(*n) + " \u00F7 2.54 = " + format_number(whole_part(inches * 10) / 10) + " inches"}};
}

std::optional<Evaluation> feet_to_centimetres(std::span<const std::string_view> words) {
  if (words.size() < 6 || !in_word_list(kFeetWords, words[1]) || !in_word_list(kInchWords, words[3]) ||
      !in_word_list(kHeightJoins, words[4]))
    return std::nullopt;
  const auto feet = whole_number(words[0]);
  const auto inch = whole_number(words[2]);
  if (!feet || !inch) return std::nullopt;
  const std::string target = joined_from(words, 5);
  const double inches = *feet * 12 + *inch;
  const double cm = inches * 2.54;
  std::string_view unit;
  double value = 0;
  if (is_centimetre_word(target)) {
    unit = "centimetres";
    value = cm;
  } else if (in_word_list(kMetreWords, target)) {
    unit = "metres";
    value = cm / 100;
  } else {
    return std::nullopt;
  }
  return Evaluation{format_number(*feet) + " feet " + format_number(*inch) + " inches is " +
                        format_number(whole_part(value * 100) / 100) + " " + std::string(unit),
                    {format_number(*feet) + " \u00D7 12 + " + format_number(*inch) + " = " + format_number(inches) +
                         " inches",
                     format_number(inches) + " inches \u00D7 2.54 = " + format_number(whole_part(cm * 100) / 100) +
                         " cm"}};
}

}  // namespace

std::span<const UnitRow> unit_table() { return built_unit_table().rows; }

const UnitRow* lookup_unit(std::string_view text) {
  text = trim_white_space(text);
  text = without_leading(without_leading(without_leading(text, "a "), "an "), "one ");
  text = trim_white_space(without_trailing_chars(text, "?,."));
  if (text.starts_with("degrees ") && !is_unit_name(text)) text.remove_prefix(8);
  for (const UnitRow& row : unit_table())
    if (in_word_list(row.aliases, text)) return &row;
  return nullptr;
}

std::optional<Evaluation> convert_units(std::string_view text) {
  auto conversion = how_many_conversion(text);
  if (!conversion) conversion = plain_conversion(text);
  if (!conversion || !conversion->from.unit || !conversion->to || conversion->from.unit->kind != conversion->to->kind)
    return std::nullopt;
  return converted(conversion->from.value, *conversion->from.unit, *conversion->to);
}

std::optional<Evaluation> convert_height(std::string_view text) {
  const std::vector<std::string_view> words = shape::split_words(text);
  if (auto e = centimetres_to_feet(words)) return e;
  return feet_to_centimetres(words);
}

}  // namespace vireth::text::evaluate
