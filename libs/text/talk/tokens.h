// The words of a spoken utterance and the assistant's name at its start. Every test for an
// utterance addressed to the assistant rests on these: the folded tokens (each remembering where
// it stood and what separated it from the word before), whether the name starts at a token, and
// the request left once a leading name (and a greeting before it) is taken off.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::text::talk {

// One word of an utterance.
struct TalkToken {
  std::string word;    // folded; never empty; begins with a letter or digit
  std::string before;  // the input between the previous token's end (or the start) and this one
  std::size_t start = 0;  // byte offset of the first character
  std::size_t end = 0;    // byte offset just past the span (trimmed apostrophes and hyphens included)
};

// The words of a text in order. Word characters are the Alphabetic and Numeric ones; the
// apostrophes ' and ’ and the hyphen join a word in progress. Words are folded: ASCII capitals and
// every character above U+00BF to their full lower case, ’ to '; trailing apostrophes and hyphens
// leave the word but stay in its span.
std::vector<TalkToken> tokenise(std::string_view text);

// Whether a token's `before` text holds a break mark (line feed ! , . : ; ? – —).
bool has_break(const TalkToken& token);

// 0 when no name starts at token i, 1 when token i alone is the name, 2 when tokens i and i + 1
// together are. i must be a valid index.
std::size_t wake_word_at(std::span<const TalkToken> tokens, std::size_t i);

// The request after a leading name (and a greeting before it) when what follows reads as a
// request to the assistant; the text unchanged otherwise. A tail of the input.
std::string_view strip_wake_word(std::string_view text);

// The word tables of the addressed-utterance tests.
extern const std::array<std::string_view, 19> kGreetingWords;
extern const std::array<std::string_view, 99> kRequestOpeners;
extern const std::array<std::string_view, 14> kQuestionStarters;
extern const std::array<std::string_view, 65> kAboutWords;
// The edit verbs: the first 34 request openers.
inline std::span<const std::string_view> edit_verbs() { return std::span(kRequestOpeners).first(34); }

// Whether a word is in one of the tables above.
bool in_table(std::span<const std::string_view> table, std::string_view word);

}  // namespace vireth::text::talk
