// The settle model pass: the request's system prompt, reading the model's reply, and applying it
// to the dictation only where the span checks accept it. The reply is never pasted as text.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "dictation/guard/settle_types.h"

namespace vireth::guard {

extern const std::string_view SETTLE_PROMPT;

// A reply longer than this, or nested deeper than kSettleReplyMaxDepth, is not read as JSON.
inline constexpr std::size_t kSettleReplyMaxBytes = 64 * 1024;
inline constexpr std::size_t kSettleReplyMaxDepth = 64;

// None when the text is not a JSON object with "changes" or "remove"; elements of the wrong
// shape are left out.
std::optional<SettleReply> parse_settle_reply(std::string_view content);

// The settled dictation, the dictation itself, or the first refusing check's verdict (only when
// the reply had something to apply).
std::expected<std::string, const char*> apply_settle_reply(std::string_view dictation, const SettleReply& reply,
                                                           bool strict);

}  // namespace vireth::guard
