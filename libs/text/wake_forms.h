// The product's name as a wake word and the ways speech recognition writes it: 45 single words
// (the name first, then 44 mis-hearings) and 17 two-word forms that split it. The program's one
// wake-word table: the talk tokens, the gate of the inline spoken commands, the search for
// commands addressed inside a dictation and the answer checks all read it. Every entry is lower
// case, folded as the talk tokens fold words.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace vireth::text {

inline constexpr std::string_view kWakeName = "vireth";

inline constexpr std::array<std::string_view, 45> kWakeWords = {
    "vireth",   "vereth",   "viruth",   "vyreth",   "fireth",   "vireff",   "veereth",  "vireath",
    "virreth",  "viereth",  "virith",   "vireeth",  "vyrreth",  "vireith",  "virreath", "verith",
    "veerith",  "vyrith",   "fyreth",   "firreth",  "vireht",   "virerth",  "viraeth",  "virath",
    "vireyth",  "vairith",  "vairreth", "vaireth",  "wireth",   "wyreth",   "bireth",   "virehf",
    "viretth",  "vereath",  "vereeth",  "vyreath",  "viretha",  "virethe",  "viruthe",  "vierreth",
    "viyreth",  "virefth",  "virreff",  "veereff",  "vireffe"};

// Two-word forms, first word then second.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kWakePairs = {{
    {"vir", "eth"},   {"vir", "ith"},   {"veer", "eth"},  {"veer", "ith"},   {"vi", "reth"},
    {"vy", "reth"},   {"vee", "reth"},  {"vie", "reth"},  {"vir", "reth"},   {"veer", "reth"},
    {"vire", "eth"},  {"vire", "ith"},  {"vir", "ef"},    {"veer", "ef"},    {"vy", "rith"},
    {"vi", "rith"},   {"fire", "eth"},
}};

// Whether a folded word is the name or one of its one-word mis-hearings.
constexpr bool is_wake_word(std::string_view word) {
  return std::find(kWakeWords.begin(), kWakeWords.end(), word) != kWakeWords.end();
}

// Whether two folded words, in this order, are one of the two-word forms.
constexpr bool is_wake_pair(std::string_view first, std::string_view second) {
  return std::find(kWakePairs.begin(), kWakePairs.end(), std::pair{first, second}) != kWakePairs.end();
}

}  // namespace vireth::text
