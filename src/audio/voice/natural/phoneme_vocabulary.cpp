// The voice model's phoneme vocabulary and the token id of a symbol (see phoneme_vocabulary.h).
#include "audio/voice/natural/phoneme_vocabulary.h"

#include <algorithm>

namespace vireth::voice {

// In the order of their ids.
const std::array<PhonemeSymbol, 63> PHONEME_VOCABULARY = {{
    {U'\u003B', 1}, {U'\u003A', 2}, {U'\u002C', 3}, {U'\u002E', 4}, {U'\u0021', 5}, {U'\u003F', 6},
    {U'\u2014', 9}, {U'\u2026', 10}, {U'\u0022', 11}, {U'\u0028', 12}, {U'\u0029', 13}, {U'\u201C', 14},
    {U'\u201D', 15}, {U'\u0020', 16}, {U'\u0041', 24}, {U'\u0049', 25}, {U'\u004F', 31}, {U'\u0051', 33},
    {U'\u0057', 39}, {U'\u0059', 41}, {U'\u1D4A', 42}, {U'\u0061', 43}, {U'\u0062', 44}, {U'\u0064', 46},
    {U'\u0066', 48}, {U'\u0068', 50}, {U'\u0069', 51}, {U'\u006A', 52}, {U'\u006B', 53}, {U'\u006C', 54},
    {U'\u006D', 55}, {U'\u006E', 56}, {U'\u0070', 58}, {U'\u0073', 61}, {U'\u0074', 62}, {U'\u0075', 63},
    {U'\u0076', 64}, {U'\u0077', 65}, {U'\u007A', 68}, {U'\u0251', 69}, {U'\u0252', 71}, {U'\u00E6', 72},
    {U'\u0254', 76}, {U'\u00F0', 81}, {U'\u02A4', 82}, {U'\u0259', 83}, {U'\u025B', 86}, {U'\u025C', 87},
    {U'\u0261', 92}, {U'\u026A', 102}, {U'\u014B', 112}, {U'\u03B8', 119}, {U'\u0279', 123}, {U'\u027E', 125},
    {U'\u0283', 131}, {U'\u02A7', 133}, {U'\u028A', 135}, {U'\u028C', 138}, {U'\u0292', 147},
    {U'\u02C8', 156}, {U'\u02CC', 157}, {U'\u02D0', 158}, {U'\u1D7B', 177},
}};

std::optional<std::int64_t> phoneme_token_id(char32_t symbol) {
  const auto it = std::find_if(PHONEME_VOCABULARY.begin(), PHONEME_VOCABULARY.end(),
                               [symbol](const PhonemeSymbol& entry) { return entry.symbol == symbol; });
  if (it == PHONEME_VOCABULARY.end()) return std::nullopt;
  return it->id;
}

}  // namespace vireth::voice
