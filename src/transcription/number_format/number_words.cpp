// The English number-word parser: vocabulary, the grammar of one number, and the digit form.
#include "transcription/number_format/number_words.h"

#include <array>
#include <cstdlib>

namespace vireth::number_format {
namespace {

constexpr std::array<std::string_view, 10> kUnits = {"zero", "one", "two",   "three", "four",
                                                     "five", "six", "seven", "eight", "nine"};
constexpr std::array<std::string_view, 10> kTeens = {"ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                                     "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
constexpr std::array<std::string_view, 10> kTens = {"", "", "twenty", "thirty", "forty",
                                                    "fifty", "sixty", "seventy", "eighty", "ninety"};
constexpr std::array<std::string_view, 10> kUnitOrdinals = {"",      "first",   "second", "third",  "fourth",
                                                            "fifth", "sixth",   "seventh", "eighth", "ninth"};
constexpr std::array<std::string_view, 10> kTeenOrdinals = {
    "tenth",       "eleventh",    "twelfth",       "thirteenth",   "fourteenth",
    "fifteenth",   "sixteenth",   "seventeenth",   "eighteenth",   "nineteenth"};
constexpr std::array<std::string_view, 10> kTensOrdinals = {"",          "",          "twentieth", "thirtieth",
                                                            "fortieth",  "fiftieth",  "sixtieth",  "seventieth",
                                                            "eightieth", "ninetieth"};

std::optional<int> index_in(const std::array<std::string_view, 10>& list, std::string_view word) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!list[i].empty() && list[i] == word) return static_cast<int>(i);
  }
  return std::nullopt;
}

std::string ordinal_suffix(std::uint64_t n) {
  const auto last_two = n % 100;
  if (last_two >= 11 && last_two <= 13) return "th";
  switch (n % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
  }
}

}  // namespace

std::optional<int> single_digit_word(std::string_view word) {
  const auto unit = index_in(kUnits, word);
  if (unit && *unit >= 1) return unit;
  return std::nullopt;
}

bool NumberWordParser::starts_number(std::string_view word) {
  NumberWordParser fresh;
  return fresh.offer(word, 0) == Offer::Accepted;
}

void NumberWordParser::accept(std::size_t index) {
  if (!started_) {
    started_ = true;
    start_ = index;
  }
  end_ = index + 1;
  and_pending_ = false;
}

Offer NumberWordParser::offer(std::string_view word, std::size_t index) {
  if (word == "and") {
    if (started_ && !and_pending_ && !ordinal_ && digit_string_.empty() &&
        (last_ == Last::Hundred || last_ == Last::Thousand)) {
      and_pending_ = true;
      return Offer::Pending;
    }
    return Offer::Rejected;
  }
  const bool taken = word.find('-') != std::string_view::npos ? offer_hyphenated(word) : offer_word(word);
  if (!taken) return Offer::Rejected;
  accept(index);
  return Offer::Accepted;
}

Offer NumberWordParser::offer_decimal_digit(std::string_view word, std::size_t index) {
  const auto digit = single_digit_word(word);
  if (!digit) return Offer::Rejected;
  decimals_ += static_cast<char>('0' + *digit);
  accept(index);
  return Offer::Accepted;
}

bool NumberWordParser::offer_hyphenated(std::string_view word) {
  NumberWordParser trial = *this;
  std::size_t parts = 0;
  while (true) {
    const auto dash = word.find('-');
    const auto part = word.substr(0, dash);
    if (part.empty() || !trial.offer_word(part)) return false;
    trial.started_ = true;  // later parts continue the number
    ++parts;
    if (dash == std::string_view::npos) break;
    word = word.substr(dash + 1);
  }
  if (parts < 2) return false;
  trial.started_ = started_;
  *this = trial;
  return true;
}

bool NumberWordParser::offer_word(std::string_view word) {
  if (ordinal_ || decimal_) return false;
  const bool after_scale = last_ == Last::Hundred || last_ == Last::Thousand;
  if (!digit_string_.empty()) {
    if (word == "o" || word == "zero") {
      digit_string_ += '0';
      return true;
    }
    if (const auto unit = single_digit_word(word)) {
      digit_string_ += static_cast<char>('0' + *unit);
      return true;
    }
    return false;
  }
  if (word == "o") {
    if (!started_) {
      digit_string_.assign(1, '0');
    } else if (!has_thousand_ && (last_ == Last::Unit || last_ == Last::Teen || last_ == Last::Tens)) {
      digit_string_ = std::to_string(current_);
      digit_string_ += '0';
    } else {
      return false;
    }
    last_ = Last::Digits;
    return true;
  }
  if (word == "zero") {
    if (started_) return false;
    current_ = 0;
    last_ = Last::Unit;
    return true;
  }
  if (const auto unit = single_digit_word(word)) {
    if (started_ && last_ != Last::Tens && !after_scale) return false;
    current_ += static_cast<std::uint64_t>(*unit);
    last_ = Last::Unit;
    return true;
  }
  if (const auto teen = index_in(kTeens, word)) {
    if (started_ && !after_scale) return false;
    current_ += static_cast<std::uint64_t>(10 + *teen);
    last_ = Last::Teen;
    return true;
  }
  if (const auto tens = index_in(kTens, word)) {
    if (started_ && !after_scale) return false;
    current_ += static_cast<std::uint64_t>(10 * *tens);
    last_ = Last::Tens;
    return true;
  }
  if (word == "hundred") {
    if (!started_) {
      current_ = 100;
    } else if (!and_pending_ && last_ != Last::Hundred && last_ != Last::Thousand && current_ >= 1 &&
               current_ <= 99) {
      current_ *= 100;
    } else {
      return false;
    }
    last_ = Last::Hundred;
    return true;
  }
  if (word == "thousand") {
    if (!started_) {
      total_ = 1000;
    } else if (!and_pending_ && !has_thousand_ && last_ != Last::Thousand && current_ >= 1) {
      total_ = current_ * 1000;
      current_ = 0;
    } else {
      return false;
    }
    has_thousand_ = true;
    last_ = Last::Thousand;
    return true;
  }
  return offer_ordinal(word);
}

bool NumberWordParser::offer_ordinal(std::string_view word) {
  const bool after_scale = last_ == Last::Hundred || last_ == Last::Thousand;
  const bool opens = !started_ || after_scale;
  if (const auto unit = index_in(kUnitOrdinals, word)) {
    if (started_ && last_ != Last::Tens && !after_scale) return false;
    current_ += static_cast<std::uint64_t>(*unit);
  } else if (const auto teen = index_in(kTeenOrdinals, word)) {
    if (!opens) return false;
    current_ += static_cast<std::uint64_t>(10 + *teen);
  } else if (const auto tens = index_in(kTensOrdinals, word)) {
    if (!opens) return false;
    current_ += static_cast<std::uint64_t>(10 * *tens);
  } else if (word == "hundredth") {
    NumberWordParser trial = *this;
    if (!trial.offer_word("hundred")) return false;
    *this = trial;
  } else if (word == "thousandth") {
    NumberWordParser trial = *this;
    if (!trial.offer_word("thousand")) return false;
    *this = trial;
  } else {
    return false;
  }
  ordinal_ = true;
  return true;
}

std::optional<NumberRun> NumberWordParser::close() {
  if (!started_) {
    *this = NumberWordParser{};
    return std::nullopt;
  }
  NumberRun run;
  run.start = start_;
  run.end = end_;
  run.ordinal = ordinal_;
  if (!digit_string_.empty()) {
    run.digits = digit_string_;
  } else {
    const std::uint64_t n = total_ + current_;
    run.digits = std::to_string(n);
    if (ordinal_) run.digits += ordinal_suffix(n);
  }
  if (!decimals_.empty()) run.digits += "." + decimals_;
  run.value = std::strtod(run.digits.c_str(), nullptr);
  *this = NumberWordParser{};
  return run;
}

}  // namespace vireth::number_format
