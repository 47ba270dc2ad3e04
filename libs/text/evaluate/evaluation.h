// The result of a local answer and the one number format of local answers: every evaluator gives
// an answer line with the working that led to it, and writes every number the same way. Also the
// reader of a number at the start of a text, which the date and quantity readers share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::text::evaluate {

// A local answer: one answer line ("12 × 7 = 84") and its working, in order (zero or more lines).
struct Evaluation {
  std::string answer;
  std::vector<std::string> steps;

  friend bool operator==(const Evaluation&, const Evaluation&) = default;
};

// "undefined" for a value that is not finite; otherwise the value rounded to nine decimals (halves
// away from zero), a "-" for a value below zero, the whole part with "," between groups of three,
// and at most six decimals without trailing zeros (2.5 gives "2.5", 1234.5 "1,234.5", 1e21
// "1,000,000,000,000,000,000,000"). A value that writes as zero carries no sign.
std::string format_number(double x);

// What `format_number` writes for a value that is not finite.
inline constexpr std::string_view kUndefinedNumber = "undefined";

// The answer to a calculation whose result passes the largest number a double holds (about
// 1.8 × 10^308): "{what} is too large to work out", with one step that says why.
Evaluation too_large(std::string_view what);

// A number read from the start of a text, and the text after it (a view into the same text).
struct LeadingNumber {
  double value = 0;
  std::string_view rest;
};

// The text read as a decimal number (from_chars' general form); none when it does not read as a
// whole, or when a double cannot keep it exactly: a number whose significant digits would not
// write back unchanged ("99999999999999999999" would become 1e20, "9007199254740993" its
// neighbour) is refused rather than quietly rounded. Short decimals such as 0.1 keep their digits.
std::optional<double> exact_number(std::string_view text);

// Leading white space skipped, the longest run of ASCII digits and "." (with a "-" only as its
// first character) read as a number by `exact_number`; none when the run is empty or does not
// read.
std::optional<LeadingNumber> leading_number(std::string_view text);

// The whole text read as a decimal number by the rule of `leading_number` (nothing after it).
std::optional<double> whole_number(std::string_view text);

}  // namespace vireth::text::evaluate
