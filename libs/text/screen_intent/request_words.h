// The word tests of the screen requests: the normalised form of a request, whether it names the
// screen, whole-word phrase tests, whether it says anything beyond command words, whether it opens
// like a question, and the bare commands. Pure functions; safe from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vireth::text::screen_intent {

// Lower case, sentence marks made blanks, single blanks, leading fillers ("please", "can you",
// the assistant's name, …) stripped.
std::string normalise_request(std::string_view text);
// The text names the screen, the page or the window ("my screen", "this page", …).
bool mentions_screen(std::string_view text);
// The phrase occurs in the text as whole words.
bool contains_words(std::string_view text, std::string_view phrase);
// The text is the phrase or starts with it followed by a blank.
bool starts_with_words(std::string_view text, std::string_view phrase);
bool mentions_any(std::string_view text, std::span<const std::string_view> phrases);
// Some word is neither a stop word nor a thing that can be on a screen (normalised text).
bool has_content_word(std::string_view text);
bool starts_with_question_word(std::string_view text);
bool is_bare_explain(std::string_view text);
bool is_bare_solve(std::string_view text);
bool is_bare_summary(std::string_view text);
// One of the nouns of things that can be on a screen ("page", "message", "chart", …).
bool is_object_noun(std::string_view word);

}  // namespace vireth::text::screen_intent
