// The cannot-transform marker and the content test of an edit answer.
#include "text/answer_checks.h"

#include <algorithm>
#include <array>

#include "text/char_classes.h"
#include "text/fold.h"
#include "text/lock_tables.h"
#include "text/shape/matching.h"
#include "text/utf8_chars.h"

namespace vireth::text {
namespace {

constexpr std::u32string_view kQuoteChars = U"\"'`\u00AB\u00BB\u2018\u2019\u201C\u201D\u201E";

constexpr std::array<std::string_view, 7> kAnswerWords = {"reply",    "answer",   "respond",  "response",
                                                          "continue", "followup", "follow-up"};
constexpr std::array<std::string_view, 3> kWriteWords = {"write", "draft", "compose"};
constexpr std::array<std::string_view, 6> kWriteObjects = {"a", "an", "me", "something", "another", "back"};
constexpr std::string_view kAiPhrase = "as an ai";

constexpr std::array<std::string_view, 15> kRefusalOpeners = {
    "i can't ",           "i cannot ",        "i can not ",       "i'm unable to ",       "i am unable to ",
    "i'm not able to ",   "i am not able to ", "i won't be able to ", "i will not be able to ", "i won't ",
    "i will not ",        "i must decline to ", "i'm not comfortable ", "i am not comfortable ", "unable to "};

constexpr std::array<std::string_view, 36> kRefusalObjects = {
    "help",          "assist",        "do that",      "do this",        "do so",         "comply",
    "fulfil",        "fulfill",       "create that",  "create this",    "create content", "write that",
    "write this",    "write content", "rewrite",      "change this",    "change that",   "make that",
    "make this",     "make changes",  "provide",      "process",        "complete that", "complete this",
    "generate",      "edit",          "translate that", "translate this", "with that",   "with this",
    "with your request", "perform",   "modify",       "transform",      "respond to that", "continue"};

constexpr std::array<std::string_view, 18> kMetaWords = {
    "sure",   "certainly", "here",    "text",    "version", "rewritten", "following", "done",    "okay",
    "result", "output",    "updated", "revised", "below",   "above",     "changed",   "change",  "requested"};

constexpr std::array<std::string_view, 24> kFormatWords = {
    "bold",      "italic",     "italics",   "italicize", "italicise", "underline", "underlined", "strikethrough",
    "strike",    "highlight",  "capital",   "capitals",  "capitalize", "capitalise", "uppercase", "lowercase",
    "caps",      "font",       "colour",    "color",     "size",      "heading",   "bigger",     "smaller"};

constexpr std::array<std::string_view, 24> kToneWords = {
    "formal",    "formally", "polite",   "politely", "casual",  "friendly", "professional", "tone",
    "sound",     "like",     "synonym",  "word",     "rephrase", "reword",  "romantic",     "lover",
    "warmer",    "kinder",   "nicer",    "softer",   "stronger", "simpler", "fancier",      "better"};

constexpr std::array<std::string_view, 6> kExtractWords = {"gist", "title", "notes", "points", "bullets", "headline"};

constexpr std::array<std::string_view, 129> kStopWords = {
    "the",    "and",   "for",    "are",    "but",    "not",     "you",    "your",   "yours",  "all",   "any",
    "can",    "had",   "her",    "was",    "one",    "our",     "out",    "has",    "have",   "him",   "his",
    "how",    "its",   "may",    "new",    "now",    "own",     "who",    "did",    "get",    "got",   "let",
    "put",    "say",   "she",    "too",    "use",    "way",     "with",   "that",   "this",   "these", "those",
    "there",  "their", "them",   "then",   "than",   "what",    "when",   "where",  "which",  "while", "will",
    "would",  "could", "should", "shall",  "into",   "from",    "about",  "just",   "also",   "very",  "really",
    "some",   "such",  "only",   "over",   "here",   "been",    "being",  "were",   "they",   "it's",  "i'm",
    "i'll",   "i've",  "don't",  "can't",  "won't",  "isn't",   "aren't", "wasn't", "didn't", "doesn't",
    "because", "so",   "if",     "of",     "to",     "in",      "on",     "at",     "by",     "or",    "as",
    "is",     "be",    "it",     "an",     "a",      "i",       "me",     "my",     "we",     "us",    "do",
    "does",   "done",  "make",   "made",   "more",   "most",    "much",   "many",   "each",   "every", "other",
    "sure",   "okay",  "ok",     "yes",    "yeah",   "well",    "please", "thing",  "things"};

std::string_view without_leading_quotes(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const DecodedChar d = decode_char(s, i);
    if (!is_white_space(d.ch) && kQuoteChars.find(d.ch) == std::u32string_view::npos) break;
    i += d.len;
  }
  return s.substr(i);
}

bool is_key_char(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '\'';
  return (c >= 0xAA && is_alphabetic(c)) || (c >= 0xB2 && is_numeric(c));
}

bool all_ascii_digits(std::u32string_view run) {
  return std::all_of(run.begin(), run.end(), [](char32_t c) { return c >= '0' && c <= '9'; });
}

// Lower case with the right single quotation mark read as an apostrophe.
std::string low_with_apostrophes(std::string_view s) {
  std::string low = lowercase_full(s);
  std::string out;
  for (std::size_t i = 0; i < low.size();) {
    const DecodedChar d = decode_char(low, i);
    append_char(out, d.ch == U'\u2019' ? U'\'' : d.ch);
    i += d.len;
  }
  return out;
}

// The reply's first sentence: cut before the first line feed, ! . or ? that is not its first char.
std::string_view first_sentence(std::string_view low_reply) {
  const std::string_view first = without_leading_quotes(trim_white_space(low_reply));
  const std::size_t cut = first.find_first_of("\n!.?", 1);
  return first.substr(0, cut);
}

bool is_refusal(std::string_view first, std::string_view low_source) {
  if (first.find(kAiPhrase) != std::string_view::npos && low_source.find(kAiPhrase) == std::string_view::npos)
    return true;
  for (std::string_view opener : kRefusalOpeners) {
    const bool source_uses = low_source.find(trim_white_space(opener)) != std::string_view::npos;
    for (std::size_t at = first.find(opener); at != std::string_view::npos; at = first.find(opener, at + opener.size())) {
      std::string_view after = trim_white_space_start(first.substr(at + opener.size()));
      if (after.starts_with("you ")) after.remove_prefix(4);
      const bool object = std::any_of(kRefusalObjects.begin(), kRefusalObjects.end(),
                                      [&](std::string_view o) { return after.starts_with(o); });
      if (object && !source_uses) return true;
    }
  }
  return false;
}

std::size_t count_in(const std::vector<std::string>& keys, const std::vector<std::string>& in) {
  return static_cast<std::size_t>(std::count_if(keys.begin(), keys.end(), [&](const std::string& k) {
    return std::find(in.begin(), in.end(), k) != in.end();
  }));
}

const std::vector<std::string>& meta_keys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    for (std::string_view w : kMetaWords)
      for (std::string& k : content_word_keys(w)) out.push_back(std::move(k));
    return out;
  }();
  return keys;
}

}  // namespace

bool is_cannot_transform_reply(std::string_view reply) {
  return without_leading_quotes(trim_white_space(reply)).starts_with("CANNOT_TRANSFORM");
}

std::vector<std::string> content_word_keys(std::string_view text) {
  const std::u32string folded = to_scalars(fold_accents_and_quotes(lowercase_full(text)));
  std::vector<std::string> keys;
  std::size_t i = 0;
  while (i < folded.size()) {
    if (!is_key_char(folded[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < folded.size() && is_key_char(folded[end])) ++end;
    std::u32string_view run = std::u32string_view(folded).substr(i, end - i);
    i = end;
    while (!run.empty() && run.front() == U'\'') run.remove_prefix(1);
    while (!run.empty() && run.back() == U'\'') run.remove_suffix(1);
    if (run.empty()) continue;
    if (!all_ascii_digits(run) && (run.size() < 3 || in_word_list(kStopWords, from_scalars(run)))) continue;
    std::string key = from_scalars(run.substr(0, 4));
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
  }
  return keys;
}

std::vector<std::string> instruction_words(std::string_view instruction) {
  const std::string folded = fold_accents_and_quotes(instruction);
  const auto runs = char_runs(folded, [](char32_t c) { return c == U'-' || is_alphanumeric(c); });
  return {runs.begin(), runs.end()};
}

bool has_any_word(std::span<const std::string> words, std::span<const std::string_view> table) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return in_word_list(table, w); });
}

bool asks_for_extract(std::span<const std::string> words) {
  return std::any_of(words.begin(), words.end(),
                     [](const std::string& w) { return w.starts_with("summar") || in_word_list(kExtractWords, w); });
}

bool answer_keeps_content(std::string_view source, std::string_view reply, std::string_view instruction) {
  const std::string_view trimmed = trim_white_space(reply);
  if (trimmed.empty()) return false;
  const std::vector<std::string> words = instruction_words(instruction);
  if (has_any_word(words, kAnswerWords)) return true;
  for (std::size_t i = 0; i + 1 < words.size(); ++i)
    if (in_word_list(kWriteWords, words[i]) && in_word_list(kWriteObjects, words[i + 1])) return true;
  const InstructionKind kind = classify_instruction(instruction);
  if (kind.translate) return true;

  const std::vector<std::string> in_keys = content_word_keys(source);
  const std::vector<std::string> out_keys = content_word_keys(reply);
  const std::string low_source = low_with_apostrophes(source);
  if (is_refusal(first_sentence(low_with_apostrophes(trimmed)), low_source)) return false;
  if (in_keys.empty()) return true;
  if (out_keys.empty()) return false;

  const std::size_t shared = count_in(in_keys, out_keys);
  const std::vector<std::string> instr_keys = content_word_keys(instruction);
  const bool all_meta = count_in(out_keys, meta_keys()) == out_keys.size();
  if (all_meta && shared == 0) return false;
  const bool no_shared = !all_meta && shared == 0;
  const auto echo = static_cast<std::size_t>(std::count_if(out_keys.begin(), out_keys.end(), [&](const std::string& k) {
    return std::find(instr_keys.begin(), instr_keys.end(), k) != instr_keys.end() &&
           std::find(in_keys.begin(), in_keys.end(), k) == in_keys.end();
  }));
  if (no_shared && 2 * echo >= out_keys.size()) return false;
  const double ratio = static_cast<double>(shared) / static_cast<double>(in_keys.size());
  if (has_any_word(words, kFormatWords) && !has_any_word(words, kToneWords)) return ratio >= 0.7;
  if (kind.shorten || asks_for_extract(words))
    return !no_shared && static_cast<double>(shared) / static_cast<double>(out_keys.size()) >= 0.25;
  if (ratio >= 0.25) return true;
  const std::size_t in_count = shape::split_words(source).size();
  const std::size_t out_count = shape::split_words(trimmed).size();
  if (in_keys.size() == 1) return out_count < 7 && has_any_word(words, kToneWords);
  return in_count <= 2 * out_count && in_keys.size() <= 3 * out_keys.size();
}

}  // namespace vireth::text
