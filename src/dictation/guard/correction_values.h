// Value recognition of the correction guard: whether a day, time, date, amount, quantity or
// phone number starts at a token, how far it reaches and whether it is unmistakable on its own;
// and the list of a text's values for the settle detector. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/guard/correction_tokens.h"
#include "dictation/guard/settle_types.h"

namespace vireth::guard {

enum class ValueKind : std::uint8_t {
  Day,
  TimeOfDay,
  Month,
  Date,
  Ordinal,
  ClockTime,
  Number,
  Money,
  Percent,
  Count,
  Duration,
  Phone,
  Name,
};

// A value starting at a token. Token indices: `end_token` one past the last token, [core_first,
// core_end) the tokens holding the number or name itself. Bytes: [start, end), `start` moved back
// over a currency symbol written directly before it, `end` one past a percent sign.
struct ValueSpan {
  std::optional<std::string> unit;
  std::size_t end_token = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t core_first = 0;
  std::size_t core_end = 0;
  bool strong = false;
  ValueKind kind = ValueKind::Number;
};

// `tokens` are correction_tokens(text); `index` < tokens.size().
std::optional<ValueSpan> recognise_value(std::string_view text, const std::vector<CorrectionToken>& tokens,
                                         std::size_t index);

// The values of a text in text order, labelled "day", "time", "ord", "phone" or "num".
std::vector<SettleValue> spoken_values(std::string_view text);

bool is_numeric_token(std::string_view token);
bool is_number_word(std::string_view token);
bool is_minutes_after_colon(std::string_view text, const std::vector<CorrectionToken>& tokens, std::size_t index,
                            std::size_t next);
bool is_currency_symbol(char32_t c);
std::string unit_singular(std::string_view word);
bool is_am_pm(std::string_view token);

// Whether some character of the UTF-8 text is not alphabetic (false for an empty text).
bool has_non_letter(std::string_view chars);

}  // namespace vireth::guard
