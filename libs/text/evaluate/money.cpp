// Money, percentage and quantity readers and the percentage workings (see the header).
#include "text/evaluate/money.h"

#include <array>
#include <cmath>

#include "text/char_classes.h"
#include "text/evaluate/text_cuts.h"
#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::text::evaluate {
namespace {

constexpr std::array<std::string_view, 4> kCurrencySigns = {"$", "\u00A3", "\u20AC", "\u20A6"};
constexpr std::array<std::string_view, 5> kCentimetreWords = {"cm", "centimetre", "centimeter", "centimetres",
                                                              "centimeters"};
// From 2^53 on a double has no cents to round away.
constexpr double kNoCentsFrom = 9007199254740992.0;

}  // namespace

bool words_contain(std::span<const std::string_view> words, std::string_view word) {
  for (const std::string_view w : words)
    if (trim_outside(w, is_letter_or_digit) == word) return true;
  return false;
}

std::optional<double> parse_money_amount(std::string_view text) {
  text = trim_white_space(text);
  for (bool skipped = true; skipped;) {
    skipped = false;
    for (const std::string_view sign : kCurrencySigns) {
      if (text.starts_with(sign)) {
        text.remove_prefix(sign.size());
        skipped = true;
      }
    }
  }
  while (!text.empty() && !(text.back() >= '0' && text.back() <= '9')) text.remove_suffix(1);
  if (text.starts_with('+')) text.remove_prefix(1);
  return exact_number(text);
}

std::optional<double> parse_percent_value(std::string_view text) {
  text = trim_white_space(text);
  text = without_ending(without_ending(text, "percent"), "per cent");
  text = trim_white_space(without_ending(trim_white_space(text), "%"));
  return parse_money_amount(text);
}

std::optional<Quantity> parse_quantity_and_unit(std::string_view text) {
  text = trim_white_space(without_leading(trim_white_space(text), "convert "));
  const auto number = leading_number(text);
  if (!number) return std::nullopt;
  const UnitRow* unit = lookup_unit(number->rest);
  if (!unit) return std::nullopt;
  return Quantity{number->value, unit};
}

bool is_centimetre_word(std::string_view word) { return in_word_list(kCentimetreWords, word); }

std::string format_money(std::string_view symbol, double amount) {
  const double cents = std::fabs(amount) < kNoCentsFrom ? std::round(amount * 100) / 100 : amount;
  std::string number = format_number(cents);
  const bool has_fraction = std::fabs(cents - std::round(cents)) > 1e-9;
  const std::size_t point = number.find('.');
  if (has_fraction && point != std::string::npos && number.size() - point == 2) number += '0';
  return std::string(symbol) + number;
}

WorkedAnswer percent_of_working(double part, double whole) {
  const double ratio = part / whole;
  const std::string p = format_number(part);
  const std::string w = format_number(whole);
  const std::string r = format_number(ratio);
  const std::string percent = format_number(ratio * 100);
  return {p + " is " + percent + "% of " + w, {p + " \u00F7 " + w + " = " + r, r + " \u00D7 100 = " + percent + "%"}};
}

WorkedAnswer percent_change_working(bool increase, double base, double percentage) {
  const double change = base * percentage / 100;
  const double result = increase ? base + change : base - change;
  const std::string b = format_number(base);
  const std::string p = format_number(percentage);
  const std::string c = format_number(change);
  const std::string r = format_number(result);
  return {b + (increase ? " increased" : " reduced") + " by " + p + "% is " + r,
          {p + "% of " + b + " = " + format_number(percentage / 100) + " \u00D7 " + b + " = " + c,
           b + (increase ? " + " : " \u2212 ") + c + " = " + r}};
}

}  // namespace vireth::text::evaluate
