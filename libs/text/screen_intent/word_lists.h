// Whether a word is in one of the screen requests' constant word lists.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace vireth::text::screen_intent {

template <std::size_t N>
bool listed_in(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::ranges::find(list, word) != list.end();
}

}  // namespace vireth::text::screen_intent
