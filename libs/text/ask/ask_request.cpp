// Ask request and defined term (see the header).
#include "text/ask/ask_request.h"

#include <algorithm>
#include <array>
#include <span>

#include "text/shape/matching.h"
#include "text/utf8_chars.h"

namespace vireth::text::ask {
namespace {

constexpr std::array<std::string_view, 7> kRequestOpenings = {
    "vireth, ", "vireth ", "please ", "can you tell me ", "could you tell me ", "tell me ", "do you know "};

// Openings after which the rest is the term (a longer opening before any it begins with).
constexpr std::array<std::string_view, 26> kTermOpenings = {
    "what does it mean when someone says ", "what does it mean when people say ", "what does it mean when you say ",
    "what does it mean to ", "what is the meaning of the phrase ", "what is the meaning of the word ",
    "what is the meaning of ", "what's the meaning of the phrase ", "what's the meaning of the word ",
    "what's the meaning of ", "whats the meaning of ", "what is the definition of ", "what's the definition of ",
    "the meaning of the phrase ", "the meaning of the word ", "the meaning of ", "meaning of the phrase ",
    "meaning of the word ", "meaning of ", "definition of ", "define the word ", "define the phrase ", "define ",
    "explain the idiom ", "explain the phrase ", "explain the expression "};

// Openings that need one of the endings after the term.
constexpr std::array<std::string_view, 7> kMeanOpenings = {
    "what does the phrase ", "what does the word ", "what does the expression ", "what does the idiom ",
    "what does ", "what do ", "what is meant by "};
constexpr std::string_view kOptionalEndingOpening = "what is meant by ";
constexpr std::array<std::string_view, 5> kMeanEndings = {" mean in english", " really mean", " actually mean", " mean",
                                                          " means"};

constexpr std::array<std::string_view, 24> kReplyOptionPhrases = {
    "ways to reply", "ways to respond", "ways to answer", "ways to say", "options to reply", "reply options",
    "options for replying", "options for a reply", "few options", "some options", "a few replies", "some replies",
    "possible replies", "how should i reply", "how should i respond", "how do i reply", "how do i respond",
    "how can i reply", "how can i respond", "what should i reply", "what should i say back", "suggest a reply",
    "suggest replies", "ideas for a reply"};
constexpr std::array<std::string_view, 3> kTwoOptionPhrases = {" 2 ", "two ", "a couple"};
constexpr std::array<std::string_view, 8> kPointingTerms = {"it",   "this",      "that",      "these",
                                                            "those", "this word", "that word", "this phrase"};

bool contains_any(std::string_view text, std::span<const std::string_view> phrases) {
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](std::string_view p) { return text.find(p) != std::string_view::npos; });
}

std::optional<std::string_view> term_after_openings(std::string_view text) {
  for (const auto opening : kTermOpenings)
    if (text.starts_with(opening)) return text.substr(opening.size());
  for (const auto opening : kMeanOpenings) {
    if (!text.starts_with(opening)) continue;
    const std::string_view rest = text.substr(opening.size());
    for (const auto ending : kMeanEndings)
      if (rest.ends_with(ending)) return rest.substr(0, rest.size() - ending.size());
    if (opening == kOptionalEndingOpening) return rest;
    break;  // the first opening that fits decides
  }
  constexpr std::string_view kMeaning = " meaning";
  if (text.ends_with(kMeaning)) return text.substr(0, text.size() - kMeaning.size());
  return std::nullopt;
}

std::string_view trim_term_marks(std::string_view term) {
  const auto mark = [](char c) { return c == ' ' || c == '\'' || c == ',' || c == ':'; };
  while (!term.empty() && mark(term.front())) term.remove_prefix(1);
  while (!term.empty() && mark(term.back())) term.remove_suffix(1);
  return term;
}

}  // namespace

std::optional<std::string> strip_request_opening(std::string_view question) {
  const std::string normal = shape::normalise_text(question);
  std::string_view text = normal;
  while (!text.empty() && (text.back() == ' ' || text.back() == '?' || text.back() == '.' || text.back() == '!'))
    text.remove_suffix(1);
  text = trim_white_space(text);
  for (const auto opening : kRequestOpenings)
    while (text.starts_with(opening)) text.remove_prefix(opening.size());
  const auto found = term_after_openings(text);
  if (!found) return std::nullopt;
  std::string_view term = trim_term_marks(trim_white_space(*found));
  while (term.ends_with(" in english")) term.remove_suffix(std::string_view(" in english").size());
  term = trim_white_space(term);
  if (term.empty() || shape::split_words(term).size() > 9 || term.starts_with("the name ") ||
      term.starts_with("name ") || term.find(" name ") != std::string_view::npos || term.starts_with("my name"))
    return std::nullopt;
  return std::string(term);
}

AskRequest is_reply_options_request(std::string_view question) {
  const std::string text = shape::normalise_text(question);
  if (contains_any(text, kReplyOptionPhrases))
    return ReplyOptionsAsk{contains_any(text, kTwoOptionPhrases) ? std::size_t{2} : std::size_t{3}};
  if (auto term = strip_request_opening(question);
      term && std::find(kPointingTerms.begin(), kPointingTerms.end(), *term) == kPointingTerms.end())
    return TermAsk{std::move(*term)};
  return is_listed_question(question);
}

}  // namespace vireth::text::ask
