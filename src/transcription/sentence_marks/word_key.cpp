// The word key: alphanumeric characters and the ASCII apostrophe, full Unicode lower case.
#include "transcription/sentence_marks/word_key.h"

#include "text/utf8_chars.h"

namespace vireth::sentence_marks {

std::string word_key(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const auto [ch, len] = text::decode_char(text, pos);
    if (ch == U'\'' || text::is_alphanumeric(ch)) kept.append(text.substr(pos, len));
    pos += len;
  }
  return text::lowercase_full(kept);
}

bool is_i_key(std::string_view key) {
  return key == "i" || key == "i'm" || key == "i'd" || key == "i've" || key == "i'll";
}

}  // namespace vireth::sentence_marks
