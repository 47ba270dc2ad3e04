// Decoding and repairing one window: the main decode, the lead and stall repairs, the kept
// words, the seam with the last kept window (de-duplication, split words, join marks, third
// decodes) and the dropout re-decode.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "transcription/window_join/windowed_session.h"

namespace vireth::window_join {

std::expected<void, std::string> repair_window(WindowedSession& s, std::uint64_t index, std::uint64_t start, std::uint64_t end,
                                               std::uint64_t held_end, const stitcher::Decoder& decoder);

// Some token has the first token's key, starts at or after `window_start_ms` and at most 450 ms
// from it.
bool heard_again(std::span<const WindowToken> tokens, const WindowToken& first, std::int64_t window_start_ms);

// Keys equal and non-empty, starts at most 450 ms apart.
bool tokens_match(const WindowToken& a, const WindowToken& b);

// Gives W1's last word the ending W2 heard, or W2's first word the case W1 heard.
void settle_join_marks(WindowedSession& s, std::size_t w1, std::size_t w2);

}  // namespace vireth::window_join
