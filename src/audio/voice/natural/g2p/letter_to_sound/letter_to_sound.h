// Letter-to-sound rules: a word pronounced from its spelling alone, for words neither the lexicon
// nor the morphological fallback knows. Name-like words (that begin with clusters such as "gb" or
// "ng", contain "kw" or "gw", or end in a vowel) keep plain vowels and stress the second-to-last.
#pragma once

#include <string_view>

#include "audio/voice/natural/g2p/lexicon/lexicon.h"

namespace vireth::voice {

// Never fails; empty when the word has no ASCII letter.
Pronunciation letter_to_sound(std::string_view word);

}  // namespace vireth::voice
