// Minimal form of the answer vetting's tests on a Talk utterance that the identity rules of the
// text library do not cover: whether a question is about the selected text, and a joke's topical
// subject. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vireth::vetting {

// A question that points at the selection ("this", "that", "it", "the highlighted text", …).
bool refers_to_selection(std::string_view question);

// `topical_joke_subject`: the topical subject a joke request names (bosses, meetings, exams,
// power cuts, …); none without one.
std::optional<std::string> topical_joke_subject(std::string_view request);

}  // namespace vireth::vetting
