// The talk tokens, the name at a token and the leading-name strip.
#include "text/talk/tokens.h"

#include <algorithm>

#include "text/utf8_chars.h"
#include "text/wake_forms.h"

namespace vireth::text::talk {

const std::array<std::string_view, 19> kGreetingWords = {
    "8", "a", "o", "ok", "hi", "yo", "he", "hey", "oya", "ike", "hay", "kay", "okay", "take", "fake", "hike",
    "hate", "hello", "eight"};

const std::array<std::string_view, 99> kRequestOpeners = {
    "make", "do", "write", "rewrite", "turn", "change", "fix", "translate", "bold", "italicize", "italicise",
    "underline", "remove", "delete", "replace", "put", "add", "shorten", "summarize", "summarise", "expand",
    "rephrase", "paraphrase", "correct", "convert", "capitalize", "capitalise", "number", "polish", "proofread",
    "simplify", "tidy", "edit", "improve", "copy", "paste", "read", "reply", "respond", "answer", "check",
    "show", "open", "find", "get", "explain", "tell", "give", "help", "list", "describe", "define", "draft",
    "compose", "create", "prepare", "generate", "suggest", "look", "search", "save", "send", "grab", "extract",
    "pull", "bring", "stop", "select", "highlight", "format", "undo", "redo", "scratch", "insert", "cut",
    "clean", "keep", "type", "spell", "recommend", "brainstorm", "elaborate", "expatiate", "lowercase",
    "uppercase", "caps", "uncaps", "strike", "bullet", "go", "take", "say", "speak", "let", "please", "kindly",
    "abeg", "pls", "plz"};

const std::array<std::string_view, 14> kQuestionStarters = {
    "why", "how", "who", "what", "whom", "when", "whats", "how's", "who's", "whose", "where", "which", "what's",
    "where's"};

const std::array<std::string_view, 65> kAboutWords = {
    "is", "was", "are", "were", "has", "had", "makes", "made", "does", "did", "helps", "works", "lets", "can't",
    "cannot", "won't", "will", "would", "should", "isn't", "wasn't", "doesn't", "didn't", "and", "or", "app",
    "team", "users", "user", "itself", "too", "also", "now", "just", "really", "seems", "looks", "sounds",
    "feels", "costs", "runs", "keeps", "gets", "got", "understands", "writes", "types", "turns", "fixes",
    "listens", "knows", "offers", "comes", "goes", "says", "said", "could", "might", "may", "must", "the", "'s",
    "s", "pro", "version"};

bool in_table(std::span<const std::string_view> table, std::string_view word) {
  return std::find(table.begin(), table.end(), word) != table.end();
}

namespace {

constexpr char32_t kRightQuote = U'\u2019';

bool is_joiner(char32_t c) { return c == U'\'' || c == kRightQuote || c == U'-'; }

// Appends one word character in its folded form.
void append_folded(std::string& word, char32_t c) {
  if (c == kRightQuote) {
    word.push_back('\'');
  } else if (c >= U'A' && c <= U'Z') {
    word.push_back(static_cast<char>(c - U'A' + U'a'));
  } else if (c > 0xBF) {
    std::string one;
    append_char(one, c);
    for (const char32_t m : to_scalars(lowercase_full(one))) {
      if (m == kRightQuote) {
        word.push_back('\'');
      } else {
        append_char(word, m);
      }
    }
  } else {
    append_char(word, c);
  }
}

// The word without its trailing apostrophes and hyphens.
void trim_joiners(std::string& word) {
  while (!word.empty() && (word.back() == '\'' || word.back() == '-')) word.pop_back();
}

}  // namespace

std::vector<TalkToken> tokenise(std::string_view text) {
  std::vector<TalkToken> tokens;
  bool in_word = false;
  std::size_t previous_end = 0;
  TalkToken current;
  std::size_t pos = 0;
  const auto finish = [&](std::size_t at) {
    trim_joiners(current.word);
    current.end = at;
    previous_end = at;
    tokens.push_back(std::move(current));
    current = TalkToken{};
    in_word = false;
  };
  while (pos < text.size()) {
    const DecodedChar d = decode_char(text, pos);
    if (is_alphanumeric(d.ch) || (in_word && is_joiner(d.ch))) {
      if (!in_word) {
        in_word = true;
        current.start = pos;
        current.before = std::string(text.substr(previous_end, pos - previous_end));
      }
      append_folded(current.word, d.ch);
    } else if (in_word) {
      finish(pos);
    }
    pos += d.len;
  }
  if (in_word) finish(text.size());
  return tokens;
}

bool has_break(const TalkToken& token) {
  std::size_t pos = 0;
  while (pos < token.before.size()) {
    const DecodedChar d = decode_char(token.before, pos);
    switch (d.ch) {
      case U'\n': case U'!': case U',': case U'.': case U':': case U';': case U'?': case U'\u2013': case U'\u2014':
        return true;
      default:
        break;
    }
    pos += d.len;
  }
  return false;
}

std::size_t wake_word_at(std::span<const TalkToken> tokens, std::size_t i) {
  if (is_wake_word(tokens[i].word)) return 1;
  if (i + 1 < tokens.size()) {
    if (has_break(tokens[i + 1])) return 0;
    if (is_wake_pair(tokens[i].word, tokens[i + 1].word)) return 2;
  }
  return 0;
}

std::string_view strip_wake_word(std::string_view text) {
  const std::vector<TalkToken> tokens = tokenise(text);
  if (tokens.size() < 2) return text;
  const bool greeted = in_table(kGreetingWords, tokens[0].word) && wake_word_at(tokens, 1) != 0;
  const std::size_t g = greeted ? 1 : 0;
  const std::size_t k = wake_word_at(tokens, g);
  if (k == 0 || g + k == tokens.size()) return text;
  const TalkToken& next = tokens[g + k];
  const bool marked = has_break(next);
  if (!in_table(kRequestOpeners, next.word) && !in_table(kQuestionStarters, next.word) && !marked && !greeted) {
    return text;
  }
  if (in_table(kAboutWords, next.word) && !marked) return text;
  return text.substr(next.start);
}

}  // namespace vireth::text::talk
