// The product's name as a wake word and the ways speech recognition mishears it: nine single
// words and four two-word forms (two first words × two second words). Shared by the gate of the
// inline spoken commands and the search for commands addressed inside a dictation.
#pragma once

#include <array>
#include <string_view>

namespace vireth::text {

inline constexpr std::string_view kWakeName = "vireth";

// Single-word mishearings: five of six letters, then four of seven.
inline constexpr std::array<std::string_view, 9> kMisheardWakeWords = {
    "vereth", "viruth", "vyreth", "fireth", "vireff",
    "veereth", "vireath", "virreth", "viereth"};

// Two-word mishearings: a first word (three or four letters) followed by a second (three).
inline constexpr std::array<std::string_view, 2> kMisheardWakeFirsts = {"vir", "veer"};
inline constexpr std::array<std::string_view, 2> kMisheardWakeSeconds = {"eth", "ith"};

}  // namespace vireth::text
