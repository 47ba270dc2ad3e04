// Source mentions, content words of a stated reason and the excuse categories that back them.
#include "text/source_evidence.h"

#include <algorithm>
#include <array>

#include "text/char_classes.h"
#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::text {
namespace {

constexpr std::array<std::string_view, 89> kContentStopWords = {
    "that",    "this",      "these",   "those",  "there",   "here",     "with",     "have",    "having",
    "been",    "being",     "will",    "would",  "could",   "should",   "must",     "might",   "their",
    "them",    "they",      "your",    "yours",  "from",    "into",     "onto",     "about",   "just",
    "some",    "something", "anything", "things", "thing",  "really",   "very",     "today",   "time",
    "today's", "make",      "miss",    "come",   "attend",  "join",     "skip",     "leave",   "able",
    "unable",  "afraid",    "sorry",   "apologise", "apologize", "again", "meeting", "call",  "event",
    "instead", "else",      "first",   "back",   "still",   "also",     "more",     "less",    "much",
    "many",    "well",      "sure",    "know",   "tell",    "said",     "says",     "what",    "when",
    "where",   "which",     "while",   "after",  "before",  "until",    "over",     "under",   "other",
    "same",    "only",      "even",    "quite",  "rather",  "though",   "although", "unfortunately"};

constexpr std::array<std::string_view, 10> kIllness = {"sick", "ill",    "unwell", "poorly",  "flu",
                                                       "fever", "cold",  "well",   "health",  "headache"};
constexpr std::array<std::string_view, 10> kTravel = {"travel", "travelling", "traveling", "trip",    "away",
                                                      "abroad", "flying",     "flight",    "journey", "town"};
constexpr std::array<std::string_view, 5> kBusy = {"busy", "swamped", "occupied", "workload", "tied"};
constexpr std::array<std::string_view, 6> kLate = {"late", "delayed", "delay", "behind", "running", "traffic"};
constexpr std::array<std::string_view, 15> kFamily = {"family", "mum",     "mom",      "dad",  "mother",
                                                      "father", "child",   "children", "kids", "son",
                                                      "daughter", "wife",  "husband",  "sister", "brother"};
constexpr std::array<std::string_view, 6> kWork = {"work", "office", "job", "shift", "boss", "client"};
constexpr std::array<std::string_view, 7> kVehicle = {"car", "vehicle", "tyre", "tire", "bus", "train"};
constexpr std::array<std::string_view, 6> kMedical = {"doctor", "hospital", "clinic", "appointment", "medical", "dentist"};

constexpr std::array<std::span<const std::string_view>, 8> kExcuseCategories = {
    kIllness, kTravel, kBusy, kLate, kFamily, kWork, kVehicle, kMedical};

std::string_view without_trailing_s(std::string_view w) {
  while (w.ends_with('s')) w.remove_suffix(1);
  return w;
}

bool is_content_char(char32_t c) { return is_alphanumeric(c) || c == U'\''; }

}  // namespace

bool source_mentions(std::span<const std::string> source_words, std::string_view word) {
  const std::string_view n = without_trailing_s(word);
  return std::any_of(source_words.begin(), source_words.end(), [&](const std::string& w) {
    return w == n || without_trailing_s(w) == n || (n.size() >= 5 && w.size() >= n.size() && w.starts_with(n));
  });
}

std::vector<std::string_view> content_words(std::string_view clause) {
  std::vector<std::string_view> out;
  for (std::string_view run : char_runs(clause, is_content_char)) {
    while (run.starts_with('\'')) run.remove_prefix(1);
    while (run.ends_with('\'')) run.remove_suffix(1);
    if (char_count(run) >= 4 && !in_word_list(kContentStopWords, run)) out.push_back(run);
  }
  return out;
}

bool reason_supported(std::span<const std::string> source_words, std::string_view word) {
  if (source_mentions(source_words, word)) return true;
  for (std::span<const std::string_view> category : kExcuseCategories)
    if (in_word_list(category, word))
      return std::any_of(category.begin(), category.end(),
                         [&](std::string_view w) { return source_mentions(source_words, w); });
  return false;
}

}  // namespace vireth::text
