// Number words to digits (see the header).
#include "text/evaluate/number_words.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "text/char_classes.h"
#include "text/evaluate/units.h"
#include "text/utf8_chars.h"

namespace vireth::text::evaluate {
namespace {

constexpr std::array<std::pair<std::string_view, std::int64_t>, 28> kNumberWords = {{
    {"zero", 0},      {"one", 1},        {"two", 2},        {"three", 3},     {"four", 4},      {"five", 5},
    {"six", 6},       {"seven", 7},      {"eight", 8},      {"nine", 9},      {"ten", 10},      {"eleven", 11},
    {"twelve", 12},   {"thirteen", 13},  {"fourteen", 14},  {"fifteen", 15},  {"sixteen", 16},  {"seventeen", 17},
    {"eighteen", 18}, {"nineteen", 19},  {"twenty", 20},    {"thirty", 30},   {"forty", 40},    {"fifty", 50},
    {"sixty", 60},    {"seventy", 70},   {"eighty", 80},    {"ninety", 90},
}};

std::optional<std::int64_t> number_word_value(std::string_view word) {
  for (const auto& [name, value] : kNumberWords)
    if (name == word) return value;
  return std::nullopt;
}

bool is_core_char(char32_t c) { return c == U'-' || is_alphanumeric(c); }

// A word split into what comes before its core, the core (letters, digits and "-" between the
// first and last such character) and what comes after it.
struct SpokenWord {
  std::string_view text;
  std::string_view core;
  std::string_view after;

  std::string_view first_part() const { return core.substr(0, core.find('-')); }
};

SpokenWord spoken_word(std::string_view text) {
  const std::string_view core = trim_outside(text, is_core_char);
  return {text, core, text.substr(static_cast<std::size_t>(core.data() - text.data()) + core.size())};
}

bool starts_run(const std::vector<SpokenWord>& words, std::size_t i) {
  if (number_word_value(words[i].first_part())) return true;
  if (words[i].core != "a" || i + 1 >= words.size()) return false;
  const std::string_view next = words[i + 1].text;
  return next == "thousand" || next == "hundred" || next == "million";
}

// "twenty-five" and the like: the sum of a tens word and a unit word joined by one hyphen.
std::optional<std::int64_t> tens_and_unit(std::string_view core) {
  const std::size_t hyphen = core.find('-');
  if (hyphen == std::string_view::npos) return std::nullopt;
  const auto tens = number_word_value(core.substr(0, hyphen));
  const auto unit = number_word_value(core.substr(hyphen + 1));
  if (!tens || !unit || *tens < 20 || *tens % 10 != 0 || *unit < 1 || *unit > 9) return std::nullopt;
  return *tens + *unit;
}

struct Run {
  std::int64_t total = 0;  // completed thousands and millions
  std::int64_t group = 0;  // the part since the last "thousand" or "million"
  std::size_t consumed = 0;
};

bool fits(std::int64_t total, std::int64_t group) {
  std::int64_t sum = 0;
  return !__builtin_add_overflow(total, group, &sum);
}

// The run after taking word `i` in, or none when the word ends the run before it.
std::optional<Run> take_word(const std::vector<SpokenWord>& words, std::size_t i, Run run) {
  const std::string_view core = words[i].core;
  if (core == "a" && run.consumed == 0) {
    run.group = 1;
  } else if (core == "and") {
    if (run.consumed == 0 || i + 1 >= words.size() || !number_word_value(words[i + 1].first_part()))
      return std::nullopt;
  } else if (core == "hundred" && run.consumed > 0) {
    if (__builtin_mul_overflow(std::max<std::int64_t>(run.group, 1), 100, &run.group)) return std::nullopt;
  } else if ((core == "thousand" || core == "million") && run.consumed > 0) {
    std::int64_t scaled = 0;
    if (__builtin_mul_overflow(std::max<std::int64_t>(run.group, 1), core == "thousand" ? 1000 : 1000000, &scaled) ||
        __builtin_add_overflow(run.total, scaled, &run.total))
      return std::nullopt;
    run.group = 0;
  } else if (const auto value = number_word_value(core)) {
    if (__builtin_add_overflow(run.group, *value, &run.group)) return std::nullopt;
  } else if (const auto pair = tens_and_unit(core)) {
    if (__builtin_add_overflow(run.group, *pair, &run.group)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (!fits(run.total, run.group)) return std::nullopt;
  ++run.consumed;
  return run;
}

}  // namespace

std::string number_words_to_digits(std::string_view text) {
  std::vector<SpokenWord> words;
  for (std::size_t from = 0;;) {
    const std::size_t blank = text.find(' ', from);
    words.push_back(spoken_word(text.substr(from, blank == std::string_view::npos ? std::string_view::npos : blank - from)));
    if (blank == std::string_view::npos) break;
    from = blank + 1;
  }
  std::vector<std::string> out;
  for (std::size_t i = 0; i < words.size();) {
    if (!starts_run(words, i)) {
      out.emplace_back(words[i].text);
      ++i;
      continue;
    }
    Run run;
    std::size_t j = i;
    while (j < words.size()) {
      const auto next = take_word(words, j, run);
      if (!next) break;
      run = *next;
      ++j;
      if (!words[j - 1].after.empty()) break;
    }
    if (run.consumed == 0) {
      out.emplace_back(words[i].text);
      ++i;
      continue;
    }
    const bool lone_one = run.consumed == 1 && words[i].core == "one";
    const bool unit_follows = j < words.size() && !words[j].text.empty() &&
                              is_letter(decode_char(words[j].text, 0).ch) && lookup_unit(words[j].text) != nullptr;
    if (lone_one && !unit_follows) {
      out.emplace_back(words[i].text);
    } else {
      out.push_back(std::to_string(run.total + run.group) + std::string(words[j - 1].after));
    }
    i = j;
  }
  std::string joined;
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (k > 0) joined += ' ';
    joined += out[k];
  }
  return joined;
}

}  // namespace vireth::text::evaluate
