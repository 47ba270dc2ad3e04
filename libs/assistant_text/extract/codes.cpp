// The code recogniser: one-time passwords, verification and booking codes, order and tracking
// numbers, taken when a code keyword stands near them or when they are written after "#".
#include <algorithm>
#include <array>

#include "text/ascii_chars.h"
#include "assistant_text/extract/item_words.h"
#include "assistant_text/extract/recognisers.h"

namespace vireth::text::extract {
namespace {

constexpr std::array<std::string_view, 19> kCodeKeywords = {
    "otp",     "ref",     "pnr",      "code",     "order",     "promo",       "coupon",       "ticket",      "booking", "voucher",
    "invoice", "receipt", "one-time", "passcode", "tracking",  "reference",   "transaction",  "verification", "confirmation"};
constexpr std::array<std::string_view, 24> kFillerWords = {
    "#",   "a",   "is",  "no",  "id",  "of",  "to",   "it",   "be",   "an",   "no.",   "the",
    "pin", "use", "was", "for", "are", "your", "code", "will", "this", "code:", "enter", "number"};
constexpr std::size_t kForwardWords = 5;
constexpr std::size_t kBackwardWords = 4;

bool code_char(char c) { return is_ascii_digit(c) || is_ascii_letter(c) || c == '-'; }

std::string comparison_form(std::string_view word) {
  std::string n = normalise_word(word);
  while (n.ends_with(':')) n.pop_back();
  return n;
}

bool is_filler(std::string_view form) { return std::ranges::find(kFillerWords, form) != kFillerWords.end(); }

}  // namespace

std::optional<std::string_view> code_token(std::string_view word) {
  std::size_t from = 0, to = word.size();
  while (from < to && !code_char(word[from])) ++from;
  while (to > from && !code_char(word[to - 1])) --to;
  const std::string_view t = word.substr(from, to - from);
  if (t.size() < 4 || t.size() > 24 || !std::ranges::all_of(t, code_char)) return std::nullopt;
  if (t.starts_with("0x") || t.starts_with("0X")) {
    const bool hex = std::ranges::all_of(t.substr(2), [](char c) {
      return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
    return t.size() >= 6 && hex ? std::optional(t) : std::nullopt;
  }
  const auto digits = std::ranges::count_if(t, is_ascii_digit);
  const auto letters = std::ranges::count_if(t, is_ascii_letter);
  const bool lower = std::ranges::any_of(t, [](char c) { return c >= 'a' && c <= 'z'; });
  if (digits == 0) return t.size() <= 10 && letters >= 5 && !lower ? std::optional(t) : std::nullopt;
  if (letters > 0 && lower) return std::nullopt;
  if (t.size() == 4 && digits == 4) {
    const long year = digits_value(t);
    if (year >= 1900 && year <= 2100) return std::nullopt;
  }
  return t;
}

std::vector<std::string> find_codes(std::string_view text) {
  struct Found {
    std::size_t at;
    std::string code;
  };
  std::vector<Found> found;
  std::size_t line_start = 0;
  for (const std::string_view line : item_lines(text)) {
    line_start = static_cast<std::size_t>(line.data() - text.data());
    const auto w = words_with_spans(line);
    std::vector<std::string> forms;
    for (const auto& word : w) forms.push_back(comparison_form(word.text));
    const auto is_keyword = [&](std::size_t k) {
      if (forms[k] == "#") return k + 1 < w.size();
      return std::ranges::find(kCodeKeywords, forms[k]) != kCodeKeywords.end();
    };
    const auto add = [&](std::size_t k, std::string_view code) { found.push_back({line_start + w[k].start, std::string(code)}); };
    for (std::size_t k = 0; k < w.size(); ++k) {
      if (w[k].text.size() >= 2 && w[k].text.starts_with('#')) {
        if (const auto code = code_token(w[k].text)) add(k, *code);
        continue;
      }
      if (!is_keyword(k)) continue;
      for (std::size_t f = k + 1; f < w.size() && f <= k + kForwardWords; ++f) {
        const auto code = code_token(w[f].text);
        if (code && !is_keyword(f)) {
          add(f, *code);
          break;
        }
        if (!is_filler(forms[f]) && !is_keyword(f)) break;
      }
      for (std::size_t b = k, steps = 0; b > 0 && steps < kBackwardWords; ++steps) {
        --b;
        if (const auto code = code_token(w[b].text)) {
          add(b, *code);
          break;
        }
        if (!is_filler(forms[b]) && !is_keyword(b)) break;
      }
    }
  }
  std::ranges::stable_sort(found, {}, &Found::at);
  std::vector<std::string> out;
  for (auto& f : found) out.push_back(std::move(f.code));
  return out;
}

}  // namespace vireth::text::extract
