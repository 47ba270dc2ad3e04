// Smallest form of the Ask task kinds that the Write command reads: the ten creative kinds, in
// their order (consecutive codes, joke to names), and their labels. The Ask task table replaces
// this file in place. Safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vireth::text {

enum class AskTask : std::uint8_t { joke, pun, riddle, poem, story, toast, wish, prayer, slogan, names };

inline constexpr std::array<std::string_view, 10> kAskTaskLabels = {"joke",  "pun",  "riddle", "poem",   "story",
                                                                    "toast", "wish", "prayer", "slogan", "names"};

// `ask_task_kind_label`: the kind's label ("joke", "poem", …).
inline std::string_view ask_task_kind_label(AskTask kind) { return kAskTaskLabels[static_cast<std::size_t>(kind)]; }

}  // namespace vireth::text
