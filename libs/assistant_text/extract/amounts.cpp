// The amount recogniser ("$5.99", "US$ 300", "NGN5,000", "N25,000", "5,000 naira") and the number
// scan and currency-code test it shares with the other recognisers.
#include <algorithm>
#include <array>

#include "text/ascii_chars.h"
#include "assistant_text/extract/item_words.h"
#include "assistant_text/extract/recognisers.h"
#include "text/utf8_chars.h"

namespace vireth::text::extract {
namespace {

constexpr std::array<std::string_view, 21> kCurrencyCodes = {
    "USD", "EUR", "GBP", "NGN", "KES", "GHS", "ZAR", "INR", "CAD", "AUD", "JPY",
    "CNY", "XOF", "XAF", "EGP", "CHF", "AED", "SAR", "UGX", "TZS", "RWF"};
constexpr std::array<std::string_view, 22> kCurrencyWords = {
    "yen",   "euro",  "cedi",  "rand",  "kobo",   "cent",   "yuan",   "naira",  "pound",    "euros",   "cedis",
    "rupee", "cents", "pence", "dollar", "pounds", "rupees", "francs", "dollars", "dirhams", "shilling", "shillings"};
constexpr std::array<std::string_view, 5> kMagnitudes = {"bn", "k", "m", "K", "M"};
constexpr std::array<std::string_view, 3> kScaleWords = {" million", " billion", " thousand"};


struct Span {
  std::size_t start;
  std::size_t end;
};

bool overlaps(const std::vector<Span>& taken, Span s) {
  return std::ranges::any_of(taken, [&](const Span& t) { return s.start < t.end && t.start < s.end; });
}

bool is_core_edge(char c) {
  return c == '"' || c == '\'' || c == '(' || c == ')' || c == ',' || c == '.' || c == ':' || c == ';' || c == '[' || c == ']';
}

// The core of a word and its byte offset within the word.
std::pair<std::size_t, std::string_view> word_core(std::string_view word) {
  std::size_t from = 0, to = word.size();
  while (from < to && is_core_edge(word[from])) ++from;
  while (to > from && is_core_edge(word[to - 1])) --to;
  return {from, word.substr(from, to - from)};
}

std::size_t digit_count(std::string_view s) { return static_cast<std::size_t>(std::ranges::count_if(s, is_ascii_digit)); }

}  // namespace

bool is_currency_sign(char32_t c) {
  return c == U'$' || c == U'\u00A3' || c == U'\u00A5' || c == U'\u20A6' || c == U'\u20A9' || c == U'\u20AC' ||
         c == U'\u20B5' || c == U'\u20B9' || c == U'\u20BD';
}

std::optional<std::size_t> scan_amount_number(std::string_view text) {
  if (text.empty() || !is_ascii_digit(text[0])) return std::nullopt;
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (is_ascii_digit(c)) {
      ++i;
      ++digits;
    } else if (c == ',' && digits > 0 && i + 1 < text.size() && is_ascii_digit(text[i + 1]) && text.size() - i - 1 >= 2) {
      ++i;
    } else if (c == '.' && i + 1 < text.size() && is_ascii_digit(text[i + 1])) {
      ++i;
      while (i < text.size() && is_ascii_digit(text[i])) ++i;
      break;
    } else {
      break;
    }
  }
  while (i > 0 && text[i - 1] == ',') --i;
  const std::string_view after = text.substr(i);
  for (const auto suffix : kMagnitudes) {
    if (!after.starts_with(suffix)) continue;
    if (after.size() == suffix.size() || !letter_or_digit(decode_char(after, suffix.size()).ch)) return i + suffix.size();
  }
  return i;
}

bool is_currency_code(std::string_view word) {
  std::size_t from = 0, to = word.size();
  while (from < to && !letter_or_digit(decode_char(word, from).ch)) from += decode_char(word, from).len;
  while (to > from && !letter_or_digit(char_before(word, to))) to = previous_char_start(word, to);
  return std::ranges::find(kCurrencyCodes, word.substr(from, to - from)) != kCurrencyCodes.end();
}

std::vector<std::string> find_amounts(std::string_view text) {
  std::vector<Span> taken;
  const auto take = [&](Span s) {
    if (!overlaps(taken, s)) taken.push_back(s);
  };
  // Pass 1: amounts written with a currency sign.
  for (std::size_t p = 0; p < text.size();) {
    const auto d = decode_char(text, p);
    if (!is_currency_sign(d.ch)) {
      p += d.len;
      continue;
    }
    std::size_t start = p;
    std::size_t caps = 0;
    while (caps < p && text[p - caps - 1] >= 'A' && text[p - caps - 1] <= 'Z') ++caps;
    if ((caps == 1 || caps == 2) && (p - caps == 0 || !letter_or_digit(char_before(text, p - caps)))) start = p - caps;
    if (start > 0 && text[start - 1] == '-') --start;
    std::size_t num = p + d.len;
    if (num < text.size() && text[num] == ' ') ++num;
    if (const auto len = scan_amount_number(text.substr(num))) {
      std::size_t end = num + *len;
      for (const auto scale : kScaleWords)
        if (text.substr(end).starts_with(scale)) end += scale.size();
      take({start, end});
    }
    p += d.len;
  }
  // Pass 2: codes, the naira written as N, and numbers followed by a currency.
  const auto words = words_with_spans(text);
  for (std::size_t k = 0; k < words.size(); ++k) {
    const auto [offset, core] = word_core(words[k].text);
    const std::size_t core_start = words[k].start + offset;
    std::size_t caps = 0;
    while (caps < core.size() && core[caps] >= 'A' && core[caps] <= 'Z') ++caps;
    if (is_currency_code(core.substr(0, caps))) {
      std::optional<Span> span;
      if (core.size() > caps) {
        if (const auto len = scan_amount_number(core.substr(caps))) span = Span{core_start, core_start + caps + *len};
      } else if (k + 1 < words.size()) {
        if (const auto len = scan_amount_number(words[k + 1].text)) span = Span{core_start, words[k + 1].start + *len};
      }
      if (span) {
        take(*span);
        continue;
      }
    }
    if (core.starts_with('N')) {
      const auto len = scan_amount_number(core.substr(1));
      if (len && *len == core.size() - 1 && digit_count(core.substr(1, *len)) >= 3) {
        take({core_start, core_start + core.size()});
        continue;
      }
    }
    if (const auto len = scan_amount_number(core)) {
      const std::string_view rest = core.substr(*len);
      bool rest_has_word = false;
      for (std::size_t q = 0; q < rest.size(); q += decode_char(rest, q).len)
        if (letter_or_digit(decode_char(rest, q).ch)) rest_has_word = true;
      if (rest_has_word || k + 1 >= words.size()) continue;
      const auto [next_offset, next_core] = word_core(words[k + 1].text);
      const std::string lower = lowercase_full(next_core);
      if (is_currency_code(next_core) || std::ranges::find(kCurrencyWords, lower) != kCurrencyWords.end())
        take({core_start, words[k + 1].start + next_offset + next_core.size()});
    }
  }
  std::ranges::sort(taken, {}, &Span::start);
  std::vector<std::string> out;
  for (const Span& s : taken) out.emplace_back(trim_white_space(text.substr(s.start, s.end - s.start)));
  return out;
}

}  // namespace vireth::text::extract
