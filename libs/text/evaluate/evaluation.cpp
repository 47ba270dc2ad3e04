// The number format of local answers and the leading-number reader (see the header).
#include "text/evaluate/evaluation.h"

#include <charconv>
#include <cmath>

#include "text/utf8_chars.h"

namespace vireth::text::evaluate {
namespace {

// From 2^53 on a double has no fraction, so rounding to nine decimals cannot change it (and
// x × 10^9 would overflow to infinity for the largest values).
constexpr double kWholeFrom = 9007199254740992.0;

// The digits of a whole, non-negative value: the shortest decimal that reads back as the value,
// with zeros to its length (1e300 is a one and 300 zeros, not the binary value's exact expansion).
std::string whole_digits(double whole) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, whole, std::chars_format::scientific);
  if (error != std::errc()) return "undefined";
  const std::string_view written(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e = written.find('e');
  std::string digits;
  for (const char c : written.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  std::from_chars(written.data() + e + 1 + (written[e + 1] == '+' ? 1 : 0), written.data() + written.size(), exponent);
  if (exponent + 1 > static_cast<int>(digits.size())) digits.append(static_cast<std::size_t>(exponent + 1) - digits.size(), '0');
  return digits;
}

std::string grouped(const std::string& digits) {
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// A decimal's significant digits without leading or trailing zeros, and the power of ten its first
// digit stands for ("0012.50" gives "125" and 1); the text is digits with at most one "." and an
// optional exponent ("e" or "E" and a signed integer), its sign already cut.
struct Significant {
  std::string digits;
  long first_place = 0;

  friend bool operator==(const Significant&, const Significant&) = default;
};

std::optional<Significant> significant(std::string_view text) {
  const std::size_t e = text.find_first_of("eE");
  long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view power = text.substr(e + 1);
    if (power.starts_with('+')) power.remove_prefix(1);
    const auto [end, error] = std::from_chars(power.data(), power.data() + power.size(), exponent);
    if (error != std::errc() || end != power.data() + power.size()) return std::nullopt;
    text = text.substr(0, e);
  }
  Significant s;
  long before_point = 0;
  bool point = false;
  for (const char c : text) {
    if (c == '.') {
      point = true;
    } else if (c < '0' || c > '9') {
      return std::nullopt;
    } else if (s.digits.empty() && c == '0') {
      before_point -= point ? 1 : 0;  // a leading zero after the point moves the first digit down
    } else {
      s.digits += c;
      before_point += point ? 0 : 1;
    }
  }
  while (!s.digits.empty() && s.digits.back() == '0') s.digits.pop_back();
  if (s.digits.empty()) return Significant{};  // zero
  s.first_place = before_point - 1 + exponent;
  return s;
}

}  // namespace

Evaluation too_large(std::string_view what) {
  return {std::string(what) + " is too large to work out",
          {"The result passes the largest number that can be worked with (about 1.8 \u00D7 10^308)."}};
}

std::optional<double> exact_number(std::string_view text) {
  double value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || stop != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  char buffer[64];
  const auto [end, written] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
  if (written != std::errc()) return std::nullopt;
  const auto kept = significant(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
  const auto given = significant(text.starts_with('-') ? text.substr(1) : text);
  if (!kept || !given || *kept != *given) return std::nullopt;
  return value;
}

std::string format_number(double x) {
  if (!std::isfinite(x)) return std::string(kUndefinedNumber);
  if (std::fabs(x) < kWholeFrom) x = std::round(x * 1e9) / 1e9;
  const double magnitude = std::fabs(x);
  double whole = std::trunc(magnitude);
  std::string decimals;
  const double fraction = magnitude - whole;
  if (fraction > 1e-9) {
    const double millionths = std::round(fraction * 1e6);
    if (millionths >= 1e6) {
      whole += 1;
    } else {
      decimals = std::to_string(static_cast<long>(millionths));
      decimals.insert(0, 6 - decimals.size(), '0');
      while (!decimals.empty() && decimals.back() == '0') decimals.pop_back();
    }
  }
  std::string out = grouped(whole_digits(whole));
  if (!decimals.empty()) out += "." + decimals;
  if (x < 0 && (whole > 0 || !decimals.empty())) out.insert(0, "-");
  return out;
}

std::optional<LeadingNumber> leading_number(std::string_view text) {
  const std::string_view rest = trim_white_space_start(text);
  std::size_t end = 0;
  if (!rest.empty() && rest[0] == '-') end = 1;
  while (end < rest.size() && ((rest[end] >= '0' && rest[end] <= '9') || rest[end] == '.')) ++end;
  const auto value = exact_number(rest.substr(0, end));
  if (!value) return std::nullopt;
  return LeadingNumber{*value, rest.substr(end)};
}

std::optional<double> whole_number(std::string_view text) {
  if (text.empty() || is_white_space(decode_char(text, 0).ch)) return std::nullopt;
  const auto number = leading_number(text);
  if (!number || !number->rest.empty()) return std::nullopt;
  return number->value;
}

}  // namespace vireth::text::evaluate
