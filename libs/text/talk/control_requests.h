// The two spoken control requests recognised before any edit matching: stop reading aloud, and
// bring back the last answer ("show the answer again", "where did the reply go").
#pragma once

#include <span>
#include <string>

namespace vireth::text::talk {

// Whether the folded words ask the assistant to stop reading aloud ("okay stop reading please").
bool is_stop_request(std::span<const std::string> words);

// Whether the folded words ask for the last answer or its card again.
bool asks_for_last_answer(std::span<const std::string> words);

}  // namespace vireth::text::talk
