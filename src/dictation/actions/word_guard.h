// The AI-output word guard: for four modes, a reply of the AI editor whose words come too little
// from what was dictated (new content instead of a clean-up) is rejected. Pure, apart from one
// warning on rejection.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vireth::actions {

using GuardWordSet = std::unordered_set<std::string>;

// The normalised distinct words of a text: numbers as digits, lower case, hedges and filler words
// dropped, number words as digits, British endings made American.
GuardWordSet guard_words(std::string_view text);

// The share of the words of `a` that are also in `b`; none when `a` is empty.
std::optional<double> word_overlap(const GuardWordSet& a, const GuardWordSet& b);

// The rejection reason's debug form: "Provenance { score: 0.4, floor: 0.647 }".
std::string provenance_reason(double score, double floor);

// True when the reply is rejected; `short_dictation`: the dictated text has fewer than 6 words.
bool provenance_check(std::string_view prompt_id, std::string_view dictated, std::string_view reply,
                      bool short_dictation);

}  // namespace vireth::actions
