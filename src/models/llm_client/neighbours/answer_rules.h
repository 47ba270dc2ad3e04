// Smallest form of the answer-vetting rules and the Ask mode's date that the streaming helpers
// use: today's local date, the date sentence, the folded question, and the identity answer in
// its short and long forms. The answer-vetting and Ask code replace this file in place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::answers {

// Today's local date as "%Y-%m-%d".
std::string today_ymd();

// "Today's date is 5 March 2026." for "2026-03-05"; empty when the text is not such a date.
std::string format_date_words(std::string_view ymd);

// The question folded for phrase tests: lower case, apostrophes, hyphens and underscores as
// spaces, single spaces, one space at each end, a few contractions expanded.
std::string expand_question_contractions(std::string_view question);

// Two words of the long form of the maker's story that the short form never uses.
inline constexpr std::string_view kStoryMarkerA = "workshop";
inline constexpr std::string_view kStoryMarkerB = "evenings";

// The identity answer: who the assistant is, with the version, and the maker's story in its long
// form unless `short_form`.
std::string identity_reply(const std::vector<std::string>& kinds, std::int64_t local_seconds, std::string_view version,
                           bool short_form);

}  // namespace vireth::answers
