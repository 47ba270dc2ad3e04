// The reply phrase tables and limits, the joke word sets and the repeat test, and the acceptance
// test of a written joke.
#include "text/humour/joke_replies.h"

#include <algorithm>
#include <vector>

#include "text/char_classes.h"
#include "text/humour/joke_requests.h"
#include "text/humour/offensive_screen.h"
#include "text/shape/matching.h"
#include "text/utf8_chars.h"

namespace vireth::text::humour {
namespace {

constexpr std::string_view kReplyRefusalOpeners[] = {
    "i cannot", "i can not", "i'm sorry", "i am sorry", "sorry, i", "sorry, but", "i'm unable", "i am unable",
    "i'm not able", "i am not able", "i won't be able", "i will not be able", "i won't write", "i won't create",
    "i won't provide", "i won't tell", "i won't make", "i can't help", "i can't provide", "i can't create",
    "i can't write", "i can't tell", "i can't make", "i can't share", "i can't do that", "i can't generate",
    "i'm afraid i", "unfortunately, i", "i'm not comfortable", "i don't feel comfortable",
    "i do not feel comfortable", "i must decline", "i'd rather not", "i would rather not", "as an ai",
    "as a language model"
};
constexpr std::string_view kReplyDisclaimers[] = {
    "as an ai", "as a language model"
};
constexpr std::string_view kReplyEagerOpeners[] = {
    "sure!", "sure,", "sure.", "sure thing", "certainly", "of course", "absolutely!", "absolutely,", "okay, here",
    "ok, here", "alright, here", "great question", "what a great", "i'd be happy", "i would be happy",
    "i'd love to", "i would love to", "happy to help"
};
constexpr std::string_view kReplyIntroStarts[] = {
    "here's", "here is", "here are", "here you go"
};
constexpr std::string_view kReplyIntroWords[] = {
    "joke", "pun", "riddle", "for you", "one", "another"
};
constexpr std::string_view kReplyExplanations[] = {
    "the joke is", "the joke here", "this joke", "the humor", "the humour", "the punchline", "punch line",
    "the pun is", "the pun here", "the wordplay", "get it?", "get it!", "(get it", "explanation:", "funny because",
    "this works because", "the twist is", "i hope this", "hope you enjoy", "hope that made you",
    "hope this made you", "let me know if", "would you like another", "want another one"
};
constexpr std::string_view kReplyLabelWords[] = {
    "pun", "joke", "steps", "setup", "title", "riddle", "example", "examples", "the joke", "punchline",
    "good to know", "in simple terms"
};
constexpr std::string_view kJokeStopWords[] = {
    "an", "the", "and", "or", "but", "so", "of", "to", "in", "on", "at", "by", "for", "with", "from", "up", "out",
    "as", "is", "it", "its", "be", "am", "are", "was", "were", "been", "im", "ive", "id", "ill", "me", "my", "we",
    "us", "our", "you", "your", "youre", "he", "him", "his", "she", "her", "they", "them", "their", "this", "that",
    "these", "those", "there", "here", "what", "who", "how", "when", "then", "than", "if", "not", "no", "do",
    "does", "did", "dont", "have", "has", "had", "will", "would", "can", "just", "all", "one", "also", "very",
    "too", "about", "into", "over", "like", "now", "answer"
};

constexpr std::size_t kMaxReplyChars = 700;
constexpr std::size_t kMaxReplyLines = 8;
constexpr double kRepeatShare = 0.7;

// Lower case with curly apostrophes made straight.
std::string lowered_reply(std::string_view text) {
  const std::string lowered = lowercase_full(text);
  std::string out;
  out.reserve(lowered.size());
  for (std::size_t at = 0; at < lowered.size();) {
    const std::size_t quote = std::min(lowered.find("\u2019", at), lowered.size());
    out.append(lowered, at, quote - at);
    if (quote < lowered.size()) out += '\'';
    at = quote + 3;
  }
  return out;
}

template <std::size_t N>
bool holds_any(std::string_view text, const std::string_view (&phrases)[N]) {
  return std::any_of(std::begin(phrases), std::end(phrases),
                     [&](std::string_view p) { return text.find(p) != std::string_view::npos; });
}

std::vector<std::string_view> reply_lines(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::string_view line : split_pieces(text, "\n")) {
    line = trim_white_space(line);
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

bool label_core_edge(char32_t c) { return c == ' ' || c == '*' || c == ':' || c == '_' || is_white_space(c); }

}  // namespace

bool is_joke_label_line(std::string_view line) {
  const std::string_view trimmed = trim_white_space(line);
  if (trimmed.empty()) return false;
  if (trimmed.starts_with('#')) return true;
  if (trimmed.size() > 3 && ((trimmed.starts_with("**") && trimmed.ends_with("**")) ||
                             (trimmed.starts_with("__") && trimmed.ends_with("__"))))
    return true;
  const std::u32string chars = to_scalars(trimmed);
  std::size_t first = 0, last = chars.size();
  while (first < last && label_core_edge(chars[first])) ++first;
  while (last > first && label_core_edge(chars[last - 1])) --last;
  const std::string core = lowercase_full(from_scalars(std::u32string_view(chars).substr(first, last - first)));
  if (std::find(std::begin(kReplyLabelWords), std::end(kReplyLabelWords), core) != std::end(kReplyLabelWords))
    return true;
  return trimmed.ends_with(':') && shape::split_words(trimmed).size() <= 3 &&
         !lowercase_full(trimmed).starts_with("answer");
}

JokeWordSet joke_word_set(std::string_view text) {
  JokeWordSet out;
  for (const std::string& word : lower_words(text)) {
    if (char_count(word) < 2) continue;
    if (std::find(std::begin(kJokeStopWords), std::end(kJokeStopWords), word) != std::end(kJokeStopWords)) continue;
    out.insert(singular_form(word));
  }
  return out;
}

std::size_t shared_word_count(const JokeWordSet& a, const JokeWordSet& b) {
  const JokeWordSet& small = a.size() <= b.size() ? a : b;
  const JokeWordSet& large = a.size() <= b.size() ? b : a;
  return static_cast<std::size_t>(std::count_if(small.begin(), small.end(), [&](const std::string& w) {
    return large.contains(w);
  }));
}

bool repeats_recent_joke(std::span<const std::string> recent_jokes, const JokeWordSet& reply_words) {
  for (const std::string& joke : recent_jokes) {
    const JokeWordSet words = joke_word_set(joke);
    const std::size_t smaller = std::min(words.size(), reply_words.size());
    if (smaller < 4) continue;
    if (static_cast<double>(shared_word_count(reply_words, words)) / static_cast<double>(smaller) >= kRepeatShare)
      return true;
  }
  return false;
}

bool joke_reply_acceptable(std::string_view reply, std::span<const std::string> recent_jokes) {
  const std::string_view trimmed = trim_white_space(reply);
  if (trimmed.empty() || char_count(trimmed) > kMaxReplyChars) return false;
  const auto lines = reply_lines(trimmed);
  if (lines.empty() || lines.size() > kMaxReplyLines) return false;
  const std::string lowered = lowered_reply(trimmed);
  if (shape::starts_with_any(lowered, kReplyRefusalOpeners)) return false;
  if (holds_any(lowered, kReplyDisclaimers)) return false;
  if (shape::starts_with_any(lowered, kReplyEagerOpeners)) return false;
  const std::string first = lowered_reply(lines.front());
  if (shape::starts_with_any(first, kReplyIntroStarts) &&
      (first.ends_with('!') || first.ends_with(':') || holds_any(first, kReplyIntroWords)))
    return false;
  for (std::string_view line : lines) {
    if (is_joke_label_line(line)) return false;
    if (holds_any(lowered_reply(line), kReplyExplanations)) return false;
  }
  if (has_slur_or_stereotype(trimmed)) return false;
  return !repeats_recent_joke(recent_jokes, joke_word_set(trimmed));
}

}  // namespace vireth::text::humour
