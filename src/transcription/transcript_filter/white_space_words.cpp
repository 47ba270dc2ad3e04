// Splitting at Unicode white space.
#include "transcription/transcript_filter/white_space_words.h"

#include "text/utf8_chars.h"

namespace vireth::actions {

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = text::decode_char(text, i);
    const bool space = d.ch < 0x80 ? (d.ch == U' ' || (d.ch >= U'\t' && d.ch <= U'\r')) : text::is_white_space(d.ch);
    if (space && in_word) words.push_back(text.substr(start, i - start));
    if (!space && !in_word) start = i;
    in_word = !space;
    i += d.len;
  }
  if (in_word) words.push_back(text.substr(start));
  return words;
}

}  // namespace vireth::actions
