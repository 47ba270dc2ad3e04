// The phone number recogniser: numbers with or without an international prefix, grouped with
// blanks, dashes, dots or parentheses; dates, amounts, dotted addresses, card numbers and digits
// inside words are refused.
#include <array>

#include "text/char_classes.h"
#include "text/ascii_chars.h"
#include "assistant_text/extract/item_words.h"
#include "assistant_text/extract/recognisers.h"
#include "text/shape/matching.h"
#include "text/shape/text_pieces.h"
#include "text/utf8_chars.h"

namespace vireth::text::extract {
namespace {

constexpr std::array<std::string_view, 10> kPhoneWords = {"tel",      "phone",   "call", "mobile", "cell",
                                                          "whatsapp", "contact", "fax",  "line",   "number"};
constexpr std::size_t kContextChars = 25;


// The characters of the text with their byte positions.
struct Chars {
  std::u32string ch;
  std::vector<std::size_t> at;  // one more entry: the text's size
};

Chars chars_of(std::string_view text) {
  Chars c;
  for (std::size_t p = 0; p < text.size();) {
    const auto d = decode_char(text, p);
    c.ch.push_back(d.ch);
    c.at.push_back(p);
    p += d.len;
  }
  c.at.push_back(text.size());
  return c;
}

bool shaped_like_phone(std::u32string_view span) {
  std::vector<std::size_t> groups;
  std::u32string separators;
  std::size_t run = 0;
  for (const char32_t c : span) {
    if (is_ascii_digit(c)) {
      ++run;
      continue;
    }
    if (run) groups.push_back(run);
    run = 0;
    if (!is_white_space(c) && c != U'(' && c != U')' && c != U'+') separators.push_back(c);
  }
  if (run) groups.push_back(run);
  if (groups.size() == 3 && span.front() != U'+') {
    if (groups[0] == 4 && groups[1] <= 2 && groups[2] <= 2) return false;
    if (groups[0] <= 2 && groups[1] <= 2 && (groups[2] == 2 || groups[2] == 4)) return false;
  }
  if (!separators.empty() && separators.find_first_not_of(U'.') == std::u32string::npos) {
    bool long_group = false;
    for (const std::size_t g : groups) long_group = long_group || g >= 4;
    if (!long_group) return false;
  }
  const std::size_t digits = [&] {
    std::size_t n = 0;
    for (const std::size_t g : groups) n += g;
    return n;
  }();
  if (span.front() == U'+') return digits >= 8;
  if (digits >= 10) {
    for (const std::size_t g : groups)
      if (g >= 13) return false;
    return true;
  }
  return groups.size() >= 2;  // the phone word is looked for by the caller
}

}  // namespace

std::vector<std::string> find_phone_numbers(std::string_view text) {
  const Chars c = chars_of(text);
  const std::size_t n = c.ch.size();
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < n) {
    const char32_t first = c.ch[i];
    if (!is_ascii_digit(first) && first != U'+' && first != U'(') {
      ++i;
      continue;
    }
    if (i > 0) {
      const char32_t before = c.ch[i - 1];
      if (letter_or_digit(before) || before == U',' || before == U'-' || before == U'.' || before == U'/' || before == U'#') {
        ++i;
        continue;
      }
    }
    std::size_t e = i;
    const auto next_is = [&](std::size_t j, bool blank) {
      return j + 1 < n && (is_ascii_digit(c.ch[j + 1]) || c.ch[j + 1] == U'(' || (blank && is_white_space(c.ch[j + 1])));
    };
    const bool grows = first != U'(' || next_is(i, true);
    if (grows) {
      for (std::size_t j = i + 1; j < n; ++j) {
        const char32_t ch = c.ch[j];
        if (is_ascii_digit(ch) || ch == U')') e = j;
        else if (is_white_space(ch) && next_is(j, false)) continue;
        else if ((ch == U'-' || ch == U'.' || ch == U'(') && next_is(j, true)) continue;
        else break;
      }
    }
    const std::u32string_view span(c.ch.data() + i, e + 1 - i);
    const std::size_t from = c.at[i], to = c.at[e + 1];
    std::size_t digits = 0;
    for (const char32_t ch : span) digits += is_ascii_digit(ch) ? 1 : 0;
    bool accepted = digits >= 7 && digits <= 15;
    if (accepted && e + 1 < n) {
      const char32_t after = c.ch[e + 1];
      if (is_letter(after) || after == U'@' || after == U'%') accepted = false;
      if ((after == U'.' || after == U',') && e + 2 < n && is_ascii_digit(c.ch[e + 2])) accepted = false;
    }
    if (accepted) {
      const std::string_view before = trim_white_space_end(text.substr(0, from));
      if (!before.empty()) {
        if (is_currency_sign(char_before(before, before.size()))) accepted = false;
        const std::size_t word_start = [&] {
          std::size_t p = before.size();
          while (p > 0 && !is_white_space(char_before(before, p))) p = previous_char_start(before, p);
          return p;
        }();
        if (is_currency_code(before.substr(word_start))) accepted = false;
      }
    }
    if (accepted) accepted = shaped_like_phone(span);
    if (accepted && span.front() != U'+' && digits < 10) {
      const std::size_t context_from = i >= kContextChars ? c.at[i - kContextChars] : 0;
      const std::string context = lowercase_full(text.substr(context_from, from - context_from));
      accepted = false;
      for (const auto word : kPhoneWords) accepted = accepted || context.find(word) != std::string::npos;
    }
    if (accepted) out.push_back(shape::single_blanks(text.substr(from, to - from)));
    i = e + 1;
  }
  return out;
}

}  // namespace vireth::text::extract
