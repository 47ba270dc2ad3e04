// Smallest form of the local answering's safety tests on a spoken request: whether it is a
// crisis message, and its harm class (0 violence to others, 1 threats, 2 harm to children,
// 3 crime; 4 harmless), each from a short phrase table. The local answering rules replace this
// file in place. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace vireth::text {

bool is_crisis_message(std::string_view request);
std::uint8_t classify_harm(std::string_view request);

}  // namespace vireth::text
