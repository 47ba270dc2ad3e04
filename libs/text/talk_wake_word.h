// Minimal form of the talk-understanding wake-word rule (a spoken request without its leading
// wake word); the talk-understanding rules will replace it in place.
#pragma once

#include <string_view>

namespace vireth::text {

// The part of `request` after a leading wake word (the product name or one of its mis-heard
// forms), optionally preceded by one greeting word (hey, okay, ok, hello), with the punctuation
// and white space after the wake word skipped; the whole request when it does not begin with the
// wake word. A slice of the input.
std::string_view strip_wake_word(std::string_view request);

}  // namespace vireth::text
