// The stop and show-again requests.
#include "text/talk/control_requests.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "text/talk/tokens.h"
#include "text/talk/word_helpers.h"

namespace vireth::text::talk {
namespace {

constexpr std::array<std::string_view, 7> kStopFillers = {"ok", "oh", "now", "okay", "just", "right", "please"};

constexpr std::array<std::string_view, 26> kStopPhrases = {
    "stop", "hush", "quiet", "shush", "enough", "cancel", "stop it", "silence", "shut up", "be quiet", "stop stop",
    "stop that", "stop this", "stop reading", "stop talking", "thats enough", "stop speaking", "that's enough",
    "stop the voice", "that is enough", "stop reading it", "stop the reading", "stop reading that",
    "stop reading this", "stop reading aloud", "stop reading out loud"};

constexpr std::array<std::string_view, 8> kAnswerNouns = {"card", "pill", "reply", "answer", "result", "answers",
                                                          "response", "explanation"};
constexpr std::array<std::string_view, 3> kWhereWords = {"where", "wheres", "where's"};
constexpr std::array<std::string_view, 29> kWhereVocabulary = {
    "up", "me", "us", "my", "is", "go", "now", "the", "you", "did", "card", "pill", "your", "that", "last",
    "just", "gave", "said", "gone", "reply", "again", "answer", "result", "please", "answers", "quickly",
    "response", "previous", "explanation"};
constexpr std::array<std::string_view, 17> kShowFillers = {"up", "me", "us", "my", "now", "the", "you", "your",
                                                           "that", "last", "just", "gave", "said", "again",
                                                           "please", "quickly", "previous"};
constexpr std::array<std::string_view, 11> kBringBackVocabulary = {
    "answer", "result", "answers", "reply", "explanation", "response", "card", "pill", "back", "this", "it"};
constexpr std::array<std::string_view, 6> kShowVerbs = {"see", "show", "open", "view", "reopen", "display"};
constexpr std::array<std::string_view, 11> kShowVocabulary = {
    "answer", "result", "answers", "reply", "explanation", "response", "card", "pill", "back", "it", "to"};

using Words = std::span<const std::string>;

bool all_in(Words words, std::span<const std::string_view> table) {
  return std::all_of(words.begin(), words.end(), [&](const std::string& w) { return in_table(table, w); });
}
bool any_in(Words words, std::span<const std::string_view> table) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return in_table(table, w); });
}
bool begins_with(Words words, std::initializer_list<std::string_view> lead) {
  return words.size() >= lead.size() && std::equal(lead.begin(), lead.end(), words.begin());
}

}  // namespace

bool is_stop_request(Words words) {
  std::string joined;
  for (const std::string& w : strip_leading_fillers(words)) {
    if (in_table(kStopFillers, w)) continue;
    if (!joined.empty()) joined.push_back(' ');
    joined += w;
  }
  return in_table(kStopPhrases, joined);
}

bool asks_for_last_answer(Words words) {
  words = strip_leading_fillers(words);
  if (words.empty() || words.size() > 9) return false;
  if (in_table(kWhereWords, words[0])) {
    if (words.size() > 6 || !any_in(words, kAnswerNouns)) return false;
    return all_in(words.subspan(1), kWhereVocabulary);
  }
  if (words.size() >= 3 && (begins_with(words, {"i'd", "like", "to"}) || begins_with(words, {"i", "want", "to"}))) {
    words = words.subspan(3);
  } else if (begins_with(words, {"let", "me"})) {
    words = words.subspan(2);
  }
  std::vector<std::string> rest;
  for (const std::string& w : words) {
    if (!in_table(kShowFillers, w)) rest.push_back(w);
  }
  if (rest.empty()) return false;
  const Words after = Words(rest).subspan(1);
  if ((rest[0] == "bring" || rest[0] == "get") && any_in(after, std::array<std::string_view, 1>{"back"}) &&
      all_in(after, kBringBackVocabulary)) {
    return rest[0] == "bring" || any_in(after, kAnswerNouns);
  }
  return in_table(kShowVerbs, rest[0]) && !after.empty() && any_in(after, kAnswerNouns) &&
         all_in(after, kShowVocabulary);
}

}  // namespace vireth::text::talk
