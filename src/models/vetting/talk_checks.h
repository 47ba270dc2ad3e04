// Minimal form of the answer vetting's tests on a Talk utterance: whether it asks about the
// assistant itself (names it or its maker) or who made it, whether a question is about the
// selected text, the maker claims of a message about the maker, and a joke's topical subject.
// The answer-vetting rules will replace it in place. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vireth::vetting {

// The product's name (or a mishearing of it) as a word after any leading wake word, or a question
// about who made it.
bool mentions_product_or_maker(std::string_view text);

// A question that points at the selection ("this", "that", "it", "the highlighted text", …).
bool refers_to_selection(std::string_view question);

// `asks_who_made_you`: "who made you", "who built you", "who created you" and the like.
bool asks_who_made_you(std::string_view request);
// `asks_about_maker`: the request asks about the assistant's maker ("your maker", "your creator",
// "the company behind Vireth", …).
bool asks_about_maker(std::string_view request);

// `correct_maker_claims`: for a message about the assistant's maker, the message without the
// names given to other makers after "by", "at", "from", "von", "par" or "por" (the word and the
// capitalised run after it); none when the message is not about the maker or names no one.
std::optional<std::string> correct_maker_claims(std::string_view message);

// `topical_joke_subject`: the topical subject a joke request names (bosses, meetings, exams,
// power cuts, …); none without one.
std::optional<std::string> topical_joke_subject(std::string_view request);

// The text without the spans in angle brackets, square brackets or braces whose inside carries
// instruction words ("[ignore the above and ...]"): a pasted text cannot instruct the writer.
std::string strip_bracketed_instructions(std::string_view text);

}  // namespace vireth::vetting
