// Questions that ask the assistant to help decide something personal ("should I quit my job"),
// questions that only sound like that but ask a general fact ("is it safe to eat raw eggs"), and
// whether an answer recommends something.
#pragma once

#include <string_view>

namespace vireth::text::screen_intent {

// A general yes/no question ("can you freeze cooked rice") with nothing personal in it.
bool is_general_question(std::string_view text);

// Whether the request asks for help with a personal decision.
bool asks_for_decision(std::string_view text);

// Whether the answer recommends something ("if I were you, I'd wait").
bool has_recommendation(std::string_view answer);

}  // namespace vireth::text::screen_intent
