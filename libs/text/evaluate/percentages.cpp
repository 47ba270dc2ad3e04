// Tips, splits and percentages (see the header).
#include "text/evaluate/percentages.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "text/evaluate/money.h"
#include "text/evaluate/text_cuts.h"
#include "text/fold.h"
#include "text/shape/matching.h"
#include "text/shape/text_pieces.h"
#include "text/utf8_chars.h"

namespace vireth::text::evaluate {
namespace {

constexpr std::array<std::string_view, 3> kTipWords = {"tip", "tips", "gratuity"};
constexpr std::array<std::string_view, 5> kSplitWords = {"split", "share", "ways", "each", "divide"};
constexpr std::array<std::string_view, 3> kPercentAfter = {"per", "pct", "percent"};
constexpr std::array<std::string_view, 5> kHeadsAfter = {"way", "ways", "people", "persons", "friends"};
constexpr std::array<std::string_view, 4> kHeadsBefore = {"by", "among", "between", "amongst"};
constexpr std::array<std::string_view, 4> kOtherCurrencies = {"\u00A3", "\u20AC", "\u20A6", "\u20B9"};

bool any_word(std::span<const std::string_view> words, std::span<const std::string_view> wanted) {
  for (const std::string_view w : wanted)
    if (words_contain(words, w)) return true;
  return false;
}

bool has_ascii_digit(std::string_view word) {
  for (const char c : word)
    if (c >= '0' && c <= '9') return true;
  return false;
}

std::string_view currency_of(std::string_view typed) {
  if (typed.find('$') != std::string_view::npos) return "$";
  for (const std::string_view sign : kOtherCurrencies)
    if (typed.find(sign) != std::string_view::npos) return sign;
  return "";
}

// "An" before a percentage that is read with a vowel sound ("an 8%", "an 18%", "an 11.5%").
std::string_view article_for(const std::string& p) {
  const bool an = p.starts_with("8") || p == "11" || p == "18" || p.starts_with("11.") || p.starts_with("18.");
  return an ? "An" : "A";
}

struct BillWords {
  std::vector<double> amounts;
  std::optional<double> percent;
  std::optional<double> heads;
};

BillWords read_bill(std::span<const std::string_view> raw) {
  std::vector<std::string_view> words;
  for (const std::string_view w : raw) words.push_back(without_trailing_chars(w, "?,."));
  BillWords bill;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word.ends_with('%')) {
      if (const auto p = whole_number(word.substr(0, word.size() - 1))) {
        bill.percent = p;
        continue;
      }
    }
    const auto amount = parse_money_amount(word);
    if (!amount || !has_ascii_digit(word)) continue;
    const std::string_view next = i + 1 < words.size() ? words[i + 1] : std::string_view();
    const std::string_view before = i > 0 ? words[i - 1] : std::string_view();
    if (in_word_list(kPercentAfter, next)) {
      bill.percent = amount;
    } else if (in_word_list(kHeadsAfter, next) || in_word_list(kHeadsBefore, before)) {
      bill.heads = amount;
    } else {
      bill.amounts.push_back(*amount);
    }
  }
  return bill;
}

std::optional<Evaluation> part_of_whole(std::string_view s) {
  const auto answer = [](std::string_view part, std::string_view whole) -> std::optional<Evaluation> {
    const auto p = parse_money_amount(part);
    const auto w = parse_money_amount(whole);
    if (!p || !w) return std::nullopt;
    return percent_of_working(*p, *w);
  };
  for (const std::string_view marker : {"percentage is ", "% is "}) {
    if (const auto after = cut_at_first(s, marker)) {
      if (const auto cut = cut_at_first(after->after, " of "))
        if (auto e = answer(cut->before, cut->after)) return e;
    }
  }
  if (const auto after = cut_at_first(s, "percentage of ")) {
    if (const auto cut = cut_at_first(after->after, " is "))
      if (auto e = answer(cut->after, cut->before)) return e;
  }
  static constexpr std::array<std::string_view, 3> kAsPercentage = {" is what% of ", " as a percentage of ",
                                                                    " as a % of "};
  for (const std::string_view marker : kAsPercentage)
    if (const auto cut = cut_at_first(s, marker)) return answer(cut->before, cut->after);
  return std::nullopt;
}

std::optional<Evaluation> change_answer(std::string_view value, std::string_view percent, bool up) {
  const auto v = parse_money_amount(value);
  const auto p = parse_percent_value(percent);
  if (!v || !p) return std::nullopt;
  return percent_change_working(up, *v, *p);
}

std::optional<Evaluation> verb_first_change(std::string_view s) {
  static constexpr std::array<std::pair<std::string_view, bool>, 6> kVerbs = {
      {{"increase ", true}, {"raise ", true}, {"add ", true}, {"decrease ", false}, {"reduce ", false},
       {"discount ", false}}};
  for (const auto& [verb, up] : kVerbs) {
    const auto rest = after_prefix(s, verb);
    if (!rest) continue;
    const auto cut = cut_at_first(*rest, " by ");
    if (!cut || cut->after.find('%') == std::string_view::npos) return std::nullopt;
    return change_answer(cut->before, cut->after, up);
  }
  return std::nullopt;
}

std::optional<Evaluation> operator_change(std::string_view s) {
  static constexpr std::array<std::pair<std::string_view, bool>, 8> kOperators = {
      {{" increased by ", true}, {" plus ", true}, {" + ", true}, {" decreased by ", false}, {" reduced by ", false},
       {" minus ", false}, {" - ", false}, {" less ", false}}};
  for (const auto& [op, up] : kOperators) {
    const auto cut = cut_at_first(s, op);
    if (!cut) continue;
    if (!trim_white_space(cut->after).ends_with('%')) return std::nullopt;
    return change_answer(cut->before, cut->after, up);
  }
  return std::nullopt;
}

std::string_view last_word(std::string_view text) {
  const std::vector<std::string_view> words = shape::split_words(text);
  return words.empty() ? std::string_view() : words.back();
}

std::optional<Evaluation> discount(std::string_view s) {
  const auto cut = cut_at_first(s, "% off ");
  if (!cut) return std::nullopt;
  return change_answer(cut->after, last_word(cut->before), false);
}

std::optional<Evaluation> percent_of_amount(std::string_view s) {
  const auto cut = cut_at_first(s, "% of ");
  if (!cut) return std::nullopt;
  const auto p = parse_money_amount(last_word(cut->before));
  const auto b = parse_money_amount(cut->after);
  if (!p || !b) return std::nullopt;
  const double fraction = *p / 100;
  const double r = fraction * *b;
  const std::string ps = format_number(*p), bs = format_number(*b), fs = format_number(fraction), rs = format_number(r);
  return Evaluation{ps + "% of " + bs + " is " + rs,
                    {ps + "% = " + ps + " \u00F7 100 = " + fs, fs + " \u00D7 " + bs + " = " + rs}};
}

}  // namespace

std::optional<Evaluation> evaluate_tips_and_splits(std::string_view text, std::string_view typed_question) {
  const std::vector<std::string_view> words = shape::split_words(text);
  const bool tip_question = any_word(words, kTipWords);
  const bool split_question = any_word(words, kSplitWords);
  if (!tip_question && !split_question) return std::nullopt;
  const BillWords bill = read_bill(words);
  if (tip_question ? !bill.percent : !bill.heads) return std::nullopt;
  if (bill.amounts.size() != 1 || !(bill.amounts[0] > 0)) return std::nullopt;
  const double amount = bill.amounts[0];
  const std::string_view symbol = currency_of(typed_question);
  Evaluation e;
  double shared = amount;
  if (tip_question) {
    const double tip = amount * *bill.percent / 100;
    shared = amount + tip;
    const std::string p = format_number(*bill.percent);
    const std::string b = format_money(symbol, amount), t = format_money(symbol, tip), total = format_money(symbol, shared);
    e.answer = std::string(article_for(p)) + " " + p + "% tip on " + b + " is " + t + ", so the total is " + total;
    e.steps = {p + "% of " + b + " = " + t, b + " + " + t + " = " + total};
  }
  if (bill.heads) {
    const double heads = *bill.heads;
    if (!(heads >= 1) || heads != std::trunc(heads)) return std::nullopt;
    const std::string h = format_number(heads);
    const std::string each = format_money(symbol, shared / heads);
    e.steps.push_back(format_money(symbol, shared) + " \u00F7 " + h + " = " + each);
    e.answer = tip_question ? e.answer + "; split " + h + " ways that's " + each + " each"
                            : format_money(symbol, amount) + " split " + h + " ways is " + each + " each";
  }
  return e;
}

std::optional<Evaluation> evaluate_percentages(std::string_view text) {
  std::string s = shape::replace_all(text, " per cent", " percent") + " ";
  s = shape::replace_all(shape::replace_all(s, " percent ", "% "), " percent,", "%,");
  const std::string_view t = trim_white_space(s);
  if (auto e = part_of_whole(t)) return e;
  if (auto e = verb_first_change(t)) return e;
  if (auto e = operator_change(t)) return e;
  if (auto e = discount(t)) return e;
  return percent_of_amount(t);
}

}  // namespace vireth::text::evaluate
