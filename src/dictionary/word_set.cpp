// The built-in word set (see word_set.h) over the word list the build embeds.
#include "dictionary/word_set.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "text/utf8_chars.h"

namespace vireth::dictionary {

// The generated list: one lower-case word a line.
extern const char* const kWordListText;

namespace {

constexpr std::string_view kPossessives[] = {"'s", "\u2019s"};

// The lower-case words, sorted bytewise, viewing the embedded text.
const std::vector<std::string_view>& word_set() {
  static const std::vector<std::string_view> words = [] {
    std::vector<std::string_view> out;
    const std::string_view all(kWordListText);
    for (std::size_t pos = 0; pos < all.size();) {
      const std::size_t end = std::min(all.find('\n', pos), all.size());
      const std::string_view entry = all.substr(pos, end - pos);
      // Capitalised entries outside A-Z (names such as "Ångström") are left out here.
      if (!entry.empty() && text::lowercase_full(entry) == entry) out.push_back(entry);
      pos = end + 1;
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }();
  return words;
}

bool in_set(std::string_view word) {
  const auto& words = word_set();
  return std::binary_search(words.begin(), words.end(), word);
}

// Anything but a letter or a digit at either edge ("world.", "(hello", "dogs'") is trimmed; the
// apostrophes and hyphens inside a word stay.
bool letter_or_digit(char32_t c) {
  return c < 0x80 ? std::isalnum(static_cast<int>(c)) != 0 : text::is_alphabetic(c);
}

std::string_view trim_edges(std::string_view w) {
  std::size_t from = 0;
  while (from < w.size()) {
    const auto [c, len] = text::decode_char(w, from);
    if (letter_or_digit(c)) break;
    from += len;
  }
  std::size_t to = w.size();
  while (to > from) {
    const std::size_t start = text::previous_char_start(w, to);
    if (letter_or_digit(text::decode_char(w, start).ch)) break;
    to = start;
  }
  return w.substr(from, to - from);
}

}  // namespace

bool is_dictionary_word(std::string_view word) {
  const std::string_view core = trim_edges(word);
  if (core.empty()) return true;
  const std::string lower = text::lowercase_full(core);
  if (in_set(lower)) return true;
  for (const auto suffix : kPossessives) {
    if (lower.size() > suffix.size() && std::string_view(lower).ends_with(suffix))
      return in_set(std::string_view(lower).substr(0, lower.size() - suffix.size()));
  }
  return false;
}

std::size_t dictionary_word_count() { return word_set().size(); }

}  // namespace vireth::dictionary
