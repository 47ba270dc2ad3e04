// Minimal form of the Talk utterance tests (see talk_checks.h).
#include "models/vetting/talk_checks.h"

#include <algorithm>
#include <array>
#include <string>

#include "text/talk_words.h"
#include "text/utf8_chars.h"

namespace vireth::vetting {
namespace {

struct TopicalSubject {
  std::string_view word;
  std::string_view subject;
};
constexpr std::array<TopicalSubject, 6> kTopicalSubjects = {{{"boss", "bosses"},
                                                             {"meeting", "meetings"},
                                                             {"exam", "exams"},
                                                             {"power cut", "power cuts"},
                                                             {"traffic", "traffic"},
                                                             {"monday", "mondays"}}};

constexpr std::array<std::string_view, 9> kSelectionWords = {"this", "that", "it", "these", "those",
                                                             "selected", "selection", "highlighted", "highlight"};

}  // namespace

bool refers_to_selection(std::string_view question) {
  for (const auto& word : text::words_with_apostrophes(question)) {
    const std::string w = text::lowercase_full(word);
    if (std::find(kSelectionWords.begin(), kSelectionWords.end(), w) != kSelectionWords.end()) return true;
  }
  return false;
}

std::optional<std::string> topical_joke_subject(std::string_view request) {
  const std::string lowered = text::lowercase_full(request);
  for (const auto& row : kTopicalSubjects)
    if (lowered.find(row.word) != std::string::npos) return std::string(row.subject);
  return std::nullopt;
}

}  // namespace vireth::vetting
