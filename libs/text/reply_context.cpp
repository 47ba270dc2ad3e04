// The asks of a message, split at connectors, and the ones a spoken reply settles.
#include "text/reply_context.h"

#include <algorithm>
#include <array>

#include "text/char_classes.h"
#include "text/email_parts.h"
#include "text/fold.h"
#include "text/shape/matching.h"
#include "text/utf8_chars.h"

namespace vireth::text {
namespace {

constexpr std::array<std::string_view, 80> kStemStopWords = {
    "the",   "and",    "for",    "you",     "your",   "youd",  "are",   "can",    "could",   "would",
    "will",  "should", "please", "let",     "know",   "whether", "with", "that",   "this",    "have",
    "has",   "had",    "was",    "were",    "been",   "being", "any",   "some",   "our",     "out",
    "about", "also",   "what",   "when",    "where",  "which", "who",   "how",    "why",     "does",
    "did",   "not",    "yet",    "all",     "there",  "here",  "into",  "from",   "like",    "want",
    "wish",  "able",   "its",    "wed",     "get",    "make",  "just",  "still",  "too",     "them",
    "they",  "their",  "him",    "her",     "she",    "reply", "send",  "tell",   "say",     "confirm",
    "kindly", "possible", "soon", "time",   "now",    "then",  "than",  "one",    "kind",    "free"};
constexpr std::array<std::string_view, 5> kHeaderStarts = {"subject:", "to:", "cc:", "re:", "from:"};
constexpr std::array<std::string_view, 7> kAskPhrases = {", let me know if", "and let me know if", " asked how ",
                                                         " asked whether ", " asked if ",     " asked what ",
                                                         " wants to know "};
constexpr std::array<std::string_view, 3> kAskOpenings = {"let me know if", "let me know whether", "please let me know"};
constexpr std::array<std::string_view, 4> kConnectors = {", and ", " and ", ", or ", ", but "};
constexpr std::array<std::string_view, 17> kQuestionWords = {"if",   "do",    "is",   "did",   "can",   "how",
                                                             "are",  "may",   "does", "will",  "what",  "when",
                                                             "could", "would", "which", "should", "whether"};
constexpr std::array<std::string_view, 21> kDecisiveWords = {
    "ok",   "no",    "yes",   "yep",   "yeah",   "sure",   "okay",    "nope",       "cant",       "wont",
    "will", "fine",  "agree", "works", "happy",  "accept", "cannot",  "decline",    "absolutely", "definitely",
    "unfortunately"};
constexpr std::size_t kMaxAsks = 6;

bool is_header_line(std::string_view l) {
  for (std::string_view h : kHeaderStarts)
    if (l.starts_with(h) && (h != "subject:" || l.size() >= 8)) return true;
  return false;
}

bool is_ask(std::string_view s) {
  const std::string l = lowercase_full(s);
  if (s.ends_with("?")) return true;
  if (std::any_of(kAskOpenings.begin(), kAskOpenings.end(), [&](std::string_view o) { return l.starts_with(o); })) return true;
  if ((l.starts_with("please") || l.starts_with("kindly")) && l.find("confirm") != std::string::npos) return true;
  return std::any_of(kAskPhrases.begin(), kAskPhrases.end(), [&](std::string_view p) { return l.find(p) != std::string::npos; });
}

// The first white-space separated word after `from`, lower-cased.
std::string word_after(std::string_view p, std::size_t from) {
  const std::string_view rest = trim_white_space_start(p.substr(from));
  const std::vector<std::string_view> words = shape::split_words(rest);
  return words.empty() ? std::string() : lowercase_full(words.front());
}

std::vector<std::string> connector_parts(std::string_view sentence) {
  std::vector<std::string> parts;
  std::string p(trim_white_space(sentence));
  bool split = true;
  while (split) {
    split = false;
    const std::string lower = ascii_lower(p);
    for (std::string_view c : kConnectors) {
      for (std::size_t at = lower.find(c, 1); at != std::string::npos; at = lower.find(c, at + 1)) {
        if (!in_word_list(kQuestionWords, word_after(p, at + c.size()))) continue;
        parts.emplace_back(trim_white_space(std::string_view(p).substr(0, at)));
        p = std::string(trim_white_space(std::string_view(p).substr(at + c.size())));
        split = true;
        break;
      }
      if (split) break;
    }
  }
  parts.push_back(std::move(p));
  return parts;
}

bool stems_match(const std::string& a, const std::string& b) {
  if (a == b) return true;
  return a.size() >= 5 && b.size() >= 5 && (a.starts_with(b) || b.starts_with(a));
}

std::vector<std::string> collect_asks(std::string_view body) {
  std::vector<std::string> asks;
  for (const std::string& raw : split_lines_crlf(body)) {
    const std::string_view line = trim_white_space(raw);
    const std::string l = lowercase_full(line);
    if (line.empty() || l.starts_with(">") || l.find(" wrote:") != std::string::npos || is_header_line(l)) continue;
    for (std::string_view sentence : cut_sentences(line)) {
      const std::string_view s = trim_white_space(sentence);
      const std::size_t words = shape::split_words(s).size();
      if (!is_ask(s) || words < 3 || words > 40) continue;
      for (std::string& part : connector_parts(s))
        if (shape::split_words(part).size() >= 3 && std::find(asks.begin(), asks.end(), part) == asks.end())
          asks.push_back(std::move(part));
    }
    if (asks.size() > 5) break;
  }
  if (asks.size() > kMaxAsks) asks.resize(kMaxAsks);
  return asks;
}

}  // namespace

std::vector<std::string> word_tokens(std::string_view text) {
  const std::string folded = fold_accents_and_quotes(lowercase_full(text));
  const auto runs = char_runs(folded, is_letter_or_digit);
  return {runs.begin(), runs.end()};
}

std::vector<std::string> content_stems(std::string_view text) {
  std::vector<std::string> out;
  for (std::string& w : word_tokens(text)) {
    if (char_count(w) < 3 || in_word_list(kStemStopWords, w)) continue;
    while (w.ends_with("ing")) w.resize(w.size() - 3);
    if (w.size() >= 5)
      while (w.ends_with("s")) w.pop_back();
    out.push_back(std::move(w));
  }
  return out;
}

ReplyContext build_reply_context(std::string_view message, std::string_view reply, UserName user_name) {
  ReplyContext context;
  context.other_party = other_party_names(message, user_name);
  const std::vector<std::string> asks = collect_asks(text_after_sender_line(message, user_name));
  const std::vector<std::string> reply_stems = content_stems(reply);
  const std::vector<std::string> reply_words = word_tokens(reply);
  const bool decisive = std::any_of(reply_words.begin(), reply_words.end(),
                                    [](const std::string& w) { return in_word_list(kDecisiveWords, w); });
  bool settled = false;
  for (const std::string& ask : asks) {
    const std::vector<std::string> stems = content_stems(ask);
    const bool covered = std::any_of(stems.begin(), stems.end(), [&](const std::string& a) {
      return std::any_of(reply_stems.begin(), reply_stems.end(), [&](const std::string& r) { return stems_match(a, r); });
    });
    if (covered || (decisive && !settled)) {
      settled = true;
      continue;
    }
    context.open_asks.push_back(ask);
  }
  context.message_has_address = context.other_party.has_value() && message.find('@') != std::string_view::npos;
  return context;
}

}  // namespace vireth::text
