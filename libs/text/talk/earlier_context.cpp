// The earlier-context test.
#include "text/talk/earlier_context.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "text/talk/tokens.h"
#include "text/talk/word_helpers.h"

namespace vireth::text::talk {
namespace {

constexpr std::array<std::string_view, 9> kFollowUpLeads = {"and",  "now",  "but",   "also",   "then",
                                                            "same", "more", "again", "another"};
constexpr std::array<std::string_view, 12> kBackReferenceWords = {
    "it", "too", "one", "also", "previous", "another", "earlier", "instead", "again", "above", "those", "these"};
constexpr std::size_t kFewestStandAloneWords = 4;

bool back_reference_pair(std::string_view a, std::string_view b) {
  if (a == "the") return b == "same" || b == "last" || b == "email" || b == "message";
  if (a == "this" || a == "that") return b == "one" || b == "email" || b == "message";
  if (a == "you") return b == "said" || b == "wrote";
  return a == "your" && b == "answer";
}

}  // namespace

bool refers_to_earlier_context(std::string_view text) {
  const std::vector<std::string> w = talk_words(strip_wake_word(text));
  if (w.size() < kFewestStandAloneWords) return true;
  if (in_table(kFollowUpLeads, w[0])) return true;
  if (std::any_of(w.begin(), w.end(), [](const std::string& s) { return in_table(kBackReferenceWords, s); })) {
    return true;
  }
  for (std::size_t i = 0; i + 1 < w.size(); ++i) {
    if (back_reference_pair(w[i], w[i + 1])) return true;
  }
  return false;
}

}  // namespace vireth::text::talk
