// Answers about things that change (prices, office holders, scores, releases): whether a question
// is about such a topic, and the answer's first sentence dated as "As of my last update" in the
// past tense. Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vireth::text::ask {

bool mentions_changing_topic(std::string_view question);

// The answer with its first sentence dated; an unchanged copy when it is already hedged, asks
// back, introduces a list or is an instruction.
std::string date_caveat(std::string_view answer);

}  // namespace vireth::text::ask
