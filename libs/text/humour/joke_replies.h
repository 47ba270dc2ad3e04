// Whether a joke the language model wrote may be shown unchanged: not too long, no refusal or
// eager opener, no AI disclaimer, introduction, heading, label, explanation or offer of another
// one, no slur or stereotype, and no repeat of a joke the user has just heard. Also the word sets
// that compare two jokes. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace vireth::text::humour {

using JokeWordSet = std::set<std::string>;

bool joke_reply_acceptable(std::string_view reply, std::span<const std::string> recent_jokes);

// A heading or label line ("# Joke", "**Punchline:**", "Set-up:"), not part of a joke; a riddle's
// "Answer: …" line is no label.
bool is_joke_label_line(std::string_view line);

// The distinct singular forms of the text's words of two characters or more, stop words left out.
JokeWordSet joke_word_set(std::string_view text);
std::size_t shared_word_count(const JokeWordSet& a, const JokeWordSet& b);
// True when the reply's word set shares at least 70 % of the smaller set with a recent joke
// (sets of fewer than four words are never compared).
bool repeats_recent_joke(std::span<const std::string> recent_jokes, const JokeWordSet& reply_words);

}  // namespace vireth::text::humour
