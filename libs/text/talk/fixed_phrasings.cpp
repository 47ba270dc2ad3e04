// The formatting requests and the nearest fixed phrasing.
#include "text/talk/fixed_phrasings.h"

#include <algorithm>

#include "text/talk/edit_services.h"
#include "text/talk/tokens.h"
#include "text/talk/word_helpers.h"

namespace vireth::text::talk {

const std::array<std::string_view, 65> kFixedPhrasings = {
    "make this bold", "make this italic", "underline this", "remove the bold", "remove the italics",
    "remove the underline", "clear the formatting", "make this all caps", "remove the capitals",
    "make this lowercase", "capitalize this", "make it shorter", "make it longer", "make it simpler",
    "make it more formal", "make it more casual", "make it more polite", "make it more professional",
    "fix the grammar", "fix the spelling", "fix the punctuation", "proofread this", "summarize this",
    "paraphrase this", "turn this into an email", "turn this into bullet points", "number this",
    "translate this into French", "translate this into Yoruba", "translate this into Spanish",
    "delete the last sentence", "delete the last word", "undo that", "redo that", "copy that", "scratch that",
    "explain this", "what does this mean", "write an email", "make it clearer", "strike this through",
    "make this a heading", "use American spelling", "use British spelling", "make it more confident",
    "make it warmer", "make it more persuasive", "make it softer", "make it less harsh",
    "make it more apologetic", "make it flow better", "make the opening stronger",
    "turn this into a text message", "turn this into notes", "turn this into action items",
    "turn this into an agenda", "make it one paragraph", "split it into paragraphs", "make it one sentence",
    "give me the key points", "remove the filler words", "clean this up", "reply to this",
    "delete the last paragraph", "read this to me"};

namespace {

struct FormattingKind {
  std::span<const std::string_view> words;
  std::string_view phrasing;
  std::string_view removal;
};

constexpr std::string_view kBoldWords[] = {"bold",  "bolt",    "bowl",  "bowled",  "both",   "build",
                                           "built", "gold",    "bald",  "thick",   "thicker", "heavy",
                                           "heavier", "bolder", "darker", "embolden", "bolden"};
constexpr std::string_view kItalicWords[] = {"italic",     "italics",    "italicize", "italicise", "italicized",
                                             "italicised", "slanted",    "slant",     "slanting",  "cursive"};
constexpr std::string_view kUnderlineWords[] = {"underline", "underlined", "underlining", "underlying"};
constexpr std::string_view kStrikeWords[] = {"strike", "strikethrough", "struck", "crossed", "cross"};
constexpr std::string_view kCapitalsWords[] = {"caps", "cups", "capital", "capitals", "uppercase", "upper"};
constexpr std::string_view kLowerCaseWords[] = {"lowercase", "lower"};

const FormattingKind kFormattingKinds[] = {
    {kBoldWords, "make this bold", "remove the bold"},
    {kItalicWords, "make this italic", "remove the italics"},
    {kUnderlineWords, "underline this", "remove the underline"},
    {kStrikeWords, "strike this through", "strike this through"},
    {kCapitalsWords, "make this all caps", "remove the capitals"},
    {kLowerCaseWords, "make this lowercase", "make this lowercase"},
};

constexpr std::array<std::string_view, 38> kFormattingDropped = {
    "make", "it",   "this",  "that", "these", "those", "them", "the",  "a",       "an",    "please", "more",  "really",
    "very", "so",   "look",  "letters", "text", "words", "word", "all", "in",     "into",  "to",     "put",   "turn",
    "set",  "font", "out",   "through", "a bit", "bit", "little", "now", "and",   "case",  "kind",   "of"};
constexpr std::array<std::string_view, 6> kRemovalWords = {"no", "off", "undo", "take", "remove", "unbold"};
constexpr std::array<std::string_view, 19> kKeyStopWords = {
    "a", "it", "an", "to", "do", "so", "or", "the", "and", "but", "now", "please", "this", "that", "into", "more",
    "make", "then", "just"};

constexpr float kNearestThreshold = 0.5F;
constexpr std::size_t kMostRequestKeys = 6;

bool names_kind(const FormattingKind& kind, std::span<const std::string> c) {
  return std::any_of(c.begin(), c.end(), [&](const std::string& w) { return in_table(kind.words, w); });
}

// Whether one key begins with the other, both of at least two characters.
bool partial_key(std::string_view a, std::string_view b) {
  if (a.size() < 2 || b.size() < 2) return false;
  return a.starts_with(b) || b.starts_with(a);
}

}  // namespace

std::optional<std::string> formatting_request(std::span<const std::string> words) {
  std::vector<std::string> list;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "under" && i + 1 < words.size() && words[i + 1] == "line") {
      list.emplace_back("underline");
      ++i;
    } else if (!in_table(kFormattingDropped, words[i])) {
      list.push_back(words[i]);
    }
  }
  const bool removal = !list.empty() && in_table(kRemovalWords, list[0]);
  std::vector<std::string> c;
  for (const std::string& w : list) {
    if (w != "no" && w != "off" && w != "undo" && w != "take" && w != "remove") c.push_back(w);
  }
  if (c.empty() || c.size() > 3) return std::nullopt;
  const std::span<const FormattingKind> kinds(kFormattingKinds);
  std::optional<std::size_t> found;
  for (std::size_t k = 0; k + 1 < kinds.size(); ++k) {
    if (!names_kind(kinds[k], c)) continue;
    for (std::size_t later = k + 1; later < kinds.size(); ++later) {
      if (names_kind(kinds[later], c)) return std::nullopt;
    }
    found = k;
    break;
  }
  if (!found) {
    if (!names_kind(kinds.back(), c)) return std::nullopt;
    found = kinds.size() - 1;
  }
  const FormattingKind& kind = kinds[*found];
  return std::string(removal ? kind.removal : kind.phrasing);
}

std::vector<std::string> phonetic_keys(std::string_view text) {
  std::vector<std::string> keys;
  for (const std::string& w : talk_words(text)) {
    if (in_table(kKeyStopWords, w)) continue;
    std::string key = double_metaphone(w).primary;
    if (!key.empty()) keys.push_back(std::move(key));
  }
  return keys;
}

std::optional<std::string> nearest_fixed_phrasing(std::string_view text) {
  std::vector<std::string> k = phonetic_keys(text);
  k.erase(std::unique(k.begin(), k.end()), k.end());
  if (k.empty() || k.size() > kMostRequestKeys) return std::nullopt;
  std::optional<std::string_view> best;
  float best_score = 0.0F;
  for (const std::string_view phrasing : kFixedPhrasings) {
    const std::vector<std::string> kp = phonetic_keys(phrasing);
    if (kp.empty()) continue;
    std::size_t exact = 0;
    std::size_t partial = 0;
    for (const std::string& key : k) {
      if (std::find(kp.begin(), kp.end(), key) != kp.end()) {
        ++exact;
      } else if (std::any_of(kp.begin(), kp.end(), [&](const std::string& p) { return partial_key(key, p); })) {
        ++partial;
      }
    }
    const float score = (static_cast<float>(exact) + static_cast<float>(partial) / 2.0F) /
                        static_cast<float>(std::max(kp.size(), k.size()));
    if (!best || score > best_score) {
      best = phrasing;
      best_score = score;
    }
  }
  if (!best || best_score < kNearestThreshold) return std::nullopt;
  return std::string(*best);
}

}  // namespace vireth::text::talk
