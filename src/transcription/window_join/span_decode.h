// One decode of a stretch of the held audio, returned as timed, keyed tokens placed in the text;
// around the engine call it arms the name re-check, paces replays, watches the decode speed and
// keeps the decode statistics.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "transcription/window_join/windowed_session.h"

namespace vireth::window_join {

struct SpanDecode {
  std::string text;
  std::optional<std::vector<WindowToken>> tokens;
};

// "windowed decode of {}..{} outside the held audio {}..{}".
std::string outside_held_message(std::uint64_t from, std::uint64_t to, std::uint64_t held_start, std::uint64_t held_end);

// What a decode's name re-check may be charged for and when a live one must be done.
struct RecheckSpan {
  double span_seconds = 0;
  double deadline_seconds = 0;
};

// One engine run over held samples [from, to) with `zeros` zero samples appended, with the
// capture arming, pacing, speed watch, stop time, re-check and statistics around it.
std::expected<stitcher::Decoded, std::string> run_span(WindowedSession& s, std::uint64_t from, std::uint64_t to, std::uint64_t zeros,
                                                       DecodeKind kind, const stitcher::Decoder& decoder, RecheckSpan recheck);

// Decodes held samples [from, to) with `zeros` zero samples appended.
std::expected<SpanDecode, std::string> decode_span(WindowedSession& s, std::uint64_t from, std::uint64_t to,
                                                   std::uint64_t zeros, DecodeKind kind, const stitcher::Decoder& decoder);

// The tokens of a decode whose words are timed from `span_ms`; nothing when a word is not found.
std::optional<std::vector<WindowToken>> tokens_of(const stitcher::Decoded& decoded, std::int64_t span_ms, std::int32_t decode_no);

// Hands an armed decode to the name re-check with its budget (the window joiner's decodes).
void recheck_decode_result(WindowedSession& s, const stitcher::Decoded& result, std::uint64_t start_sample, bool finishing,
                           double span_seconds, double deadline_seconds);

}  // namespace vireth::window_join
