// The short title of a card, worked out from the question alone.
#include <algorithm>
#include <array>

#include "assistant/answer_card/card.h"
#include "text/shape/matching.h"
#include "text/utf8_chars.h"

namespace vireth::answer_card {
namespace {

using Words = std::vector<std::string>;

bool title_word_in(std::string_view word, std::initializer_list<std::string_view> list) {
  return std::ranges::find(list, word) != list.end();
}

// The person after the first "to" or "from", unless the next word is a pronoun or article.
std::optional<std::string> person_after_to(const Words& words, const Words& lower, bool from_second) {
  for (std::size_t i = from_second ? 1 : 0; i < lower.size(); ++i) {
    if (lower[i] != "to" && lower[i] != "from") continue;
    if (i + 1 >= words.size()) return std::nullopt;
    if (title_word_in(lower[i + 1], {"a", "an", "my", "it", "me", "the", "him", "her", "this", "that", "them"}))
      return std::nullopt;
    return text::shape::capitalise_first(words[i + 1]);
  }
  return std::nullopt;
}

std::string join_words(const Words& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

std::string ruled_title(const Words& words, const Words& lower) {
  const auto& first = lower.front();
  if (title_word_in(first, {"reply", "answer", "respond"})) {
    const auto person = person_after_to(words, lower, false);
    return person ? "Reply to " + *person : "Your reply";
  }
  if (title_word_in(first, {"write", "draft", "compose"})) {
    std::optional<std::string> thing;
    for (std::size_t i = 1; i < lower.size(); ++i) {
      if (!title_word_in(lower[i], {"a", "an", "me", "the", "nice", "short", "quick", "polite"})) {
        thing = lower[i];
        break;
      }
    }
    const auto person = person_after_to(words, lower, true);
    if (!thing) return person ? "Note to " + *person : "Your text";
    if (!person) return "Your " + *thing;
    if (*thing == "to" || *thing == "from") return "Note to " + *person;
    return text::shape::capitalise_first(*thing) + " to " + *person;
  }
  if (first == "translate") {
    for (std::size_t i = 0; i < lower.size(); ++i) {
      if (lower[i] == "to" || lower[i] == "into") {
        if (i + 1 < words.size()) return "Translation to " + text::shape::capitalise_first(words[i + 1]);
        break;
      }
    }
    return "Translation";
  }
  if (lower.size() >= 3) {
    const bool what = first == "what" || first == "whats" || first == "what's";
    const auto meaning = std::ranges::find(lower, "meaning") != lower.end();
    const auto of = std::ranges::find(lower, "of");
    if (what && meaning && of != lower.end()) {
      const auto at = static_cast<std::size_t>(of - lower.begin()) + 1;
      return at < words.size() ? "Meaning of " + text::shape::capitalise_first(words[at]) : "A meaning";
    }
    if (first == "what" && lower.size() != 3 && (lower[1] == "do" || lower[1] == "does") && lower.back() == "mean")
      return "Meaning of " + text::shape::capitalise_first(words[2]);
  }
  Words taken(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(4, words.size())));
  const auto small = [](const std::string& w) {
    return title_word_in(text::lowercase_full(w), {"a", "an", "of", "to", "is", "my", "in", "on", "the", "for", "and"});
  };
  if (taken.size() >= 3 && small(taken.back())) {
    const bool four = taken.size() == 4;
    taken.pop_back();
    if (four && small(taken.back())) taken.pop_back();
  }
  taken.front() = text::shape::capitalise_first(taken.front());
  return join_words(taken);
}

}  // namespace

std::string card_title_for(std::string_view question) {
  std::string cleaned;
  for (std::size_t i = 0; i < question.size();) {
    const auto d = text::decode_char(question, i);
    if (text::is_alphanumeric(d.ch) || d.ch == U'-' || d.ch == U'\'') {
      cleaned.append(question.substr(i, d.len));
    } else {
      cleaned += ' ';
    }
    i += d.len;
  }
  Words words;
  for (std::size_t i = 0; i < cleaned.size();) {
    while (i < cleaned.size() && cleaned[i] == ' ') ++i;
    const auto start = i;
    while (i < cleaned.size() && cleaned[i] != ' ') ++i;
    if (i > start) words.emplace_back(cleaned.substr(start, i - start));
  }
  std::size_t skip = 0;
  while (skip < words.size() &&
         title_word_in(text::lowercase_full(words[skip]), {"ok", "so", "um", "uh", "can", "you", "hey", "and", "now",
                                                           "will", "okay", "just", "could", "would", "vireth",
                                                           "please", "quickly"}))
    ++skip;
  words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(skip));
  std::string title;
  if (!words.empty()) {
    Words lower;
    for (const auto& w : words) lower.push_back(text::lowercase_full(w));
    title = ruled_title(words, lower);
  }
  if (text::is_blank(title)) return "Your answer";
  const auto chars = text::to_scalars(title);
  if (chars.size() >= 29) {
    auto cut = text::from_scalars(std::u32string_view(chars).substr(0, 27));
    return std::string(text::trim_white_space_end(cut)) + "\u2026";
  }
  return title;
}

}  // namespace vireth::answer_card
