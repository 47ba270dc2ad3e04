// Text normalisation for speech: amounts, numbers, times, units, abbreviations and symbols as
// words (see normalize.h).
#include "audio/voice/natural/g2p/normalize/normalize.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "audio/voice/natural/g2p/normalize/speech_tables.h"
#include "text/char_classes.h"
#include "text/utf8_chars.h"

namespace vireth::voice {
namespace {

constexpr std::uint64_t kWordReadingLimit = 2'000'000'000'000'000ULL;

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_ascii_letter32(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
// An ASCII letter or an Alphabetic character (the first beyond ASCII is U+00AA).
bool is_speech_letter(char32_t c) { return text::is_letter(c); }

std::optional<std::uint64_t> parse_u64(std::string_view s) {
  std::uint64_t value = 0;
  if (s.empty()) return std::nullopt;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::vector<std::string> split_words(std::string_view words) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < words.size()) {
    std::size_t end = words.find(' ', start);
    if (end == std::string_view::npos) end = words.size();
    out.emplace_back(words.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

void append_words(std::vector<std::string>& to, const std::vector<std::string>& words) {
  to.insert(to.end(), words.begin(), words.end());
}

std::string ascii_text(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

std::string without_commas(std::string s) {
  std::erase(s, ',');
  return s;
}

std::string lower_ascii(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) {
    if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
    text::append_char(out, c);
  }
  return out;
}

// The end of the run of digits from `from` in which any of `joins` may stand before a digit.
std::size_t digit_run_end(std::u32string_view t, std::size_t from, std::u32string_view joins) {
  std::size_t j = from;
  while (j < t.size()) {
    if (is_digit(t[j]) || (joins.find(t[j]) != std::u32string_view::npos && j + 1 < t.size() && is_digit(t[j + 1])))
      ++j;
    else
      break;
  }
  return j;
}

std::string ordinal_of(std::string_view word) {
  for (const auto& ending : ORDINAL_ENDINGS)
    if (ending.cardinal == word) return std::string(ending.ordinal);
  if (word.ends_with('y')) return std::string(word.substr(0, word.size() - 1)) + "ieth";
  return std::string(word) + "th";
}

void replace_all(std::u32string& t, std::u32string_view from, std::u32string_view to) {
  std::size_t at = 0;
  while ((at = t.find(from, at)) != std::u32string::npos) {
    t.replace(at, from.size(), to);
    at += to.size();
  }
}

const Currency* currency_of(char32_t c) {
  for (const auto& currency : CURRENCIES)
    if (currency.symbol == c) return &currency;
  return nullptr;
}

// Rule 1: a currency symbol directly followed by an amount.
std::size_t read_currency(std::u32string_view t, std::size_t i, const Currency& currency,
                          std::vector<SpeechToken>& tokens) {
  const std::size_t j = digit_run_end(t, i + 1, U",.");
  std::size_t next = j;
  const std::string window = text::lowercase_full(text::from_scalars(t.substr(j, 9)));
  const std::u32string window32 = text::to_scalars(window);
  const SuffixWords* magnitude = nullptr;
  for (const auto& suffix : MAGNITUDE_SUFFIXES) {
    if (!window.starts_with(suffix.suffix)) continue;
    if (suffix.suffix.size() < window32.size() && is_speech_letter(window32[suffix.suffix.size()])) continue;
    magnitude = &suffix;
    next = j + suffix.suffix.size();
    break;
  }
  const std::string amount = without_commas(ascii_text(t.substr(i + 1, j - i - 1)));
  const std::size_t stop = amount.find('.');
  const std::string whole = amount.substr(0, stop);
  const std::string fraction = stop == std::string::npos ? std::string() : amount.substr(stop + 1);
  const std::uint64_t value = parse_u64(whole).value_or(0);
  std::vector<std::string> words = number_to_words(value);
  if (magnitude) {
    if (!fraction.empty()) {
      words.emplace_back("point");
      append_words(words, digits_to_words(fraction));
    }
    append_words(words, split_words(magnitude->words));
    words.emplace_back(currency.many);
  } else {
    words.emplace_back(value == 1 ? currency.one : currency.many);
    if (fraction.find_first_not_of('0') != std::string::npos) {
      std::string cents = fraction.substr(0, 2);
      cents.resize(2, '0');
      const std::uint64_t sub = parse_u64(cents).value_or(0);
      words.emplace_back("and");
      append_words(words, number_to_words(sub));
      words.emplace_back(sub == 1 && !currency.one_sub_unit.empty() ? currency.one_sub_unit : currency.sub_unit);
    }
  }
  words_to_tokens(words, tokens);
  return next;
}

// Rule 2: a number, clock time, ordinal or year, with a percent sign or unit after it.
std::size_t read_number(std::u32string_view t, std::size_t i, std::vector<SpeechToken>& tokens) {
  const std::size_t j = digit_run_end(t, i, U",.:");
  std::size_t e = j;
  while (e < t.size() && is_ascii_letter32(t[e])) ++e;
  const std::string suffix = lower_ascii(t.substr(j, e - j));
  const std::string number = ascii_text(t.substr(i, j - i));
  std::vector<std::string> words;
  if (const std::size_t colon = number.find(':'); colon != std::string::npos) {
    append_words(words, number_to_words(parse_u64(number.substr(0, colon)).value_or(0)));
    const std::uint64_t minutes = parse_u64(number.substr(colon + 1)).value_or(0);
    if (minutes == 0) {
      if (suffix != "am" && suffix != "pm") words.emplace_back("o'clock");
    } else if (minutes < 10) {
      words.emplace_back("oh");
      words.emplace_back(ONES_WORDS[minutes]);
    } else {
      append_words(words, number_to_words(minutes));
    }
  } else if (suffix == "st" || suffix == "nd" || suffix == "rd" || suffix == "th") {
    words = number_to_words(parse_u64(without_commas(number)).value_or(0));
    words.back() = ordinal_of(words.back());
    words_to_tokens(words, tokens);
    return e;
  } else {
    const bool plain = number.find_first_of(",.") == std::string::npos;
    const std::string bare = without_commas(number);
    const std::size_t stop = bare.find('.');
    const std::string whole = bare.substr(0, stop);
    const std::string fraction = stop == std::string::npos ? std::string() : bare.substr(stop + 1);
    const auto value = parse_u64(whole);
    if (plain && (number.size() >= 7 || (number.size() >= 2 && number[0] == '0'))) {
      words = digits_to_words(number);
    } else if (!value) {
      words = digits_to_words(bare);
    } else if (plain && number.size() == 4 && *value >= 1100 && *value <= 2099 && !(*value >= 2000 && *value <= 2009)) {
      words = number_to_words(*value / 100);
      const std::uint64_t rest = *value % 100;
      if (rest == 0) {
        words.emplace_back("hundred");
      } else if (rest < 10) {
        words.emplace_back("oh");
        words.emplace_back(ONES_WORDS[rest]);
      } else {
        append_words(words, number_to_words(rest));
      }
    } else {
      words = number_to_words(*value);
      if (!fraction.empty()) {
        words.emplace_back("point");
        append_words(words, digits_to_words(fraction));
      }
    }
  }
  std::size_t next = j;
  if (j < t.size() && t[j] == U'%') {
    words.emplace_back("percent");
    next = j + 1;
  } else {
    for (const auto& unit : UNIT_SUFFIXES) {
      if (unit.suffix == suffix) {
        append_words(words, split_words(unit.words));
        next = e;
        break;
      }
    }
  }
  words_to_tokens(words, tokens);
  return next;
}

// Whether the first character from `from` that is neither a full stop nor a space is a digit.
bool number_follows(std::u32string_view t, std::size_t from) {
  while (from < t.size() && (t[from] == U'.' || t[from] == U' ')) ++from;
  return from < t.size() && is_digit(t[from]);
}

// Rule 3: a word, an abbreviation, a.m. or p.m., or an acronym.
std::size_t read_word(std::u32string_view t, std::size_t i, bool text_has_lower, std::vector<SpeechToken>& tokens) {
  std::size_t j = i;
  while (j < t.size() && (is_speech_letter(t[j]) || (t[j] == U'\'' && j + 1 < t.size() && is_speech_letter(t[j + 1]))))
    ++j;
  const std::u32string_view word = t.substr(i, j - i);
  const bool ends_text = j == t.size();
  const std::string lower = text::lowercase_full(text::from_scalars(word));
  if ((lower == "a" || lower == "p") && !ends_text && j + 2 < t.size() && t[j] == U'.' &&
      (t[j + 1] == U'm' || t[j + 1] == U'M') && t[j + 2] == U'.') {
    tokens.push_back({SpeechTokenKind::Letters, lower == "a" ? "A" : "P"});
    tokens.push_back({SpeechTokenKind::Letters, "M"});
    return j + 3;
  }
  for (const auto& abbreviation : SPEECH_ABBREVIATIONS) {
    if (abbreviation.word != lower) continue;
    const bool before_number = number_follows(t, j);
    if (!ends_text && t[j] == U'.' && (!abbreviation.number_only || before_number)) {
      words_to_tokens(split_words(abbreviation.expansion), tokens);
      return j + 1;
    }
    if (abbreviation.without_stop == WithoutStop::Always || before_number) {
      words_to_tokens(split_words(abbreviation.expansion), tokens);
      return j;
    }
    break;
  }
  const bool all_capitals =
      std::all_of(word.begin(), word.end(), [](char32_t c) { return text::is_capital_start(c); });
  if (all_capitals && word.size() >= 2 && word.size() <= 5 && text_has_lower &&
      std::find(ACRONYM_EXCEPTIONS.begin(), ACRONYM_EXCEPTIONS.end(), lower) == ACRONYM_EXCEPTIONS.end()) {
    tokens.push_back({SpeechTokenKind::Letters, text::from_scalars(word)});
    return j;
  }
  tokens.push_back({SpeechTokenKind::Word, lower});
  return j;
}

// Rule 4: any other character.
void read_symbol(char32_t c, std::vector<SpeechToken>& tokens) {
  if (c == U'-') {
    if (tokens.empty() || tokens.back().kind != SpeechTokenKind::Word) tokens.push_back({SpeechTokenKind::Punct, ","});
    return;
  }
  for (const auto& symbol : SPEECH_SYMBOLS) {
    if (symbol.symbol != c) continue;
    if (symbol.reading == SymbolReading::Word) {
      tokens.push_back({SpeechTokenKind::Word, std::string(symbol.word)});
    } else {
      std::string mark(symbol.word);
      if (mark.empty()) text::append_char(mark, c);
      tokens.push_back({SpeechTokenKind::Punct, mark});
    }
    return;
  }
}

}  // namespace

void hundreds_to_words(std::uint32_t group, std::vector<std::string>& words) {
  const std::uint32_t r = group % 100;
  if (group >= 100) {
    words.emplace_back(ONES_WORDS[group / 100]);
    words.emplace_back("hundred");
    if (r == 0) return;
    words.emplace_back("and");
  }
  if (r >= 20) {
    words.emplace_back(TENS_WORDS[r / 10]);
    if (r % 10 != 0) words.emplace_back(ONES_WORDS[r % 10]);
  } else {
    words.emplace_back(ONES_WORDS[r]);
  }
}

std::vector<std::string> number_to_words(std::uint64_t value) {
  if (value >= kWordReadingLimit) return digits_to_words(std::to_string(value));
  std::vector<std::string> words;
  if (value == 0) {
    words.emplace_back("zero");
    return words;
  }
  constexpr std::pair<std::uint64_t, std::string_view> kScales[] = {
      {1'000'000'000'000ULL, "trillion"}, {1'000'000'000ULL, "billion"}, {1'000'000ULL, "million"}, {1'000ULL, "thousand"}};
  for (const auto& [scale, name] : kScales) {
    if (value >= scale) {
      hundreds_to_words(static_cast<std::uint32_t>(value / scale), words);
      words.emplace_back(name);
      value %= scale;
    }
  }
  if (value != 0) {
    if (!words.empty() && value < 100) words.emplace_back("and");
    hundreds_to_words(static_cast<std::uint32_t>(value), words);
  }
  return words;
}

std::vector<std::string> digits_to_words(std::string_view digits) {
  std::vector<std::string> words;
  for (char c : digits)
    if (c >= '0' && c <= '9') words.emplace_back(ONES_WORDS[static_cast<std::size_t>(c - '0')]);
  return words;
}

void words_to_tokens(const std::vector<std::string>& words, std::vector<SpeechToken>& tokens) {
  for (const auto& word : words) {
    const bool letter = word.size() == 1 && word[0] >= 'A' && word[0] <= 'Z';
    tokens.push_back({letter ? SpeechTokenKind::Letters : SpeechTokenKind::Word, word});
  }
}

std::vector<SpeechToken> normalize_for_speech(std::string_view input) {
  std::u32string t = text::to_scalars(input);
  const bool text_has_lower = std::any_of(t.begin(), t.end(), [](char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= 0xAA && text::is_lowercase(c));
  });
  replace_all(t, U"\u2018", U"'");
  replace_all(t, U"\u2019", U"'");
  replace_all(t, U"e.g.", U"for example,");
  replace_all(t, U"i.e.", U"that is,");
  replace_all(t, U" - ", U" \u2014 ");
  replace_all(t, U"--", U"\u2014");
  replace_all(t, U"...", U"\u2026");
  std::vector<SpeechToken> tokens;
  const std::u32string_view view = t;
  std::size_t i = 0;
  while (i < view.size()) {
    const char32_t c = view[i];
    if (const Currency* currency = currency_of(c); currency && i + 1 < view.size() && is_digit(view[i + 1])) {
      i = read_currency(view, i, *currency, tokens);
    } else if (is_digit(c)) {
      i = read_number(view, i, tokens);
    } else if (is_speech_letter(c)) {
      i = read_word(view, i, text_has_lower, tokens);
    } else {
      read_symbol(c, tokens);
      ++i;
    }
  }
  return tokens;
}

}  // namespace vireth::voice
