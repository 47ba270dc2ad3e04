// Smallest form of the answer vetting's identity rule: a model's text must not claim who made
// the assistant or which model it is, unless the text it answers asked about that.
#pragma once

#include <string>
#include <string_view>

namespace vireth::vetting {

// The text without the sentences that claim a maker, creator, trainer or owner of the assistant
// or name its model (a short lead-in ending in a comma stays); unchanged when `source` or
// `context` asks about the assistant's name, maker or model. Emptied lines are dropped.
std::string identity_answer(std::string_view text, std::string_view source, std::string_view context = {});

}  // namespace vireth::vetting
