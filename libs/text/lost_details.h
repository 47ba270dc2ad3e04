// The details of a request that a composed draft dropped: time words, weekday and month names,
// and capitalised names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vireth::text {

// The lost time words (folded) first, then the lost names and dates as the user wrote them.
std::vector<std::string> lost_details(std::string_view request, std::string_view draft);

// The request's white-space separated pieces, each stripped of non-letter-or-digit characters at
// both ends and folded; a piece of punctuation gives an empty word that keeps its place.
std::vector<std::string> clean_words(std::string_view text);

}  // namespace vireth::text
