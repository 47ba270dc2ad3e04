// Minimal form of the wake-word mention test, over the shared wake-word forms.
#include "text/wake_word_mentions.h"

#include <string>
#include <vector>

#include "text/fold.h"
#include "text/utf8_chars.h"
#include "text/wake_forms.h"

namespace vireth::text {

bool mentions_wake_word(std::string_view lowered) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i <= lowered.size();) {
    const DecodedChar d = i < lowered.size() ? decode_char(lowered, i) : DecodedChar{U' ', 1};
    const bool in_word = i < lowered.size() && (is_alphanumeric(d.ch) || d.ch == U'\'' || d.ch == U'\u2019');
    if (in_word && start == std::string_view::npos) start = i;
    if (!in_word && start != std::string_view::npos) {
      words.push_back(lowered.substr(start, i - start));
      start = std::string_view::npos;
    }
    i += d.len;
  }
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (is_wake_word(words[k])) return true;
    if (k + 1 < words.size() && is_wake_pair(words[k], words[k + 1])) return true;
  }
  return false;
}

}  // namespace vireth::text
