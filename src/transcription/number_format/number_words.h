// The English number-word parser behind spoken numbers as digits: fed one lower-case word at a
// time, it grows one number (cardinals with hundreds and thousands, "and", hyphenated compounds,
// ordinals, digit strings read with "o") and hands it back as a run when closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vireth::number_format {

// One number found in the token list.
struct NumberRun {
  std::size_t start = 0;  // first token of the run
  std::size_t end = 0;    // token after the last token of the run
  std::string digits;     // "1500", "21", "3.14"; ordinals with their suffix ("21st")
  double value = 0;
  bool ordinal = false;
  bool operator==(const NumberRun&) const = default;
};

enum class Offer { Accepted, Pending, Rejected };

// The one-digit reading after "point": "one" to "nine" give 1 to 9.
std::optional<int> single_digit_word(std::string_view word);

// Used by one thread at a time; cheap to copy.
class NumberWordParser {
 public:
  // Offers the word at token `index`. Accepted extends the current run (starting one when none
  // is in progress); Pending takes the word without extending it; Rejected leaves all unchanged.
  Offer offer(std::string_view word, std::size_t index);
  // Offers a digit of the decimal part (after "point"); same outcomes.
  Offer offer_decimal_digit(std::string_view word, std::size_t index);
  // Whether a run is in progress.
  bool in_run() const { return started_; }
  // Whether the run is a cardinal that may take a decimal part.
  bool takes_decimals() const { return started_ && !ordinal_ && !decimal_; }
  // Marks "point" as taken: the digits that follow are the decimal part.
  void start_decimals() { decimal_ = true; }
  // The current run, if any; the parser is empty afterwards.
  std::optional<NumberRun> close();

  // Whether a fresh parser accepts the word as the start of a number.
  static bool starts_number(std::string_view word);

 private:
  enum class Last { None, Unit, Teen, Tens, Hundred, Thousand, Digits };
  bool offer_word(std::string_view word);
  bool offer_hyphenated(std::string_view word);
  bool offer_ordinal(std::string_view word);
  void accept(std::size_t index);

  bool started_ = false;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  std::uint64_t total_ = 0;    // thousands already complete
  std::uint64_t current_ = 0;  // the part below the last thousand
  Last last_ = Last::None;
  bool has_thousand_ = false;
  bool and_pending_ = false;
  bool ordinal_ = false;
  bool decimal_ = false;
  std::string digit_string_;  // a number read digit by digit ("two o five")
  std::string decimals_;
};

}  // namespace vireth::number_format
