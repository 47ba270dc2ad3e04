// Smallest form of the humour bank: a short list of jokes, puns and riddles, each for every region
// or one region's key, and for a topical subject or none. Ask's `joke_from_bank` picks from it.
// The humour bank replaces this file in place.
#pragma once

#include <array>
#include <string_view>

namespace vireth::answer_card {

struct BankEntry {
  std::string_view label;    // "joke", "pun" or "riddle"
  std::string_view region;   // a region key, or empty for every region
  std::string_view subject;  // a topical subject, or empty
  std::string_view text;
};

inline constexpr std::array<BankEntry, 5> kHumourBank = {{
    {"joke", "", "", "Why don't skeletons fight each other?\nThey don't have the guts."},
    {"joke", "", "meetings", "I love meetings that could have been an email.\nSaid nobody, ever."},
    {"joke", "ng", "power cuts", "NEPA took the light again.\nMy phone charger now works part-time."},
    {"pun", "", "", "I used to be a banker, but I lost interest."},
    {"riddle", "", "", "What has keys but can't open locks?\n\nAnswer: A piano."},
}};

}  // namespace vireth::answer_card
