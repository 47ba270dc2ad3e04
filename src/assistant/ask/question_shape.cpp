// The question shape tests (see the header).
#include "assistant/ask/question_shape.h"

#include <algorithm>
#include <cctype>
#include <array>
#include <utility>
#include <vector>

#include "text/fold/country_table.h"
#include "text/shape/regional_words.h"
#include "text/utf8_chars.h"

namespace vireth::command::ask {
namespace {

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> openers) {
  return std::any_of(openers.begin(), openers.end(), [&](std::string_view o) { return text.starts_with(o); });
}

std::string lower_trimmed(std::string_view text) { return text::lowercase_full(text::trim_white_space(text)); }

constexpr std::array<std::pair<std::string_view, std::string_view>, 23> kCountryNames = {{
    {"NG", "Nigeria"},     {"GB", "the UK"},           {"US", "the US"},      {"IN", "India"},     {"KE", "Kenya"},
    {"GH", "Ghana"},       {"ZA", "South Africa"},     {"CA", "Canada"},      {"AU", "Australia"}, {"NZ", "New Zealand"},
    {"IE", "Ireland"},     {"PH", "the Philippines"},  {"BR", "Brazil"},      {"MX", "Mexico"},    {"DE", "Germany"},
    {"FR", "France"},      {"ES", "Spain"},            {"IT", "Italy"},       {"PT", "Portugal"},  {"UG", "Uganda"},
    {"TZ", "Tanzania"},    {"PK", "Pakistan"},         {"ID", "Indonesia"},
}};

}  // namespace

std::vector<std::string_view> white_space_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t from = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > from) words.push_back(text.substr(from, i - from));
  }
  return words;
}

bool holds_any_phrase(std::string_view text, std::span<const std::string_view> phrases) {
  return std::any_of(phrases.begin(), phrases.end(), [&](std::string_view p) { return text.find(p) != std::string_view::npos; });
}

bool asks_for_more_detail(std::string_view question) {
  const std::string q = text::lowercase_full(question);
  for (std::string_view phrase : {"tell me more", "more detail", "in detail", "explain more", "go deeper", "elaborate", "longer"})
    if (q.find(phrase) != std::string::npos) return true;
  return false;
}

bool has_two_numbers(std::string_view text) {
  int numbers = 0;
  bool digit = false;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != ',' && c != '.') {
      if (digit) ++numbers;
      digit = false;
    }
  }
  return numbers > 1;
}

bool is_reason_question(std::string_view question) {
  const std::string q = lower_trimmed(question);
  if (starts_with_any(q, {"why ", "am i ", "how does ", "how do ", "how come ", "how can ", "should i ", "is it bad",
                          "is it ok", "is it normal", "is it rude", "is it safe", "is it true", "is it too late"}))
    return true;
  const auto mark = q.find('?');
  return mark != std::string::npos && white_space_words(std::string_view(q).substr(mark + 1)).size() >= 2;
}

bool is_fact_question(std::string_view question) {
  std::string q = lower_trimmed(question);
  for (auto at = q.find("\u2019"); at != std::string::npos; at = q.find("\u2019", at + 1)) q.replace(at, 3, "'");
  std::string_view rest = q;
  for (std::string_view filler : {"and ", "so ", "ok ", "okay ", "um ", "but ", "just ", "hey ", "also "})
    if (rest.starts_with(filler)) rest.remove_prefix(filler.size());
  if (starts_with_any(rest, {"where do i", "where can i", "where should i", "who do i", "who can i", "who should i",
                             "when do i", "when should i", "which one should", "which should i", "which is better"}))
    return false;
  for (std::string_view amount : {"how much", "how many", "how long"}) {
    const auto at = rest.find(amount);
    if (at == std::string_view::npos) continue;
    const auto after = white_space_words(rest.substr(at + amount.size()));
    for (std::size_t i = 0; i + 1 < std::min<std::size_t>(after.size(), 4); ++i)
      if ((after[i] == "do" || after[i] == "can" || after[i] == "shud" || after[i] == "should") &&
          (after[i + 1] == "i" || after[i + 1] == "we"))
        return false;
  }
  if (starts_with_any(rest, {"who ", "whos ", "who's ", "when ", "where ", "which "})) return true;
  for (std::string_view phrase : {"how many", "how much", "how old", "how far", "how long", "what year",
                                  "what is the capital", "what's the capital", "population", "date of", "born",
                                  "invented", "founded", "legal age", "drinking age", "voting age", "minimum age",
                                  "age of consent"}) {
    if (rest.starts_with(phrase)) return true;
    if (rest.find(" " + std::string(phrase)) != std::string_view::npos) return true;
  }
  return false;
}

std::optional<std::string> user_country_name(std::string_view question, const std::optional<std::string>& region) {
  if (text::shape::detect_user_region(question) || !region) return std::nullopt;
  std::string code = *region;
  for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const auto& [key, name] : kCountryNames)
    if (key == code) return std::string(name);
  if (auto row = text::fold::lookup_country_row(code)) return std::string(row->name);
  return std::nullopt;
}

}  // namespace vireth::command::ask
