// The date recogniser: dates in words ("Monday 12th of May 2024", "June 2025") and in figures
// ("12/05/2024", "2024-05-12").
#include <algorithm>

#include "assistant_text/extract/item_words.h"
#include "assistant_text/extract/recognisers.h"

namespace vireth::text::extract {
namespace {

struct FoundDate {
  std::size_t start;
  std::string text;
};

bool is_year_word(std::string_view word) {
  const std::string n = normalise_word(word);
  if (n.size() != 4) return false;
  const long v = digits_value(n);
  return v >= 1900 && v <= 2100;
}

// The day or month word holds no colon (a time such as 10:30).
bool no_colon(std::string_view word) { return word.find(':') == std::string_view::npos; }

bool is_figure_edge(char c) {
  return c == '"' || c == '\'' || c == '(' || c == ')' || c == '[' || c == ']' || c == ',' || c == ':' || c == ';';
}

// The figure date a word holds and its offset in the word.
std::optional<std::pair<std::size_t, std::string_view>> figure_date(std::string_view word) {
  std::size_t from = 0;
  std::size_t to = word.size();
  while (from < to && is_figure_edge(word[from])) ++from;
  while (to > from && is_figure_edge(word[to - 1])) --to;
  while (to > from && word[to - 1] == '.') --to;
  const std::string_view token = word.substr(from, to - from);
  const std::size_t sep_at = token.find_first_of("-./");
  if (sep_at == std::string_view::npos) return std::nullopt;
  const char sep = token[sep_at];
  std::vector<std::string_view> parts;
  std::size_t p = 0;
  while (true) {
    const std::size_t q = token.find(sep, p);
    parts.push_back(token.substr(p, q == std::string_view::npos ? std::string_view::npos : q - p));
    if (q == std::string_view::npos) break;
    p = q + 1;
  }
  if (parts.size() != 3) return std::nullopt;
  for (const auto part : parts)
    if (digits_value(part) < 0) return std::nullopt;
  const long a = digits_value(parts[0]), b = digits_value(parts[1]), c = digits_value(parts[2]);
  const std::size_t la = parts[0].size(), lb = parts[1].size(), lc = parts[2].size();
  bool date = false;
  if (la == 4) {
    date = b >= 1 && b <= 12 && lb <= 2 && lc <= 2 && c >= 1 && c <= 31;
  } else if (la <= 2 && lb <= 2 && a >= 1 && a <= 31 && (lc == 4 || (sep == '/' && lc == 2))) {
    date = a > 12 ? (b >= 1 && b <= 12) : (b >= 1 && b <= 31);
  }
  if (!date) return std::nullopt;
  return std::pair{from, token};
}

}  // namespace

std::vector<std::string> find_dates(std::string_view text) {
  const auto w = words_with_spans(text);
  const std::size_t n = w.size();
  std::vector<bool> consumed(n, false);
  std::vector<FoundDate> found;
  const auto take = [&](std::size_t first, std::size_t last, std::size_t from_byte) {
    found.push_back({from_byte, std::string(trim_trailing_closers(text.substr(from_byte, w[last].end - from_byte)))});
    for (std::size_t k = first; k <= last; ++k) consumed[k] = true;
  };
  const auto end_with_year = [&](std::size_t k) { return k + 1 < n && is_year_word(w[k + 1].text) ? k + 1 : k; };

  std::size_t i = 0;
  while (i < n) {
    const bool weekday = is_weekday_word(normalise_word(w[i].text)) && i + 1 < n;
    const std::size_t j = weekday ? i + 1 : i;
    if (is_day_of_month(w[j].text)) {
      std::size_t k = j + 1;
      if (k < n && normalise_word(w[k].text) == "of") k = j + 2;
      if (k < n && is_month_name(w[k].text) && no_colon(w[j].text)) {
        const std::size_t last = end_with_year(k);
        take(i, last, w[i].start);
        i = last + 1;
        continue;
      }
    }
    if (!is_month_name(w[j].text)) {
      ++i;
      continue;
    }
    if (normalise_word(w[j].text) == "may" && !(j == 0 || weekday || begins_with_capital(w[j].text))) {
      ++i;
      continue;
    }
    const std::size_t k = j + 1;
    if (k >= n) {
      ++i;
      continue;
    }
    if (is_day_of_month(w[k].text) && no_colon(w[k].text)) {
      const std::size_t last = end_with_year(k);
      take(i, last, w[i].start);
      i = last + 1;
    } else if (is_year_word(w[k].text) && begins_with_capital(w[j].text)) {
      take(j, k, w[j].start);
      i = j + 2;
    } else {
      ++i;
    }
  }

  for (std::size_t k = 0; k < n; ++k) {
    if (consumed[k]) continue;
    if (const auto date = figure_date(w[k].text)) found.push_back({w[k].start + date->first, std::string(date->second)});
  }
  std::ranges::stable_sort(found, {}, &FoundDate::start);
  std::vector<std::string> out;
  for (auto& d : found) out.push_back(std::move(d.text));
  return out;
}

}  // namespace vireth::text::extract
