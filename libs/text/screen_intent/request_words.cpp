// The word tests of the screen requests (see request_words.h).
#include "text/screen_intent/request_words.h"

#include "text/screen_intent/word_lists.h"

#include <algorithm>
#include <array>

#include "text/shape/matching.h"
#include "text/utf8_chars.h"
#include "text/wake_forms.h"

namespace vireth::text::screen_intent {
namespace {

constexpr std::array<std::string_view, 12> kPlainFillers = {"please", "can you", "could you", "would you", "will you", "kindly",
                                                            "just",   "now",     "so",        "um",        "uh",       "hey"};
constexpr std::array<std::string_view, 32> kScreenPhrases = {
    "my screen",        "the screen",         "on screen",          "this screen",          "this page",
    "the page",         "this window",        "the window",         "this webpage",         "this website",
    "this site",        "what i'm looking at", "what i am looking at", "what's in front of me", "what is in front of me",
    "in front of me",   "what i'm reading",   "what i am reading",  "what i'm seeing",      "what i see",
    "this tab",         "this app",           "whole page",         "entire page",          "whole screen",
    "entire screen",    "whole article",      "whole thread",       "whole email",          "whole chat",
    "whole conversation", "whole document"};
constexpr std::array<std::string_view, 63> kObjectNouns = {
    "screen",  "page",     "webpage", "web page",   "website", "site",     "message",  "messages",    "email",
    "e-mail",  "mail",     "chat",    "thread",     "conversation", "error", "warning", "dialog",     "popup",
    "pop-up",  "chart",    "graph",   "diagram",    "table",   "form",     "problem",  "question",    "equation",
    "article", "document", "doc",     "post",       "tweet",   "text",     "window",   "post",        "comment",
    "review",  "essay",    "letter",  "report",     "code",    "function", "spreadsheet", "sheet",    "invoice",
    "receipt", "notification", "settings", "menu",  "screenshot", "image", "picture",  "photo",       "slide",
    "story",   "news",     "list",    "contract",   "offer",   "exercise", "worksheet", "quiz",       "draft"};
constexpr std::array<std::string_view, 69> kStopWords = {
    "this",   "that",    "it",        "the",     "for",      "me",       "please",   "here",   "up",     "a",
    "an",     "of",      "on",        "my",      "screen",   "page",     "into",     "to",     "from",   "quick",
    "quickly", "short",  "brief",     "in",      "few",      "some",     "notes",    "points", "bullet", "key",
    "main",   "make",    "take",      "turn",    "give",     "summarise", "summarize", "summary", "sum", "feedback",
    "critique", "review", "proofread", "improve", "check",   "can",      "you",      "i",      "get",    "what",
    "is",     "about",   "whole",     "entire",  "all",      "everything", "takeaways", "study", "gist", "words",
    "sentences", "sentence", "line",  "lines",   "one",      "two",      "three",    "3",      "5"};
constexpr std::array<std::string_view, 24> kQuestionWords = {
    "is",   "do",   "who",  "why",  "how",  "are",  "did",  "can",   "what",  "when",  "does",   "tell",
    "show", "find", "read", "give", "list", "look", "where", "which", "check", "count", "should", "describe"};
constexpr std::array<std::string_view, 10> kBareSummaries = {"summarise", "summarize", "sum up",      "sum it up",       "sum this up",
                                                             "tldr",      "recap",     "catch me up", "what did i miss", "brief me"};
constexpr std::array<std::string_view, 4> kBareExplains = {"explain", "explain it", "break it down", "explain please"};
constexpr std::array<std::string_view, 5> kBareSolves = {"solve", "solve it", "answer it", "work it out", "help me solve"};

// Removes one filler at the start of `text`; true when it did.
bool strip_filler(std::string& text, std::string_view filler) {
  if (text == filler) {
    text.clear();
    return true;
  }
  if (text.size() > filler.size() && text.starts_with(filler) && text[filler.size()] == ' ') {
    text = std::string(trim_white_space_start(std::string_view(text).substr(filler.size())));
    return true;
  }
  return false;
}

bool needs_normalising(std::string_view text) {
  for (std::size_t p = 0; p < text.size();) {
    const auto d = decode_char(text, p);
    if (d.ch == U',' || d.ch == U'.' || d.ch == U'?' || d.ch == U'!') return true;
    if (lowercase_full(text.substr(p, d.len)) != text.substr(p, d.len)) return true;
    p += d.len;
  }
  return false;
}

}  // namespace

std::string normalise_request(std::string_view text) {
  const std::string lower = lowercase_full(text);
  std::string marked;
  marked.reserve(lower.size());
  for (std::size_t p = 0; p < lower.size();) {
    const auto d = decode_char(lower, p);
    switch (d.ch) {
      case U'!': case U'"': case U',': case U'.': case U':': case U';': case U'?': case U'\u201C': case U'\u201D':
        marked += ' ';
        break;
      case U'\u2018': case U'\u2019': marked += '\''; break;
      default: marked.append(lower, p, d.len);
    }
    p += d.len;
  }
  std::string out;
  for (const auto word : shape::split_words(marked)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  const std::string name(kWakeName);
  const std::array<std::string, 4> addressed = {"hey " + name, "ok " + name, "okay " + name, name};
  for (bool removed = true; removed && !out.empty();) {
    removed = false;
    for (const auto& filler : addressed) removed = strip_filler(out, filler) || removed;
    for (const auto filler : kPlainFillers) removed = strip_filler(out, filler) || removed;
  }
  return out;
}

bool contains_words(std::string_view text, std::string_view phrase) {
  const std::string padded = " " + std::string(text) + " ";
  return padded.find(" " + std::string(phrase) + " ") != std::string::npos;
}

bool starts_with_words(std::string_view text, std::string_view phrase) {
  return text == phrase || (text.size() > phrase.size() && text.starts_with(phrase) && text[phrase.size()] == ' ');
}

bool mentions_any(std::string_view text, std::span<const std::string_view> phrases) {
  return std::ranges::any_of(phrases, [&](std::string_view p) { return contains_words(text, p) || starts_with_words(text, p); });
}

bool mentions_screen(std::string_view text) {
  const std::string norm = needs_normalising(text) ? normalise_request(text) : std::string(text);
  return mentions_any(norm, kScreenPhrases);
}

bool is_object_noun(std::string_view word) { return listed_in(kObjectNouns, word); }

bool has_content_word(std::string_view text) {
  for (const auto piece : shape::split_words(text))
    if (!listed_in(kStopWords, piece) && !listed_in(kObjectNouns, piece)) return true;
  return false;
}

bool starts_with_question_word(std::string_view text) {
  std::string_view first = text.substr(0, text.find(' '));
  for (const std::string_view cut : {"'s", "'re", "'ll"}) first = first.substr(0, first.find(cut));
  return listed_in(kQuestionWords, first);
}

bool is_bare_explain(std::string_view text) { return listed_in(kBareExplains, text); }
bool is_bare_solve(std::string_view text) { return listed_in(kBareSolves, text); }
bool is_bare_summary(std::string_view text) {
  if (listed_in(kBareSummaries, text)) return true;
  return text.ends_with(" please") && listed_in(kBareSummaries, text.substr(0, text.size() - 7));
}

}  // namespace vireth::text::screen_intent
