// Three yes/no tests on command text: whether the thing an inline command points at is found in
// the dictated text, whether a text reads as an edit instruction at all, and whether a language
// named for a translation is one of a group of West and Southern African languages.
// Pure functions; safe from any thread.
#pragma once

#include <string_view>

namespace vireth::text {

// True when the folded phrase names the text as a whole ("this", "the last sentence", …), or
// occurs in `padded_folded_text` (the text folded, with one blank at each end) between blanks,
// or does so without a leading "a", "an" or "the". An empty phrase is never present.
bool target_phrase_present(std::string_view phrase, std::string_view padded_folded_text);

// The same test, under the name the inline-command clean-up uses.
inline bool phrase_in_text(std::string_view phrase, std::string_view padded_folded_text) {
  return target_phrase_present(phrase, padded_folded_text);
}

// Whether the words of `text`, without leading attention words and polite openers and trailing
// polite closers, read as an edit instruction.
bool inline_command_target(std::string_view text);

// Whether `name` is Yoruba, Igbo, Hausa, Zulu (isiZulu), Twi, Akan or Asante Twi, blind to case,
// accents and surrounding white space.
bool language_name_variants(std::string_view name);

}  // namespace vireth::text
