// Spoken hesitation and immediate repetition taken out of a command ("um, make it, make it bold"
// reads "make it bold"), the speaker's own words, case and punctuation kept otherwise.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vireth::text::talk {

// The hesitation sounds, as folded words.
extern const std::array<std::string_view, 17> kHesitationSounds;

// The text without hesitation sounds and without a repeated run of one or two words.
std::string remove_disfluencies(std::string_view text);

}  // namespace vireth::text::talk
