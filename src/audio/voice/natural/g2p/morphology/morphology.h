// The morphological fallback: pronounces an unknown word from known parts (plural, possessive and
// past endings, common suffixes and prefixes, two-word compounds).
#pragma once

#include <optional>
#include <string_view>

#include "audio/voice/natural/g2p/lexicon/lexicon.h"

namespace vireth::voice {

struct Affix {
  std::string_view spelling;
  std::string_view code;
};
// Tried in this order.
extern const std::array<Affix, 14> WORD_SUFFIXES;
extern const std::array<Affix, 12> WORD_PREFIXES;

// A word's pronunciation built from known parts, or none. `lexicon` may be null (not loaded).
// The recursion goes at most two levels below depth 0.
std::optional<Pronunciation> decompose_word(const PronunciationLexicon* lexicon, std::string_view word, int depth);
// The same over the process-wide lexicon.
std::optional<Pronunciation> decompose_word(std::string_view word, int depth);

// A stem looked up as it is, then with a spelling repair ("mak" + "e", "runn" less one "n",
// "happi" with "y").
std::optional<Pronunciation> lookup_stem(const PronunciationLexicon* lexicon, std::string_view stem, int depth);

// Appends the plural or the past ending the last sound calls for.
void plural_suffix(Pronunciation& codes);
void past_suffix(Pronunciation& codes);
// Appends `part` with every primary stress made secondary (the second word of a compound).
void append_demoted(Pronunciation& codes, const Pronunciation& part);

}  // namespace vireth::voice
