// Minimal form of the Talk utterance tests (see talk_checks.h).
#include "models/vetting/talk_checks.h"

#include <array>
#include <string>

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

}  // namespace

std::optional<std::string> topical_joke_subject(std::string_view request) {
  const std::string lowered = text::lowercase_full(request);
  for (const auto& row : kTopicalSubjects)
    if (lowered.find(row.word) != std::string::npos) return std::string(row.subject);
  return std::nullopt;
}

}  // namespace vireth::vetting
