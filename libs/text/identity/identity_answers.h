// The fixed answers to questions about the assistant, read from the identity facts table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "text/identity/identity_questions.h"

namespace vireth::text::identity {

// The moment the launch texts switch: 2026-11-18 19:00:00 UTC.
inline constexpr std::int64_t kLaunchSeconds = 1795028400;

// The reply for the kinds found (in order), `now` in seconds since 1970 UTC. `short_intro` asks
// for the short introduction instead of the long maker story.
std::string identity_reply(std::span<const IdentityQuestionKind> kinds, std::int64_t now, std::string_view version,
                           bool short_intro);

// "maker_short", one blank, "name".
std::string identity_answer_maker();
// The "model" text.
std::string identity_answer_model();

// One of the fixed identity replies: names the creator in full, or begins with the first
// sentence of the "private" answer.
bool is_fixed_identity_reply(std::string_view text);

}  // namespace vireth::text::identity
