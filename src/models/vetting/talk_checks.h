// Minimal form of the answer vetting's test on a Talk utterance that the identity rules of the
// text library do not cover: a joke's topical subject. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vireth::vetting {

// `topical_joke_subject`: the topical subject a joke request names (bosses, meetings, exams,
// power cuts, …); none without one.
std::optional<std::string> topical_joke_subject(std::string_view request);

}  // namespace vireth::vetting
