// The details a composed draft adds beyond what the user gave (the request and a context text),
// and the details of the request that the draft dropped: numbers, weekday and month names, time
// phrases, stock excuses and promises, stated reasons and capitalised names.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::text {

// One row of the excuse phrase table: a phrase looked for in the draft and the evidence that
// backs it in the source.
struct ExcuseRow {
  std::string_view phrase;
  std::array<std::string_view, 5> evidence;  // unused slots empty
};

extern const std::array<ExcuseRow, 98> kExcuseRows;
// The capitalised words that never name someone (keys: folded letters and digits).
extern const std::array<std::string_view, 62> kCommonCapitalisedWords;
// "monday" to "sunday" and "january" to "december" without "may".
extern const std::array<std::string_view, 18> kWeekdayMonthNames;

// The invented details of the draft, in the order the checks find them; empty for a creative
// request (a poem, a story ...).
std::vector<std::string> invented_details(std::string_view request, std::string_view context, std::string_view draft);

// The piece without characters other than letters and digits at both ends.
std::string_view trim_to_letters_or_digits(std::string_view piece);
// The letters and digits of a text, in order, everything else dropped.
std::string letters_and_digits(std::string_view text);
// The piece without non-letter-or-digit characters at both ends and without trailing 's / ’s.
std::string_view name_core(std::string_view piece);

// A core that reads as a name: first character upper case, no other upper-case character, at
// least two characters.
bool capitalised_like_a_name(std::string_view core);

}  // namespace vireth::text
