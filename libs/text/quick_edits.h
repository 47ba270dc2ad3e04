// Quick edits: short, bare requests to change the text just produced ("make it shorter", "more
// formal"), as a whole utterance or as the last part of a dictated text, with the vetoes that
// keep ordinary sentences that merely look like one from being read as a command. Pure functions
// over the phrase lexicon; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/edit_catalogue.h"
#include "text/phrase_lexicon.h"

namespace vireth::text {

// The steps of a quick edit, in the order the recogniser gave them; never an empty list.
using QuickEdit = std::vector<EditStep>;

// Said as a question: the trimmed text ends with "?" (or the full-width question mark) or opens
// with "¿". A question about an edit ("Can you make that bold?") is no command to carry out.
bool is_asked_as_question(std::string_view text);

// A whole utterance as a quick edit: no question, no question-like opener ("can you …"), and
// commands whose phrase arguments are short; a lone adjective ("shorter") is not one.
std::optional<QuickEdit> match_quick_edit(std::string_view text);

// match_quick_edit, or else the inline "more formal" / "more casual" commands as instructions.
std::optional<QuickEdit> quick_edit_or_tone_command(std::string_view text);

// A quick edit spoken as the last part of dictated text (at most 16 words, after lead words such
// as "ok" or "and then"), unless the piece reads as an ordinary sentence: a question, a quote, a
// sentence opener such as "I" or "the", "make sure", a word no quick edit holds ("please",
// "tomorrow", "you" …), a courtesy ("thank you") or a greeting or sign-off with a name.
std::optional<QuickEdit> find_dictated_quick_edit(std::string_view text);

// The edit command ending a dictation, as the inline commands ask for it.
inline std::optional<QuickEdit> parse_quick_command(std::string_view text) {
  return find_dictated_quick_edit(text);
}
// The words after the wake word inside a dictation, read as an edit command.
inline std::optional<QuickEdit> parse_addressed_tail(std::string_view text) {
  return quick_edit_or_tone_command(text);
}

// The next word at or after `pos` that is neither in ignorable_words or degree_words nor "more";
// `pos` moves past it. None when no such word is left.
std::optional<std::string_view> next_content_word(std::span<const std::string> words,
                                                  std::size_t& pos, const PhraseLexicon& lexicon);

// Vetoes of find_dictated_quick_edit, over the lower-cased words of the piece.
// Word k is "make" followed by "sure" or "certain".
bool is_make_sure_phrase(std::span<const std::string> words, std::size_t k);
// Some word is one that never occurs in a dictated quick edit.
bool has_non_command_word(std::span<const std::string> words);
// Two adjacent words are "thanks for", "thank you", or "for" and a pronoun or article.
bool has_courtesy_pair(std::span<const std::string> words);
// The first or the last comma piece is one or two capitalised words that are no lead word and no
// quick edit (a greeting or a sign-off with a name).
bool has_name_piece(std::string_view text);

}  // namespace vireth::text
