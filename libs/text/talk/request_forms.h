// The text forms the request rules compare phrase lists with: the folded request F (padded, lower
// case, no accents or punctuation), the request without its polite and greeting openers S, and
// the lower-cased request L; and the test for a closed yes/no question.
#pragma once

#include <string>
#include <string_view>

namespace vireth::text::talk {

struct RequestForms {
  std::string_view raw;  // T
  std::string folded;    // F: " w1 w2 … wn "
  std::string stripped;  // S: F without its leading openers, still padded
  std::string lowered;   // L: the full lower-casing of T
};
RequestForms request_forms(std::string_view text);

// A padded folded text without the openers at its front ("ok so can you please tell me a joke"
// reads "tell me a joke"); a text that is nothing but one opener comes back unchanged.
std::string strip_greeting_wake(std::string_view folded);

// Whether the text is a closed question answered yes or no, not addressed to the assistant ("can
// you …") and not a request for a decision.
bool is_yes_no_question(std::string_view text);

}  // namespace vireth::text::talk
