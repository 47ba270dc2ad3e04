// Days, times, dates, amounts, counts, durations and phone numbers at a token.
#include "dictation/guard/correction_values.h"

#include <algorithm>
#include <array>

#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::guard {
namespace {

using ValueTokens = std::vector<CorrectionToken>;

constexpr std::array<std::string_view, 10> kDayWords = {"today",     "tonight",  "tomorrow", "monday",   "tuesday",
                                                        "wednesday", "thursday", "friday",   "saturday", "sunday"};
constexpr std::array<std::string_view, 7> kTimeOfDayWords = {"noon",    "night",    "midday",   "morning",
                                                             "evening", "midnight", "afternoon"};
constexpr std::array<std::string_view, 12> kMonthWords = {"june",     "july",    "march",    "april",
                                                          "august",   "january", "october",  "february",
                                                          "november", "december", "september", "may"};
constexpr std::array<std::string_view, 4> kMagnitudes = {"hundred", "thousand", "million", "billion"};
constexpr std::array<std::string_view, 20> kSmallNumbers = {
    "zero", "one",    "two",    "three",    "four",     "five",    "six",     "seven",     "eight",    "nine",
    "ten",  "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
constexpr std::array<std::string_view, 8> kTens = {"twenty", "thirty",  "forty",  "fifty",
                                                   "sixty",  "seventy", "eighty", "ninety"};
constexpr std::array<std::string_view, 17> kMoneyWords = {"naira", "pound", "pounds", "euro",   "euros",   "cedi",
                                                          "cedis", "rand",  "quid",   "bucks",  "grand",   "dollar",
                                                          "dollars", "rupees", "shillings", "yen", "k"};
constexpr std::array<std::string_view, 18> kDurationWords = {"second", "seconds", "minute", "minutes", "min",  "mins",
                                                             "hour",   "hours",   "hr",     "hrs",     "day",  "days",
                                                             "week",   "weeks",   "month",  "months",  "year", "years"};
constexpr std::array<std::string_view, 10> kNotCounted = {"monday", "tuesday", "wednesday", "thursday", "friday",
                                                          "saturday", "sunday", "today", "tomorrow", "tonight"};

bool is_month(std::string_view text, const CorrectionToken& token, bool may_any_case) {
  if (token.text == "may") return may_any_case || text[token.start] == 'M';
  return text::in_word_list(kMonthWords, token.text);
}

std::string_view gap(std::string_view text, std::size_t from, std::size_t to) {
  return from < to ? text.substr(from, to - from) : std::string_view();
}

bool only_white_space(std::string_view s) { return text::trim_white_space(s).empty(); }

// A currency symbol ends exactly at `at`: its byte length, else 0.
std::size_t currency_before(std::string_view text, std::size_t at) {
  if (at == 0) return 0;
  const std::size_t p = text::previous_char_start(text, at);
  return is_currency_symbol(text::decode_char(text, p).ch) ? at - p : 0;
}

ValueSpan span(std::string_view text, const ValueTokens& tokens, std::size_t d, std::size_t end_token, std::size_t core_first,
               std::size_t core_end, bool strong, ValueKind kind) {
  ValueSpan v;
  v.end_token = end_token;
  v.start = tokens[d].start - currency_before(text, tokens[d].start);
  v.end = tokens[end_token - 1].end;
  v.core_first = core_first;
  v.core_end = core_end;
  v.strong = strong;
  v.kind = kind;
  return v;
}

const std::string* token_text(const ValueTokens& tokens, std::size_t i) { return i < tokens.size() ? &tokens[i].text : nullptr; }

bool token_is(const ValueTokens& tokens, std::size_t i, std::string_view word) {
  const auto* t = token_text(tokens, i);
  return t && *t == word;
}

// The tail of a number on tokens [d, n).
ValueSpan number_tail(std::string_view text, const ValueTokens& tokens, std::size_t d, std::size_t n) {
  const std::size_t after_end = n < tokens.size() ? tokens[n].start : text.size();
  if (gap(text, tokens[n - 1].end, after_end).starts_with('%')) {
    auto v = span(text, tokens, d, n, d, n, true, ValueKind::Percent);
    v.end += 1;
    return v;
  }
  const std::size_t before_from = d > 0 ? tokens[d - 1].end : 0;
  const auto before = gap(text, before_from, tokens[d].start);
  bool currency = false;
  if (!before.empty()) {
    currency = is_currency_symbol(text::decode_char(before, text::previous_char_start(before, before.size())).ch);
  }
  auto plain = [&] {
    const bool at = d > 0 && (tokens[d - 1].text == "at" || tokens[d - 1].text == "by" || tokens[d - 1].text == "around");
    return span(text, tokens, d, n, d, n, false, at ? ValueKind::ClockTime : ValueKind::Number);
  };
  if (n >= tokens.size() || !only_white_space(gap(text, tokens[n - 1].end, tokens[n].start))) {
    return currency ? span(text, tokens, d, n, d, n, true, ValueKind::Money) : plain();
  }
  const std::string& word = tokens[n].text;
  if (word == "am" || word == "pm" || word == "o'clock") return span(text, tokens, d, n + 1, d, n, true, ValueKind::ClockTime);
  if ((word == "a" || word == "p") && token_is(tokens, n + 1, "m")) {
    return span(text, tokens, d, n + 2, d, n, true, ValueKind::ClockTime);
  }
  if (word == "percent") return span(text, tokens, d, n + 1, d, n, true, ValueKind::Percent);
  if (word == "per" && token_is(tokens, n + 1, "cent")) return span(text, tokens, d, n + 2, d, n, true, ValueKind::Percent);
  if (text::in_word_list(kMoneyWords, word)) {
    auto v = span(text, tokens, d, n + 1, d, n, true, ValueKind::Money);
    v.unit = word;
    return v;
  }
  if (text::in_word_list(kDurationWords, word)) {
    auto v = span(text, tokens, d, n + 1, d, n, true, ValueKind::Duration);
    v.unit = unit_singular(word);
    return v;
  }
  if (currency) return span(text, tokens, d, n, d, n, true, ValueKind::Money);
  if (!is_fact_stop_word(word) && !has_non_letter(word) && !text::in_word_list(kNotCounted, word)) {
    auto v = span(text, tokens, d, n + 1, d, n, true, ValueKind::Count);
    v.unit = unit_singular(word);
    return v;
  }
  return plain();
}

}  // namespace

bool is_numeric_token(std::string_view token) {
  if (token.empty() || token[0] < '0' || token[0] > '9') return false;
  for (const char c : token) {
    if (!((c >= '0' && c <= '9') || c == ',' || c == '.')) return false;
  }
  return true;
}

bool is_number_word(std::string_view token) {
  if (text::in_word_list(kSmallNumbers, token) || text::in_word_list(kTens, token) ||
      text::in_word_list(kMagnitudes, token)) {
    return true;
  }
  const auto dash = token.find('-');
  if (dash == std::string_view::npos || !text::in_word_list(kTens, token.substr(0, dash))) return false;
  const auto tail = token.substr(dash + 1);
  return text::in_word_list(kSmallNumbers, tail) || (is_ordinal_word(tail) && tail.find('-') == std::string_view::npos &&
                                                      !tail.empty() && (tail[0] < '0' || tail[0] > '9'));
}

bool is_minutes_after_colon(std::string_view text, const std::vector<CorrectionToken>& tokens, std::size_t index,
                            std::size_t next) {
  if (next >= tokens.size()) return false;
  const auto& t = tokens[next];
  return t.text.size() == 2 && is_numeric_token(t.text) && t.start == tokens[index].end + 1 &&
         text[tokens[index].end] == ':';
}

bool is_currency_symbol(char32_t c) {
  return c == U'$' || c == U'£' || c == U'€' || c == U'₦' || c == U'¥' || c == U'₹';
}

std::string unit_singular(std::string_view word) {
  while (word.ends_with('s')) word.remove_suffix(1);
  if (word == "hr") return "hour";
  if (word == "kg") return "kilo";
  if (word == "min") return "minute";
  if (word == "boxe") return "box";
  if (word == "person") return "people";
  return std::string(word);
}

bool has_non_letter(std::string_view chars) {
  for (std::size_t i = 0; i < chars.size();) {
    const auto d = text::decode_char(chars, i);
    if (!text::is_alphabetic(d.ch)) return true;
    i += d.len;
  }
  return false;
}

bool is_am_pm(std::string_view token) { return token == "am" || token == "pm"; }

std::optional<ValueSpan> recognise_value(std::string_view text, const std::vector<CorrectionToken>& tokens,
                                         std::size_t d) {
  const std::string& w = tokens[d].text;
  if (text::in_word_list(kDayWords, w)) return span(text, tokens, d, d + 1, d, d + 1, true, ValueKind::Day);
  if (text::in_word_list(kTimeOfDayWords, w)) return span(text, tokens, d, d + 1, d, d + 1, true, ValueKind::TimeOfDay);
  if (is_month(text, tokens[d], false)) {
    if (const auto* next = token_text(tokens, d + 1);
        next && (is_ordinal_word(*next) || (is_numeric_token(*next) && next->size() <= 2))) {
      return span(text, tokens, d, d + 2, d + 1, d + 2, true, ValueKind::Date);
    }
    return span(text, tokens, d, d + 1, d, d + 1, true, ValueKind::Month);
  }
  if (digits_with_suffix(w, {"am", "pm"})) return span(text, tokens, d, d + 1, d, d + 1, true, ValueKind::ClockTime);
  if (digits_with_suffix(w, {"k"})) return span(text, tokens, d, d + 1, d, d + 1, true, ValueKind::Money);
  if (is_ordinal_word(w)) {
    if (token_is(tokens, d + 1, "of") && d + 2 < tokens.size() && is_month(text, tokens[d + 2], true)) {
      return span(text, tokens, d, d + 3, d, d + 1, true, ValueKind::Date);
    }
    if (token_is(tokens, d + 1, "one") || token_is(tokens, d + 1, "ones")) {
      auto v = span(text, tokens, d, d + 2, d, d + 1, true, ValueKind::Ordinal);
      v.unit = tokens[d + 1].text;
      return v;
    }
    return span(text, tokens, d, d + 1, d, d + 1, false, ValueKind::Ordinal);
  }
  if (is_numeric_token(w)) {
    std::size_t e = d;
    std::size_t length = 0;
    while (e < tokens.size() && is_numeric_token(tokens[e].text) &&
           tokens[e].text.find_first_of(",.") == std::string::npos) {
      if (e > d && gap(text, tokens[e - 1].end, tokens[e].start).find_first_not_of(" -") != std::string_view::npos) break;
      length += tokens[e].end - tokens[e].start;
      ++e;
    }
    if (length >= 7 && (e - d >= 2 || length >= 10)) return span(text, tokens, d, e, d, e, true, ValueKind::Phone);
    if (is_minutes_after_colon(text, tokens, d, d + 1)) {
      const std::size_t end = d + 2 < tokens.size() && is_am_pm(tokens[d + 2].text) ? d + 3 : d + 2;
      return span(text, tokens, d, end, d, d + 2, true, ValueKind::ClockTime);
    }
    return number_tail(text, tokens, d, d + 1);
  }
  if (is_number_word(w)) {
    if (text::in_word_list(kMagnitudes, w)) return std::nullopt;
    std::size_t n = d + 1;
    auto single_space = [&](std::size_t k) { return gap(text, tokens[k - 1].end, tokens[k].start) == " "; };
    while (n < tokens.size()) {
      if (single_space(n) && is_number_word(tokens[n].text)) {
        ++n;
      } else if (tokens[n].text == "and" && text::in_word_list(kMagnitudes, tokens[n - 1].text) && single_space(n) &&
                 n + 1 < tokens.size() && single_space(n + 1) && is_number_word(tokens[n + 1].text)) {
        n += 2;
      } else {
        break;
      }
    }
    return number_tail(text, tokens, d, n);
  }
  return std::nullopt;
}

std::vector<SettleValue> spoken_values(std::string_view text) {
  const auto tokens = correction_tokens(text);
  std::vector<SettleValue> values;
  for (std::size_t q = 0; q < tokens.size();) {
    const auto v = recognise_value(text, tokens, q);
    if (!v) {
      ++q;
      continue;
    }
    SettleValue out;
    switch (v->kind) {
      case ValueKind::Day:
      case ValueKind::Month:
      case ValueKind::Date: out.kind = "day"; break;
      case ValueKind::TimeOfDay:
      case ValueKind::ClockTime: out.kind = "time"; break;
      case ValueKind::Ordinal: out.kind = "ord"; break;
      case ValueKind::Phone: out.kind = "phone"; break;
      default: out.kind = "num"; break;
    }
    out.value = v->kind == ValueKind::Money ? "money" : v->kind == ValueKind::Percent ? "%" : v->unit.value_or("");
    const bool day = std::string_view(out.kind) == "day";
    const std::size_t first = day ? q : v->core_first;
    const std::size_t last = day ? v->end_token : v->core_end;
    for (std::size_t k = first; k < last; ++k) {
      if (k > first) out.text += ' ';
      out.text += normalise_token(tokens[k].text);
    }
    out.start = v->start;
    out.end = v->end;
    values.push_back(std::move(out));
    q = std::max(v->end_token, q + 1);
  }
  return values;
}

}  // namespace vireth::guard
