// The last gate on a model's rewrite: the reply is not empty, every placeholder comes back
// exactly once, the numbers of the source survive, and the reply is in proportion to the source.
// On success the reply comes back with its placeholders turned back into the locked texts.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "text/locked_spans.h"

namespace vireth::text {

struct OutputCheckOptions {
  bool compare_counts = false;  // compare how many numbers each side holds (translations)
  bool skip_numbers = false;    // leave the numbers out
  bool allow_longer = false;    // leave the length limit out
};

enum class OutputCheckFailure : std::uint8_t {
  MissingToken = 0,
  DuplicateToken = 1,
  NumberChanged = 2,
  Empty = 3,
  TooLong = 4,
};

// The variant name, as callers write it to their logs ("MissingToken" ...).
std::string_view output_check_failure_name(OutputCheckFailure failure);

// A number written with ASCII digits: its readings (the first as written), or, with a colon,
// the canonical clock text.
struct NumberToken {
  enum class Kind : std::uint8_t { Plain, Clock };
  Kind kind = Kind::Plain;
  std::vector<std::string> readings;  // Plain: as written, then the normal forms
  std::string clock;                  // Clock: leading zeros of the first group stripped

  friend bool operator==(const NumberToken&, const NumberToken&) = default;
};

// The sure and the ambiguous number-word values of a text, in text order.
struct NumberWordValues {
  std::vector<std::int32_t> sure;
  std::vector<std::int32_t> ambiguous;

  friend bool operator==(const NumberWordValues&, const NumberWordValues&) = default;
};

std::expected<std::string, OutputCheckFailure> numbers_survive(std::span<const LockedSpan> spans,
                                                               std::string_view source, std::string_view reply,
                                                               OutputCheckOptions options);

// Every token replaced by its span's value, the earliest occurrence first (longer token, then
// earlier span, on a tie); inserted values are never searched again.
std::string restore_locked_tokens(std::string_view text, std::span<const LockedSpan> spans);

std::vector<NumberToken> number_tokens(std::string_view text);
std::string strip_leading_zeros(std::string_view digits);
NumberWordValues number_words(std::string_view text);

// The reply's Chinese numerals before counters, French hour marks and month numbers normalised
// (10h30 → 10:30, 三个 → 3个, 3月 → 月), for the count comparison.
std::string normalise_numerals(std::string_view text);

}  // namespace vireth::text
