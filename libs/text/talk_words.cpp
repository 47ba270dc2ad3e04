// Minimal form of the talk-understanding word splitter.
#include "text/talk_words.h"

#include "text/utf8_chars.h"

namespace vireth::text {

std::vector<std::string> words_with_apostrophes(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i < text.size();) {
    const DecodedChar d = decode_char(text, i);
    if (is_alphanumeric(d.ch) || d.ch == U'\'') {
      word += text.substr(i, d.len);
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
    i += d.len;
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace vireth::text
