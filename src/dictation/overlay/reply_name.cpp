// The reply recipient's name (see reply_name.h).
#include "dictation/overlay/reply_name.h"

#include <algorithm>
#include <array>

#include "text/utf8_chars.h"

namespace vireth::overlay {
namespace {

constexpr std::array<std::string_view, 11> kRecipientStopWords = {"a",   "an",  "my",   "it",   "me",  "the",
                                                                   "him", "her", "this", "that", "them"};

// The bytes of the UTF-8 character that starts `word` (one byte for a malformed lead byte).
std::size_t first_char_length(std::string_view word) {
  const auto c = static_cast<unsigned char>(word[0]);
  const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  return std::min(n, word.size());
}

}  // namespace

std::string capitalize_first_letter(std::string_view word) {
  if (word.empty()) return {};
  const auto n = first_char_length(word);
  const auto first = word.substr(0, n);
  const auto rest = word.substr(n);
  const auto c = static_cast<unsigned char>(first[0]);
  // U+00B5 is the first character of two bytes from which the full mapping applies; below it
  // only a to z change.
  const bool below_micro = c < 0x80 || (n == 2 && c == 0xC2 && static_cast<unsigned char>(first[1]) < 0xB5);
  if (below_micro) {
    if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 'A')) + std::string(rest);
    return std::string(word);
  }
  return text::uppercase_full(first) + std::string(rest);
}

std::optional<std::string> reply_recipient_name(const std::vector<std::string>& search,
                                                const std::vector<std::string>& spoken, bool skip_first) {
  const std::size_t start = skip_first ? 1 : 0;
  if (start >= search.size()) return std::nullopt;
  const auto found = std::find_if(search.begin() + static_cast<std::ptrdiff_t>(start), search.end(),
                                  [](const std::string& w) { return w == "from" || w == "to"; });
  if (found == search.end()) return std::nullopt;
  const auto next = static_cast<std::size_t>(found - search.begin()) + 1;
  if (next >= spoken.size()) return std::nullopt;
  const auto& name = spoken[next];
  const auto lower = text::lowercase_full(name);
  if (std::find(kRecipientStopWords.begin(), kRecipientStopWords.end(), lower) != kRecipientStopWords.end())
    return std::nullopt;
  return capitalize_first_letter(name);
}

}  // namespace vireth::overlay
