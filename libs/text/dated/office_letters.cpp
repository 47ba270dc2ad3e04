// Unverified name runs after titles and on address lines replaced by the office placeholder, the
// address-by-name test and the greeting re-addressed to a name.
#include "text/dated/office_letters.h"

#include <algorithm>
#include <vector>

#include "text/char_classes.h"
#include "text/dated/time_sensitive.h"
#include "text/fold/match_fold.h"
#include "text/shape/matching.h"
#include "text/utf8_chars.h"

namespace vireth::text::dated {
namespace {

constexpr std::string_view kLetterHonorificTitles[] = {
    "Mr", "Mrs", "Ms", "Miss", "Dr", "Prof", "Professor", "Sir", "Madam", "Dame", "Chief", "Alhaji", "Alhaja",
    "Hon", "Honourable", "Honorable", "President", "Prime", "Governor", "Mayor", "King", "Queen", "Pope",
    "Chancellor", "Senator", "Excellency", "Emir", "Sultan", "Oba", "Ambassador", "Minister", "Chairman", "CEO",
    "Coach", "Captain", "General", "Gen"
};
constexpr std::string_view kLetterNameStopWords[] = {
    "I", "I'm", "I've", "I'll", "I'd", "The", "A", "An", "Dear", "Hi", "Hello", "Hey", "Best", "Regards", "Kind",
    "Warm", "Yours", "Sincerely", "Thank", "Thanks", "Please", "His", "Her", "Their", "Your", "My", "Our", "We",
    "You", "He", "She", "They", "It", "This", "That", "These", "Those", "Subject", "Re", "Excellency", "Republic",
    "Federal", "State", "Government", "Office", "Mr", "Mrs", "Ms", "Dr", "Sir", "Madam", "Monday", "Tuesday",
    "Wednesday", "Thursday", "Friday", "Saturday", "Sunday", "January", "February", "March", "April", "May",
    "June", "July", "August", "September", "October", "November", "December", "God", "Allah", "Christmas",
    "Easter", "Ramadan", "Eid", "Happy", "Good", "Greetings", "Respectfully", "Cheers", "Warmest", "With", "Also",
    "And", "But", "So", "If", "As", "On", "In", "At", "For", "To", "From", "Of", "Kindly", "Looking", "Hope",
    "Please"
};

constexpr std::string_view kLetterGreetingOpeners[] = {"Good morning", "Good afternoon", "Good evening",
                                                       "Dear",         "Hello",          "Hi"};

template <std::size_t N>
bool letter_listed(const std::string_view (&list)[N], std::string_view word) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

bool core_char(char32_t c) { return is_alphanumeric(c) || c == '-' || c == '\''; }

// The word without the characters at either end that are not letters, digits, "-" or "'".
std::string_view word_core(std::string_view word) {
  std::size_t start = 0;
  while (start < word.size()) {
    const auto d = decode_char(word, start);
    if (core_char(d.ch)) break;
    start += d.len;
  }
  std::size_t end = word.size();
  while (end > start) {
    const std::size_t prev = previous_char_start(word, end);
    if (core_char(decode_char(word, prev).ch)) break;
    end = prev;
  }
  return word.substr(start, end - start);
}

bool is_name_word(std::string_view word) {
  const std::string_view core = word_core(word);
  if (core.empty()) return false;
  if (!is_upper_letter(decode_char(core, 0).ch)) return false;
  if (core.size() > 4) {
    bool lower = false;
    for (std::size_t at = 0; at < core.size();) {
      const auto d = decode_char(core, at);
      lower = lower || is_lowercase(d.ch);
      at += d.len;
    }
    if (!lower) return false;
  }
  return !letter_listed(kLetterNameStopWords, core);
}

bool ends_run(std::string_view word) {
  return !word.empty() && std::string_view(",.:;!?").find(word.back()) != std::string_view::npos;
}

// What follows the last letter or digit of the word ("Smith)," gives "),").
std::string_view closing_punctuation(std::string_view word) {
  std::size_t end = word.size();
  while (end > 0) {
    const std::size_t prev = previous_char_start(word, end);
    if (is_alphanumeric(decode_char(word, prev).ch)) break;
    end = prev;
  }
  return word.substr(end);
}

std::string_view title_of(std::string_view word) {
  std::string_view core = word_core(word);
  while (core.ends_with('.')) core.remove_suffix(1);
  return letter_listed(kLetterHonorificTitles, core) ? core : std::string_view{};
}

bool is_address_line(std::string_view line, std::string_view office) {
  const std::string_view phrase[] = {office};
  if (shape::contains_any_phrase(fold::pad_for_match(line), phrase)) return true;
  if (trim_white_space_start(line).starts_with("Dear ")) return true;
  for (std::string_view title : kLetterHonorificTitles) {
    for (std::size_t at = line.find(title); at != std::string_view::npos; at = line.find(title, at + 1)) {
      const std::string_view rest = line.substr(at + title.size());
      if (rest.starts_with(' ') || rest.starts_with(". ")) return true;
    }
  }
  return false;
}

bool named_in_request(std::string_view folded_name, std::string_view folded_request) {
  const auto words = shape::split_words(folded_name);
  if (words.empty()) return false;
  return std::all_of(words.begin(), words.end(), [&](std::string_view w) {
    const std::string_view word[] = {w};
    return shape::contains_any_phrase(folded_request, word);
  });
}

}  // namespace

bool names_match(std::span<const std::string> known_names, std::string_view candidate) {
  const std::string folded = fold::pad_for_match(candidate);
  const auto cand = shape::split_words(folded);
  if (cand.empty()) return false;
  for (const std::string& known : known_names) {
    const std::string folded_known = fold::pad_for_match(known);
    const auto words = shape::split_words(folded_known);
    if (words.empty() || words.back() != cand.back()) continue;
    const auto& shorter = words.size() <= cand.size() ? words : cand;
    const auto& longer = words.size() <= cand.size() ? cand : words;
    if (std::all_of(shorter.begin(), shorter.end(), [&](std::string_view w) {
          return std::find(longer.begin(), longer.end(), w) != longer.end();
        }))
      return true;
  }
  return false;
}

OfficeHolderCleanup replace_unverified_names(std::string_view letter, const OfficeInRequest& office,
                                             std::string_view request, std::span<const std::string> known_names) {
  const std::string folded_request = fold::pad_for_match(request);
  OfficeHolderCleanup out;
  bool first_line = true;
  for (std::string_view line : split_pieces(letter, "\n")) {
    if (!first_line) out.text += '\n';
    first_line = false;
    const bool address = is_address_line(line, office.office);
    const auto words = split_pieces(line, " ");
    std::vector<std::string> kept;
    std::size_t i = 0;
    while (i < words.size()) {
      const std::string_view title = title_of(words[i]);
      bool has_title = !title.empty();
      std::size_t start = i + 1;
      if (has_title && title == "President" && i + 1 < words.size() && word_core(words[i + 1]) == "of") {
        has_title = false;
        start = i;
      } else if (!has_title) {
        start = i;
      }
      std::size_t end = start;
      while (end < words.size() && end - start < 4 && is_name_word(words[end])) {
        ++end;
        if (ends_run(words[end - 1])) break;
      }
      const std::size_t run = end - start;
      const bool candidate = run > 0 && (has_title || (address && run >= 2));
      if (!candidate) {
        kept.emplace_back(words[i]);
        ++i;
        continue;
      }
      std::string name;
      for (std::size_t k = start; k < end; ++k) {
        if (!name.empty()) name += ' ';
        name += word_core(words[k]);
      }
      if (named_in_request(fold::pad_for_match(name), folded_request) || names_match(known_names, name)) {
        for (std::size_t k = i; k < end; ++k) kept.emplace_back(words[k]);
      } else {
        if (has_title && title == "Excellency") kept.emplace_back(words[i]);
        kept.push_back(office.placeholder + std::string(closing_punctuation(words[end - 1])));
        out.replaced = true;
      }
      i = end;
    }
    for (std::size_t k = 0; k < kept.size(); ++k) {
      if (k) out.text += ' ';
      out.text += kept[k];
    }
  }
  return out;
}

bool is_address_by_name_request(std::string_view request) {
  return has_any_phrase(fold::pad_for_match(request), name_request_phrases());
}

std::optional<std::string> name_in_greeting(std::string_view letter, std::string_view name) {
  std::vector<std::string> lines;
  for (std::string_view line : split_pieces(letter, "\n")) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
  }
  for (std::string& line : lines) {
    const std::string_view greeting = trim_white_space(line);
    if (greeting.empty()) continue;
    if (greeting.find(name) != std::string_view::npos || !greeting.ends_with(',')) return std::nullopt;
    if (shape::split_words(greeting).size() > 6) return std::nullopt;
    for (std::string_view opener : kLetterGreetingOpeners) {
      if (!greeting.starts_with(opener)) continue;
      // The opener is a whole word: "History," is no greeting.
      const std::string_view rest = greeting.substr(opener.size());
      if (!rest.empty() && rest.front() != ',' && !is_white_space(decode_char(rest, 0).ch)) continue;
      line = std::string(opener) + " " + std::string(name) + ",";
      std::string out;
      for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k) out += '\n';
        out += lines[k];
      }
      return out;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vireth::text::dated
