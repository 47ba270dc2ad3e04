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

}  // namespace

std::string format_number(double x) {
  if (!std::isfinite(x)) return "undefined";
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
  double value = 0;
  const auto [stop, error] = std::from_chars(rest.data(), rest.data() + end, value);
  if (end == 0 || error != std::errc() || stop != rest.data() + end) return std::nullopt;
  return LeadingNumber{value, rest.substr(end)};
}

std::optional<double> whole_number(std::string_view text) {
  if (text.empty() || is_white_space(decode_char(text, 0).ch)) return std::nullopt;
  const auto number = leading_number(text);
  if (!number || !number->rest.empty()) return std::nullopt;
  return number->value;
}

}  // namespace vireth::text::evaluate
