// Short replies the user could send to a message on the screen, written by the AI editor in the
// user's voice, one per line, then cleaned and checked. Blocks the calling thread while the
// answer streams; a newer AI request (Write, Ask or another suggestion) cancels it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/command/ai_edit.h"

namespace vireth::command {

inline constexpr std::string_view kWriteLogTarget = "vireth_app_lib::command::write";

// The count limited to 1 to 5.
std::uint32_t reply_count(std::uint32_t count);

// The system prompt for n replies, with the user's short name when there is one.
std::string reply_system_prompt(std::uint32_t n, const std::optional<std::string>& short_name, bool american);

// The first n usable lines of a reply: numbering, bullets, quotes and bold marks removed; empty
// lines, headings such as "Here are three replies:" or "Option 1:", and repeats skipped.
std::vector<std::string> reply_candidates(std::string_view reply, std::uint32_t n);

std::expected<std::vector<std::string>, OutcomeCode> suggest_replies(AiEditServices& services,
                                                                     std::string_view request,
                                                                     std::string_view message, std::uint32_t count);

}  // namespace vireth::command
