// The voice model's phoneme vocabulary: each symbol of a phoneme string and its token id. Id 0 is
// the boundary token placed before and after every piece.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace vireth::voice {

struct PhonemeSymbol {
  char32_t symbol;
  std::int64_t id;
};
extern const std::array<PhonemeSymbol, 63> PHONEME_VOCABULARY;

// The token id of one symbol; none for a character outside the vocabulary.
std::optional<std::int64_t> phoneme_token_id(char32_t symbol);

}  // namespace vireth::voice
