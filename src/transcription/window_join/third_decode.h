// Third decodes at window seams: words that only the other window heard near the seam are
// inserted when a third decode of the audio around them agrees better with the text that has
// them. Also the word alignment these comparisons use.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "transcription/window_join/windowed_session.h"

namespace vireth::window_join {

struct AlignStep {
  std::optional<std::size_t> a;
  char op = '=';  // '=', 'S', 'D' (only in the first), 'I' (only in the second)
  std::optional<std::size_t> b;
  bool operator==(const AlignStep&) const = default;
};

struct KeyedWord {
  std::string key;
  std::int64_t start_ms = 0;
};

inline constexpr std::int64_t kIgnoreTimes = std::numeric_limits<std::int64_t>::max();

std::vector<AlignStep> align_words(std::span<const KeyedWord> x, std::span<const KeyedWord> y, std::int64_t tolerance);
std::uint64_t word_edit_distance(std::span<const KeyedWord> x, std::span<const KeyedWord> y);

// A and B are positions in the session's windows; the stretch is [from_ms, to_ms).
std::expected<void, std::string> third_decode_seam(WindowedSession& s, std::size_t a, std::size_t b, std::int64_t from_ms,
                                                   std::int64_t to_ms, bool exclude_b_kept, std::uint64_t held_end,
                                                   const stitcher::Decoder& decoder);

}  // namespace vireth::window_join
