// The output check of an edit: tokens, numbers as digits and as words, and the length limit.
#include "text/output_check.h"

#include <algorithm>
#include <array>

#include "text/ascii_chars.h"
#include "text/char_classes.h"
#include "text/fold.h"
#include "text/number_lexicon.h"
#include "text/utf8_chars.h"

namespace vireth::text {
namespace {

constexpr std::u32string_view kChineseNumerals = U"〇一二三四五六七八九十";
constexpr std::u32string_view kChineseCounters = U"个人位分升号周天小岁左年时時次点";

std::size_t count_occurrences(std::string_view text, std::string_view token) {
  if (token.empty()) return 0;
  std::size_t n = 0;
  for (std::size_t at = text.find(token); at != std::string_view::npos; at = text.find(token, at + token.size())) ++n;
  return n;
}

bool contains(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

std::string joined(const std::vector<std::string_view>& groups, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) out += groups[i];
  return out;
}

bool all_three_digits(const std::vector<std::string_view>& groups, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    if (groups[i].size() != 3) return false;
  return true;
}

NumberToken token_from_groups(std::string_view written, const std::vector<std::string_view>& groups, bool clock) {
  NumberToken t;
  if (clock) {
    t.kind = NumberToken::Kind::Clock;
    t.clock = strip_leading_zeros(groups[0]);
    for (std::size_t i = 1; i < groups.size(); ++i) {
      t.clock += ':';
      t.clock += groups[i];
    }
    return t;
  }
  t.readings.emplace_back(written);
  if (groups.size() == 1) {
    t.readings.push_back(strip_leading_zeros(groups[0]));
    return t;
  }
  if (all_three_digits(groups, 1, groups.size())) t.readings.push_back(strip_leading_zeros(joined(groups, 0, groups.size())));
  if (all_three_digits(groups, 1, groups.size() - 1)) {
    std::string reading = strip_leading_zeros(joined(groups, 0, groups.size() - 1));
    std::string_view fraction = groups.back();
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    if (!fraction.empty()) reading += "." + std::string(fraction);
    t.readings.push_back(std::move(reading));
  }
  return t;
}

std::vector<std::string> word_value_texts(const NumberWordValues& values) {
  std::vector<std::string> out;
  for (std::int32_t v : values.sure) out.push_back(std::to_string(v));
  for (std::int32_t v : values.ambiguous) out.push_back(std::to_string(v));
  return out;
}

bool token_matched(const NumberToken& source, const std::vector<NumberToken>& reply,
                   const std::vector<std::string>& word_values) {
  if (source.kind == NumberToken::Kind::Clock)
    return std::any_of(reply.begin(), reply.end(), [&](const NumberToken& r) {
      return r.kind == NumberToken::Kind::Clock ? r.clock == source.clock : contains(r.readings, source.clock);
    });
  const bool by_digits = std::any_of(reply.begin(), reply.end(), [&](const NumberToken& r) {
    return r.kind == NumberToken::Kind::Plain &&
           std::any_of(r.readings.begin(), r.readings.end(), [&](const std::string& s) { return contains(source.readings, s); });
  });
  return by_digits || std::any_of(word_values.begin(), word_values.end(),
                                  [&](const std::string& w) { return contains(source.readings, w); });
}

bool values_survive(std::string_view source, std::string_view reply) {
  const std::vector<NumberToken> source_tokens = number_tokens(source);
  const std::vector<NumberToken> reply_tokens = number_tokens(reply);
  const std::vector<std::string> word_values = word_value_texts(number_words(reply));
  return std::all_of(source_tokens.begin(), source_tokens.end(),
                     [&](const NumberToken& t) { return token_matched(t, reply_tokens, word_values); });
}

struct CountRange {
  std::size_t low;
  std::size_t high;
};

CountRange number_count(std::string_view text) {
  const NumberWordValues words = number_words(text);
  const std::size_t low = number_tokens(text).size() + words.sure.size();
  return {low, low + words.ambiguous.size()};
}

bool counts_survive(std::string_view source, std::string_view reply) {
  const CountRange s = number_count(source);
  const CountRange r = number_count(normalise_numerals(reply));
  return s.low <= r.high && r.low <= s.high;
}

bool is_digit32(char32_t c) { return c >= U'0' && c <= U'9'; }

}  // namespace

std::string_view output_check_failure_name(OutputCheckFailure failure) {
  static constexpr std::array<std::string_view, 5> kNames = {"MissingToken", "DuplicateToken", "NumberChanged",
                                                             "Empty", "TooLong"};
  return kNames[static_cast<std::size_t>(failure)];
}

std::string strip_leading_zeros(std::string_view digits) {
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string("0") : std::string(digits.substr(first));
}

std::vector<NumberToken> number_tokens(std::string_view text) {
  std::vector<NumberToken> out;
  std::size_t i = 0;
  auto digit_at = [&](std::size_t p) { return p < text.size() && is_ascii_digit(static_cast<unsigned char>(text[p])); };
  while (i < text.size()) {
    if (!digit_at(i)) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    std::vector<std::string_view> groups;
    bool clock = false;
    std::size_t end = i;
    while (digit_at(end)) ++end;
    groups.push_back(text.substr(i, end - i));
    while (end + 1 < text.size() && (text[end] == ',' || text[end] == '.' || text[end] == ':') && digit_at(end + 1)) {
      clock = clock || text[end] == ':';
      const std::size_t from = end + 1;
      end = from;
      while (digit_at(end)) ++end;
      groups.push_back(text.substr(from, end - from));
    }
    out.push_back(token_from_groups(text.substr(start, end - start), groups, clock));
    i = end;
  }
  return out;
}

NumberWordValues number_words(std::string_view text) {
  const NumberLexicon& lex = number_lexicon();
  std::string folded = fold_accents_and_quotes(text);
  std::replace(folded.begin(), folded.end(), '-', ' ');
  const std::vector<std::string> words = split_at_spaces(folded, false);
  NumberWordValues out;
  std::size_t i = 0;
  while (i < words.size()) {
    bool hit = false;
    for (std::size_t k = std::min(words.size() - i, lex.max_words); k >= 1 && !hit; --k) {
      std::string phrase = words[i];
      for (std::size_t j = 1; j < k; ++j) phrase += " " + words[i + j];
      const auto found = lex.words.find(phrase);
      if (found == lex.words.end()) continue;
      (k == 1 && lex.ambiguous.contains(phrase) ? out.ambiguous : out.sure).push_back(found->second);
      i += k;
      hit = true;
    }
    if (!hit) ++i;
  }
  return out;
}

std::string normalise_numerals(std::string_view text) {
  const std::u32string chars = to_scalars(text);
  std::u32string out;
  std::size_t i = 0;
  while (i < chars.size()) {
    const char32_t c = chars[i];
    if (c == U'h' && i > 0 && is_digit32(chars[i - 1]) && i + 2 < chars.size() && is_digit32(chars[i + 1]) &&
        is_digit32(chars[i + 2])) {
      out += U':';
      ++i;
      continue;
    }
    const std::size_t numeral = kChineseNumerals.find(c);
    if (numeral != std::u32string_view::npos && (i == 0 || kChineseNumerals.find(chars[i - 1]) == std::u32string_view::npos) &&
        i + 1 < chars.size() && kChineseCounters.find(chars[i + 1]) != std::u32string_view::npos) {
      for (char d : std::to_string(numeral)) out += static_cast<char32_t>(d);
      ++i;
      continue;
    }
    if (is_digit32(c)) {
      std::size_t end = i;
      while (end < chars.size() && is_digit32(chars[end])) ++end;
      if (end - i <= 2 && end < chars.size() && chars[end] == U'月') {
        out += U'月';
        i = end + 1;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return from_scalars(out);
}

std::string restore_locked_tokens(std::string_view text, std::span<const LockedSpan> spans) {
  std::string out;
  std::string_view rest = text;
  while (true) {
    std::size_t best_at = std::string_view::npos;
    const LockedSpan* best = nullptr;
    for (const LockedSpan& span : spans) {
      if (span.token.empty()) continue;
      const std::size_t at = rest.find(span.token);
      if (at == std::string_view::npos) continue;
      if (best == nullptr || at < best_at || (at == best_at && span.token.size() > best->token.size())) {
        best_at = at;
        best = &span;
      }
    }
    if (best == nullptr) break;
    out += rest.substr(0, best_at);
    out += best->value;
    rest.remove_prefix(best_at + best->token.size());
  }
  out += rest;
  return out;
}

std::expected<std::string, OutputCheckFailure> numbers_survive(std::span<const LockedSpan> spans,
                                                               std::string_view source, std::string_view reply,
                                                               OutputCheckOptions options) {
  if (trim_white_space(reply).empty()) return std::unexpected(OutputCheckFailure::Empty);
  for (const LockedSpan& span : spans) {
    const std::size_t n = count_occurrences(reply, span.token);
    if (n == 0) return std::unexpected(OutputCheckFailure::MissingToken);
    if (n > 1) return std::unexpected(OutputCheckFailure::DuplicateToken);
  }
  std::string restored = restore_locked_tokens(reply, spans);
  const std::string restored_source = restore_locked_tokens(source, spans);
  if (!options.skip_numbers) {
    const bool kept = options.compare_counts ? counts_survive(restored_source, restored)
                                             : values_survive(restored_source, restored);
    if (!kept) return std::unexpected(OutputCheckFailure::NumberChanged);
  }
  if (!options.allow_longer) {
    const std::size_t limit = std::max<std::size_t>(4 * char_count(restored_source), 40);
    if (char_count(restored) > limit) return std::unexpected(OutputCheckFailure::TooLong);
  }
  return restored;
}

}  // namespace vireth::text
