// Text normalisation for speech: currency amounts, numbers, clock times, ordinals, years, units,
// abbreviations, acronyms and symbols become words, in one pass that never fails. English only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::voice {

enum class SpeechTokenKind { Word, Letters, Punct };

// One token of normalised text: a word to pronounce, letters to spell, or a punctuation mark.
struct SpeechToken {
  SpeechTokenKind kind;
  std::string text;
  bool operator==(const SpeechToken&) const = default;
};

std::vector<SpeechToken> normalize_for_speech(std::string_view text);

// The cardinal reading of a value ("one thousand and five"). Values of 2 × 10^15 and above read
// digit by digit.
std::vector<std::string> number_to_words(std::uint64_t value);
// Appends the reading of one group below 2000 ("twelve hundred and thirty four" above 999).
void hundreds_to_words(std::uint32_t group, std::vector<std::string>& words);
// One word per decimal digit of the text; other characters are skipped.
std::vector<std::string> digits_to_words(std::string_view digits);
// Appends words as tokens: one ASCII capital letter is spelled, anything else is a word.
void words_to_tokens(const std::vector<std::string>& words, std::vector<SpeechToken>& tokens);

}  // namespace vireth::voice
