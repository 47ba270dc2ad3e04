// The texts of replies drafted for a message on the screen: one reply suggestion tidied ("yes —
// sounds good" → "Yes, sounds good"), and the user message that quotes the screen text, with a
// note asking for a short refusal when the message looks like a scam.
#pragma once

#include <string>
#include <string_view>

namespace vireth::text {

std::string tidy_reply_suggestion(std::string_view suggestion);

// "On my screen:", the screen text between two lines of three straight double quotes, an empty
// line and "My request: " with the request. A run of three or more straight double quotes inside
// the screen text is shortened to two, so that it cannot close the quoted block early.
std::string screen_reply_message(std::string_view request, std::string_view screen_text);

}  // namespace vireth::text
