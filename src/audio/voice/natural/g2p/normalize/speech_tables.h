// The fixed tables of speech normalisation: number words, currencies, suffixes, abbreviations,
// acronym exceptions, ordinal endings and symbols.
#pragma once

#include <array>
#include <string_view>

namespace vireth::voice {

extern const std::array<std::string_view, 20> ONES_WORDS;
// Indexed 2 to 9 (the first two are empty).
extern const std::array<std::string_view, 10> TENS_WORDS;

struct Currency {
  char32_t symbol;
  std::string_view one;
  std::string_view many;
  std::string_view sub_unit;
  // The sub-unit word for exactly one ("cent"), or empty when `sub_unit` serves.
  std::string_view one_sub_unit;
};
extern const std::array<Currency, 5> CURRENCIES;

struct SuffixWords {
  std::string_view suffix;
  std::string_view words;  // space-separated
};
// Magnitudes after a currency amount, in the order they are tried.
extern const std::array<SuffixWords, 6> MAGNITUDE_SUFFIXES;
// Unit letters glued to a number.
extern const std::array<SuffixWords, 13> UNIT_SUFFIXES;

enum class WithoutStop { Always, BeforeNumber };
struct SpeechAbbreviation {
  std::string_view word;
  std::string_view expansion;  // space-separated
  WithoutStop without_stop;
  // "no" and "km" expand only before a number, with a full stop too.
  bool number_only;
};
extern const std::array<SpeechAbbreviation, 13> SPEECH_ABBREVIATIONS;

// All-capital words read as words.
extern const std::array<std::string_view, 12> ACRONYM_EXCEPTIONS;

struct OrdinalEnding {
  std::string_view cardinal;
  std::string_view ordinal;
};
extern const std::array<OrdinalEnding, 7> ORDINAL_ENDINGS;

enum class SymbolReading { Punct, Word };
struct SpeechSymbol {
  char32_t symbol;
  SymbolReading reading;
  std::string_view word;  // the word, or the mark when it differs from the symbol
};
// Every symbol that gives a token (the hyphen is decided by what comes before it).
extern const std::array<SpeechSymbol, 20> SPEECH_SYMBOLS;

}  // namespace vireth::voice
