// Thanks, greetings, "how are you" and goodbyes spoken to the assistant, recognised by a fixed
// vocabulary once the name, hesitation sounds, a leading interjection and a trailing tail such as
// " today" are dropped.
#pragma once

#include <cstdint>
#include <string_view>

namespace vireth::text::talk {

enum class SmallTalkKind : std::uint8_t {
  thanks = 0,
  how_are_you = 1,
  greeting = 2,
  other_small_talk = 3,  // goodbyes, acknowledgements, apologies, "who are you"
  none = 4,
};

SmallTalkKind small_talk_kind(std::string_view text);

// The name of a kind as written in code ("how_are_you").
std::string_view small_talk_kind_name(SmallTalkKind kind);

}  // namespace vireth::text::talk
