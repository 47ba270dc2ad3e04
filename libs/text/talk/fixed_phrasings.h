// The fixed phrasing a request that was not understood sounds closest to: short formatting
// requests whose one telling word was misheard ("make it bowl"), and a phonetic comparison with
// the 65 fixed phrasings the Talk mode can offer.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::text::talk {

extern const std::array<std::string_view, 65> kFixedPhrasings;

// The formatting phrasing a short request names ("make it bowl" gives "make this bold", "remove
// the bolt" gives "remove the bold"); nothing when it names none, or more than one kind.
std::optional<std::string> formatting_request(std::span<const std::string> words);

// The primary phonetic keys of the words of a text, stop words left out.
std::vector<std::string> phonetic_keys(std::string_view text);

// The fixed phrasing that sounds closest to the text, when it is close enough.
std::optional<std::string> nearest_fixed_phrasing(std::string_view text);

}  // namespace vireth::text::talk
