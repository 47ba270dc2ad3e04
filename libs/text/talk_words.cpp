// Minimal form of the talk-understanding word splitter.
#include "text/talk_words.h"

#include "text/char_classes.h"
#include "text/utf8_chars.h"

namespace vireth::text {

std::vector<std::string> words_with_apostrophes(std::string_view text) {
  const auto runs = char_runs(text, [](char32_t c) { return is_alphanumeric(c) || c == U'\''; });
  return {runs.begin(), runs.end()};
}

}  // namespace vireth::text
