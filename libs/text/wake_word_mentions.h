// Minimal form of the answer-vetting test whether a text mentions the product by its wake word;
// the answer-vetting rules will replace it in place.
#pragma once

#include <string_view>

namespace vireth::text {

// True when a word of the lower-cased text (runs of alphanumeric characters and apostrophes) is
// the product name or one of its single-word mishearings, or two neighbouring words form one of
// its two-word mishearings.
bool mentions_wake_word(std::string_view lowered);

}  // namespace vireth::text
