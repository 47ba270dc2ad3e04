// Grapheme-to-phoneme conversion: one piece of reading text as the phoneme string the voice model
// reads, in an American or a British accent.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "audio/voice/natural/g2p/lexicon/lexicon.h"

namespace vireth::voice {

// Function words: reduced (no stress marks, or a fixed weak form) when they have a single vowel.
extern const std::array<std::string_view, 60> FUNCTION_WORDS;
// Words whose stressed AE is the British long "ɑː".
extern const std::array<std::string_view, 38> BROAD_A_WORDS;

// The spoken name of an ASCII letter (either case), in the chosen accent; empty otherwise.
std::string_view letter_name(char letter, bool british);

// A word's codes as output symbols: stress marks before vowels unless `unstressed`, then the
// accent's vowel and consonant rules. `spelling` is the word as written (for the British "ɒ").
std::string codes_to_symbols(std::span<const PhonemeCode> codes, std::string_view spelling, bool british,
                             bool unstressed);

// The phoneme string of a text, trimmed; empty when nothing in it is speakable. `lexicon` may be
// null (nothing loaded): every word then goes through the fallbacks.
std::string phonemize(std::string_view text, bool british, const PronunciationLexicon* lexicon);
// The same over the process-wide lexicon.
std::string phonemize(std::string_view text, bool british);

}  // namespace vireth::voice
