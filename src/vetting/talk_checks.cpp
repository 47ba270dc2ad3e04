// Minimal form of the Talk utterance tests (see talk_checks.h).
#include "vetting/talk_checks.h"

#include <algorithm>
#include <array>
#include <string>

#include "text/talk_wake_word.h"
#include "text/talk_words.h"
#include "text/utf8_chars.h"
#include "text/wake_word_mentions.h"

namespace vireth::vetting {
namespace {

constexpr std::array<std::string_view, 5> kMakerQuestions = {"who made you", "who built you", "who created you",
                                                             "your maker", "who makes you"};
constexpr std::array<std::string_view, 9> kSelectionWords = {"this", "that", "it", "these", "those",
                                                             "selected", "selection", "highlighted", "highlight"};

}  // namespace

bool mentions_product_or_maker(std::string_view text) {
  // The wake word that addresses the assistant is not a mention of it.
  const std::string lowered = text::lowercase_full(text::strip_wake_word(text));
  if (text::mentions_wake_word(lowered)) return true;
  return std::any_of(kMakerQuestions.begin(), kMakerQuestions.end(),
                     [&](std::string_view q) { return lowered.find(q) != std::string::npos; });
}

bool refers_to_selection(std::string_view question) {
  for (const auto& word : text::words_with_apostrophes(question)) {
    const std::string w = text::lowercase_full(word);
    if (std::find(kSelectionWords.begin(), kSelectionWords.end(), w) != kSelectionWords.end()) return true;
  }
  return false;
}

}  // namespace vireth::vetting
