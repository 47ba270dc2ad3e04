// The selection and summary requests.
#include "text/screen_intent/selection.h"

#include <algorithm>
#include <array>

#include "text/fold/match_fold.h"
#include "text/helper_aliases.h"
#include "text/general_words.h"
#include "text/shape/matching.h"
#include "text/wake_forms.h"

namespace vireth::text::screen_intent {
namespace {

constexpr std::array<std::string_view, 43> kTimeWords = {
    "year", "week", "month", "morning", "afternoon", "evening", "weekend", "time", "summer", "winter", "spring",
    "autumn", "fall", "season", "century", "decade", "friday", "monday", "tuesday", "wednesday", "thursday",
    "saturday", "sunday", "christmas", "easter", "term", "semester", "quarter", "holiday", "holidays", "january",
    "february", "march", "april", "may", "june", "july", "august", "september", "october", "november", "december",
    "one"};
constexpr std::array<std::string_view, 93> kSelectionPhrases = {
    "what does that", "what's that", "what is that", "is that", "was that", "does that", "explain that",
    "summarise that", "summarize that", "translate that", "check that", "read that", "rewrite that", "fix that",
    "about that", "in that", "what does it say", "what does it mean", "what does it talk about", "what is it about",
    "what's it about", "what is it saying", "what's it saying", "explain it", "summarise it", "summarize it",
    "translate it", "check it", "proofread it", "rewrite it", "rephrase it", "fix it", "is it correct",
    "is it right", "is it polite", "is it rude", "is it formal", "is it clear", "is it ok", "is it okay",
    "is it good", "is it professional", "is it accurate", "is it true", "is it grammatically", "does it sound",
    "does it make sense", "does it read", "say here", "says here", "written here", "wrong here", "mean here",
    "means here", "here mean", "here say", "the text", "the selection", "the selected", "the highlighted",
    "the highlight", "the paragraph", "the passage", "the article", "the page", "the document", "the screen",
    "my screen", "on screen", "the email", "the message", "the sentence", "the excerpt", "my writing", "my essay",
    "my email", "my message", "my draft", "my text", "my paragraph", "my sentence", "my grammar", "my spelling",
    "what i wrote", "what i typed", "what i selected", "what i highlighted", "what i copied", "in a nutshell",
    "main points", "key points", "sum up", "sum it up"};
constexpr std::array<std::string_view, 14> kTaskWords = {
    "tldr", "gist", "typo", "tl;dr", "recap", "typos", "summary", "grammar", "spelling", "rephrase", "summarise",
    "summarize", "proofread", "paraphrase"};
constexpr std::array<std::string_view, 31> kSelectionCommandWords = {
    "explain", "define", "rewrite", "check", "simplify", "shorten", "read", "please", kWakeName, "hey", "simply",
    "simple", "simpler", "briefly", "quickly", "more", "again", "now", "me", "us", "properly", "clearly", "words",
    "plain", "english", "out", "loud", "aloud", "mean", "means", "meaning"};
constexpr std::array<std::string_view, 7> kDecidingVerbs = {"read", "check", "define", "explain", "rewrite",
                                                            "shorten", "simplify"};
constexpr std::array<std::string_view, 19> kSummaryPhrases = {
    " summarise", " summarize", " summary", " sum up", " sum this up", " sum it up", " tl;dr", " tldr", " gist",
    " main points", " key points", " what is this page about", " what's this page about",
    " what is this article about", " what's this article about", " what is this about", " what's this about",
    " in a nutshell", " recap"};
constexpr std::size_t kMostTranslateWords = 3;

bool among(std::span<const std::string_view> table, std::string_view word) {
  return std::find(table.begin(), table.end(), word) != table.end();
}

}  // namespace

std::vector<std::string> words_after_translate(std::span<const std::string> words) {
  const auto at = std::find(words.begin(), words.end(), "translate");
  if (at == words.end()) return {};
  return {at + 1, words.end()};
}

bool refers_to_selection(std::string_view text) {
  const std::vector<std::string> words = fold::apostrophe_folded_words(text);
  if (words.empty()) return false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const bool last = i + 1 == words.size();
    if (words[i] == "this" && (last || !among(kTimeWords, words[i + 1]))) return true;
    if (words[i] == "these" && (last || words[i + 1] != "days")) return true;
    if (words[i] == "those") return true;
  }
  std::string padded = " ";
  for (const std::string& w : words) padded += w + " ";
  for (const std::string_view p : kSelectionPhrases) {
    for (std::size_t at = padded.find(p); at != std::string::npos; at = padded.find(p, at + 1)) {
      if (padded[at - 1] == ' ' && at + p.size() < padded.size() && padded[at + p.size()] == ' ') return true;
    }
  }
  if (std::any_of(words.begin(), words.end(), [](const std::string& w) { return among(kTaskWords, w); })) return true;
  const auto k = std::count_if(words.begin(), words.end(), [](const std::string& w) {
    return !among(kGeneralWords, w) && !among(kSelectionCommandWords, w);
  });
  std::size_t i = 0;
  while (i < words.size()) {
    const std::string& w = words[i];
    const bool passed = w == "hey" || w == "can" || w == "could" || w == "please" || w == kWakeName ||
                        (w == "you" && i + 1 < words.size());
    if (!passed) break;
    ++i;
  }
  if (i == words.size()) return false;
  if (among(kDecidingVerbs, words[i])) return k == 0;
  if (words[i] == "translate") {
    const std::vector<std::string> rest = words_after_translate(words);
    if (rest.empty()) return true;
    return (rest[0] == "to" || rest[0] == "in" || rest[0] == "into") && rest.size() <= kMostTranslateWords;
  }
  return false;
}

bool is_summary_request(std::string_view text) {
  std::string padded(1, ' ');
  padded += shape::normalise_text(text);
  padded += ' ';
  return std::any_of(kSummaryPhrases.begin(), kSummaryPhrases.end(),
                     [&](std::string_view p) { return padded.find(p) != std::string::npos; });
}

}  // namespace vireth::text::screen_intent
