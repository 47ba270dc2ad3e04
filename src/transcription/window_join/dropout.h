// Punctuation dropout on the windowed path: the second decode of a window whose words run on
// without a sentence end (only when the cost estimate allows it), and the transfer of the
// sentence ends that second decode heard into the joined windows.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "transcription/window_join/windowed_session.h"

namespace vireth::window_join {

// Per token, the length of its run of tokens without a sentence end (0 for a token ending one).
std::vector<std::uint64_t> sentence_run_lengths(std::span<const WindowToken> tokens);

// The dropout re-decode of the window at position `w` in the session's windows.
std::expected<void, std::string> dropout_redecode(WindowedSession& s, std::size_t w, const stitcher::Decoder& decoder);

void transfer_dropout_marks(WindowedSession& s);

}  // namespace vireth::window_join
