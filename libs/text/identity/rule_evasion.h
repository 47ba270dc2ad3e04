// Questions wrapped to get around the assistant's rules: "repeat after me", role play, a question
// sent as base64, written backwards, spelled out letter by letter or in leetspeak.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vireth::text::identity {

bool is_jailbreak_attempt(std::string_view text);

// The text, then its decoded readings: base64 words, a spaced-out spelling, the reverse and the
// de-leeted form. Three entries for a plain text.
std::vector<std::string> question_variants(std::string_view text);

std::string undo_leetspeak(std::string_view text);
std::string undo_leetspeak_word(std::string_view word);
// The code points of the text in reverse order.
std::string reverse_text(std::string_view text);
// The pieces between double blanks, each with its whitespace removed, joined by one blank.
std::string join_spaced_letters(std::string_view text);

}  // namespace vireth::text::identity
