// The small readers and writers of the money, percentage and quantity answers: a whole-word test,
// readers of money amounts, percentages and quantities, the money writer, and the worked answers
// for a part of a whole and for a change by a percentage. Pure functions.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "text/evaluate/evaluation.h"
#include "text/evaluate/units.h"

namespace vireth::text::evaluate {

// The answer and working of a percentage question (the same record as every local answer).
using WorkedAnswer = Evaluation;

// True when some word, with the characters that are not letters or digits cut from both ends,
// equals `word` exactly ("tip?" and "(tip)" match "tip"; "tips" does not).
bool words_contain(std::span<const std::string_view> words, std::string_view word);

// A decimal number after any run of "$", "£", "€" and "₦", with everything after its last ASCII
// digit dropped ("$12.50" is 12.5, "12 dollars" 12); none for "$1,500", "$" or "abc", and for a
// number too long to keep exactly (`exact_number`).
std::optional<double> parse_money_amount(std::string_view text);

// An amount with "percent", "per cent" or "%" after it ("15 per cent" and "12.5%%").
std::optional<double> parse_percent_value(std::string_view text);

struct Quantity {
  double value = 0;
  const UnitRow* unit = nullptr;  // a row of unit_table()
};

// A leading number and a unit after it ("convert 5 km" is 5 kilometres); none without either.
std::optional<Quantity> parse_quantity_and_unit(std::string_view text);

// "cm", "centimetre", "centimeter", "centimetres" or "centimeters".
bool is_centimetre_word(std::string_view word);

// The amount rounded to cents, written by format_number with a second decimal where it has only
// one, after the symbol ("$12.50", "$3", "$1,234.57").
std::string format_money(std::string_view symbol, double amount);

// "{part} is {percent}% of {whole}" with the division and the multiplication by 100 as steps.
WorkedAnswer percent_of_working(double part, double whole);

// "{base} increased by {percentage}% is {result}" (or "reduced"), with the change and the sum
// (or difference) as steps.
WorkedAnswer percent_change_working(bool increase, double base, double percentage);

}  // namespace vireth::text::evaluate
