// Dated lead-in for time-sensitive answers (see the header).
#include "text/ask/dated_answer.h"

#include <algorithm>
#include <array>

#include "text/shape/matching.h"
#include "text/shape/text_pieces.h"
#include "text/utf8_chars.h"

namespace vireth::text::ask {
namespace {

constexpr std::array<std::string_view, 39> kChangingTopics = {
    " news", "headline", "weather", "forecast", "going to rain", "rain tomorrow", "rain today", "price of", " prices",
    "stock price", "share price", "exchange rate", "bitcoin", "crypto price", " score", "who won", "election result",
    "trending", "right now", "today's", " today?", "tonight", "this week's", " latest ", "live score", "traffic",
    "how much is the dollar", "naira to", "to the naira", "dollar to", "currently", "at the moment",
    " current president", " current prime minister", " current governor", " current leader", " current ceo",
    " current head of", " current minister"};
constexpr std::array<std::string_view, 14> kAlreadyHedged = {
    "as of",    "last update", "may have changed", "might have changed", "may be out of date", "at the time of",
    "i don't",  "i do not",    "i can't",          "i cannot",           "depends",            "could you",
    "which one", "?"};

struct TimeWord {
  std::string_view from;
  std::string_view to;
};
constexpr std::array<TimeWord, 8> kPresentTimeWords = {{
    {" currently ", " "}, {" right now ", " "}, {" at present ", " "}, {" at the moment ", " "}, {" now ", " "},
    {" the current ", " the "}, {" The current ", " The "}, {" current ", " "},
}};
constexpr std::array<std::string_view, 7> kVerbMarkers = {" was ", " were ", " has ", " had ", " costs ", " holds ", " won "};
constexpr std::array<std::string_view, 18> kInstructionWords = {
    "Go", "Use", "Add", "Try", "Ask", "Look", "Call", "Open", "Check", "Start", "Visit", "First", "Divide", "Search",
    "Contact", "Multiply", "Subtract", "Calculate"};
constexpr std::array<std::string_view, 28> kSentenceStarters = {
    "The", "A",    "An",   "It",  "There", "This", "That", "One",       "Its",    "Your",  "You",     "Most",
    "Many", "Some", "In",  "On",  "At",    "According", "Each", "Every", "Prices", "Petrol", "Fuel", "Rent",
    "About", "Around", "Roughly", "Approximately"};
constexpr std::array<TimeWord, 3> kReleaseCorrections = {{
    {"has not been released", "had not been released yet; it may be out now"},
    {"has not been announced", "had not been announced yet; it may be out now"},
    {"hasn't been released", "hadn't been released yet; it may be out now"},
}};
constexpr std::string_view kLeadIn = "As of my last update";

bool replace_first(std::string& text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  if (at == std::string::npos) return false;
  text.replace(at, from.size(), to);
  return true;
}

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

}  // namespace

bool mentions_changing_topic(std::string_view question) {
  const std::string padded = " " + shape::normalise_text(question) + " ";
  return std::any_of(kChangingTopics.begin(), kChangingTopics.end(),
                     [&](std::string_view p) { return padded.find(p) != std::string::npos; });
}

std::string date_caveat(std::string_view answer) {
  const auto feed = answer.find('\n');
  std::string_view first = answer.substr(0, feed);
  const std::string_view rest = feed == std::string_view::npos ? std::string_view{} : answer.substr(feed);
  if (is_blank(first)) return std::string(answer);
  const std::string lower = lowercase_full(first);
  if (std::any_of(kAlreadyHedged.begin(), kAlreadyHedged.end(),
                  [&](std::string_view m) { return lower.find(m) != std::string::npos; }))
    return std::string(answer);
  first = trim_white_space_start(first);
  std::string_view bold;
  if (first.starts_with("**")) {
    bold = first.substr(0, 2);
    first.remove_prefix(2);
  }
  const auto stop = first.find(". ");
  const std::string_view head = stop == std::string_view::npos ? first : first.substr(0, stop + 1);
  const std::string_view tail = stop == std::string_view::npos ? std::string_view{} : first.substr(stop + 1);

  std::string sentence = " " + std::string(head) + " ";
  for (const auto& w : kPresentTimeWords) sentence = shape::replace_all(sentence, w.from, w.to);
  bool statement = replace_first(sentence, " is ", " was ") || replace_first(sentence, " are ", " were ");
  if (!statement)
    statement = std::any_of(kVerbMarkers.begin(), kVerbMarkers.end(),
                            [&](std::string_view v) { return sentence.find(v) != std::string::npos; });
  sentence = std::string(trim_white_space(sentence));
  const auto words = shape::split_words(sentence);
  std::string_view first_word = words.empty() ? std::string_view{} : words.front();
  while (first_word.starts_with('*')) first_word.remove_prefix(1);
  while (first_word.ends_with('*')) first_word.remove_suffix(1);

  std::string_view unstarred = sentence;
  while (unstarred.ends_with('*')) unstarred.remove_suffix(1);
  if (unstarred.ends_with(':') || is_one_of(kInstructionWords, first_word)) return std::string(answer);
  const std::string_view connector = statement || words.size() > 2 ? ", " : ": ";
  if (is_one_of(kSentenceStarters, first_word)) {
    const DecodedChar d = decode_char(sentence, 0);
    sentence.replace(0, d.len, lowercase_full(sentence.substr(0, d.len)));
  }
  for (const auto& r : kReleaseCorrections)
    if (replace_first(sentence, r.from, r.to)) break;
  return std::string(bold) + std::string(kLeadIn) + std::string(connector) + sentence + std::string(tail) +
         std::string(rest);
}

}  // namespace vireth::text::ask
