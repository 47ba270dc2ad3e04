// Short replies for the user to send: the system prompt and user message that ask the model for
// two or three options, the options read out of its answer, and the follow-up that picks one of
// them to rewrite ("make the second one warmer"). Pure; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::text::ask {

std::string reply_options_prompt(bool american, const std::optional<std::string>& name);

// The request, after the message it replies to in a quoted block when there is one. Runs of three
// or more straight double quotes inside the message are cut to two, so the message cannot close
// its block and speak as the request.
std::string quoted_reply_context(std::string_view request, const std::optional<std::string>& message,
                                 std::size_t count);

// The numbered options of the model's answer, cleaned of bold marks, tone labels and quotes; at
// most `count` (taken as 1 to 3).
std::vector<std::string> parse_reply_options(std::string_view output, std::size_t count);

// The zero-based index of the option a follow-up names ("the second one", "option 3"); none when it
// names none.
std::optional<std::size_t> referenced_option(std::string_view follow_up);

// The request to rewrite option `index` only, with every option listed.
std::string reply_options_header(const std::vector<std::string>& options, std::size_t index,
                                 std::string_view instruction);

}  // namespace vireth::text::ask
