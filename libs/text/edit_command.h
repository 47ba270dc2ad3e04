// Recognition of spoken edit commands in five languages: preparing the words of an utterance
// (fillers, wake word, politeness), the fixed quick commands, styles in a row, compound commands
// split into clauses, and the strict and whole-text command tests. Pure functions over the
// phrase lexicon; safe from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/edit_catalogue.h"
#include "text/fold.h"

namespace vireth::text {

// How command_tokens strips the front of an utterance.
inline constexpr std::uint8_t kWakeNone = 0;     // nothing
inline constexpr std::uint8_t kWakeName1 = 1;    // the product name (or "hey" + it), politeness
inline constexpr std::uint8_t kWakeAny = 2;      // any wake word, politeness

// The tokens of `text` without fillers, leading wake words and politeness (as `wake` says) and
// trailing politeness (the full set with long_tail, else the short set). Token indices keep the
// numbering of the whole text, so gaps mark removed words.
std::vector<WordToken> command_tokens(std::string_view text, std::uint8_t wake, bool long_tail);

// The edit command an utterance asks for.
EditRecognition recognise_edit_command(std::string_view text);

// The strict command test: a quick command, or steps that are all listed kinds and name no phrase.
bool is_edit_command(std::string_view text);

// The plain word splitter: runs of alphanumeric characters and apostrophes, lower-cased.
std::vector<std::string> command_words(std::string_view text);

// Whether the tokens say, as a complete sentence, to edit the text as a whole.
bool is_whole_edit_command(std::span<const WordToken> tokens);

}  // namespace vireth::text
