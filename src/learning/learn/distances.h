// Bounded edit distances of UTF-16 texts: plain Levenshtein distance failing above a cap, and
// the distance of a context text to the nearest part of a reading next to a point.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vireth::learn {

inline constexpr std::size_t kDistanceCap = 400;

// The Levenshtein distance when it is at most `cap`; none above (at once when the lengths differ
// by more than the cap).
std::optional<std::size_t> edit_distance(std::u16string_view a, std::u16string_view b, std::size_t cap);

enum class Direction : bool { Backwards, Forwards };

// The distance of `context` to the part of `reading` next to the point (the reading's end when
// backwards, its start when forwards), using at most the context's length plus 401 units of the
// reading; the context may run past a reading that does not reach the field's boundary. Capped
// at 400: 401 when above.
std::size_t context_distance(std::u16string_view context, std::u16string_view reading, Direction direction,
                             bool reaches_boundary);

}  // namespace vireth::learn
